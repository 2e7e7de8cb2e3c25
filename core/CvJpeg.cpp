#include "core/CvJpeg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "core/CvDialog.h"
#include "core/CvFileOpen.h"
#include "core/CvFileWrite.h"
#include "core/CvOwned.h"

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back to the setjmp of the function that started the work. Every
// value those functions change after setjmp is volatile, and nothing with a
// destructor lives in them, so the jump skips nothing.

namespace {

constexpr int kMaxSide = 32767;
constexpr uint64_t kMaxPixels = uint64_t{1} << 27;
constexpr size_t kFileChunk = 64 * 1024;
// A coded 8x8 block takes at least a bit or two, so a picture cannot hold
// many more pixels than its bytes times a few hundred. The sizes a header
// claims are bounded by that (with an allowance for small pictures) before
// anything is allocated.
constexpr uint64_t kMaxPixelsFree = uint64_t{1} << 16;
constexpr uint64_t kMaxPixelsPerByte = 1024;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }

// Trace messages stay quiet: a picture either decodes or is refused.
void QuietMessage(j_common_ptr) {}

// libjpeg reports damaged data (a marker inside the coded data, corrupt
// Huffman codes, data that end early) as warnings and goes on with grey or
// made-up pixels. A warning refuses the picture at once.
void RefuseOnWarning(j_common_ptr cinfo, int level) {
  if (level < 0) std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// --- Sources. Both refuse to run past the end of the data: libjpeg's own
// sources would insert a fake end marker and decode the rest of a truncated
// file (of any claimed size) as grey.

void NoOpSource(j_decompress_ptr) {}

boolean FailAtEnd(j_decompress_ptr cinfo) {
  ERREXIT(cinfo, JERR_INPUT_EOF);
  return FALSE;
}

void SkipBytes(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (static_cast<size_t>(count) > src->bytes_in_buffer) {
    count -= static_cast<long>(src->bytes_in_buffer);
    src->bytes_in_buffer = 0;
    src->fill_input_buffer(cinfo);  // fails at the end of the data
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

void UseMemorySource(j_decompress_ptr cinfo, jpeg_source_mgr* src, const uint8_t* data, size_t size) {
  src->init_source = NoOpSource;
  src->fill_input_buffer = FailAtEnd;
  src->skip_input_data = SkipBytes;
  src->resync_to_restart = jpeg_resync_to_restart;
  src->term_source = NoOpSource;
  src->next_input_byte = data;
  src->bytes_in_buffer = size;
  cinfo->src = src;
}

struct FileSource {
  jpeg_source_mgr pub;
  std::FILE* file;
  JOCTET buffer[kFileChunk];
};

boolean FillFromFile(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<FileSource*>(cinfo->src);
  const size_t n = std::fread(src->buffer, 1, kFileChunk, src->file);
  if (n == 0) ERREXIT(cinfo, JERR_INPUT_EOF);
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

void UseFileSource(j_decompress_ptr cinfo, FileSource* src, std::FILE* file) {
  src->pub.init_source = NoOpSource;
  src->pub.fill_input_buffer = FillFromFile;
  src->pub.skip_input_data = SkipBytes;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = NoOpSource;
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  src->file = file;
  cinfo->src = &src->pub;
}

// Decodes from the source `attach` installs. Answers 1 with the outputs
// set, or 0 with them untouched.
template <typename Attach>
int Decode(Attach attach, uint64_t dataSize, int* outWidth, int* outHeight, uint8_t** outPixels) {
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  ErrorManager err;
  uint8_t* volatile block = nullptr;
  JSAMPLE* volatile row = nullptr;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = QuietMessage;
  err.pub.emit_message = RefuseOnWarning;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(block);
    std::free(row);
    return 0;
  }
  jpeg_create_decompress(&cinfo);
  attach(&cinfo);
  jpeg_read_header(&cinfo, TRUE);
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: cinfo.out_color_space = JCS_GRAYSCALE; break;
    case JCS_RGB:
    case JCS_YCbCr: cinfo.out_color_space = JCS_RGB; break;
    default: longjmp(err.jump, 1);
  }
  if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > kMaxSide ||
      cinfo.image_height > kMaxSide ||
      static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height > kMaxPixels ||
      static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height > kMaxPixelsFree + dataSize * kMaxPixelsPerByte)
    longjmp(err.jump, 1);
  jpeg_start_decompress(&cinfo);
  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  const int components = cinfo.output_components;
  if (components != 1 && components != 3) longjmp(err.jump, 1);
  block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * height * 4));
  row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(width) * components));
  if (!block || !row) longjmp(err.jump, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) longjmp(err.jump, 1);
    // The file's first row is the picture's top row: row height - 1 here.
    uint8_t* out = block + static_cast<size_t>(height - 1 - y) * width * 4;
    const JSAMPLE* in = row;
    if (components == 3) {
      for (int x = 0; x < width; ++x, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
      }
    } else {
      for (int x = 0; x < width; ++x, ++in, out += 4) {
        out[0] = out[1] = out[2] = in[0];
        out[3] = 255;
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(row);
  *outWidth = width;
  *outHeight = height;
  *outPixels = block;
  return 1;
}

}  // namespace

int LoadJpegToRgbaFromMemory(const uint8_t* data, size_t size, int* width, int* height, uint8_t** pixels) {
  if (!data || size == 0) return 0;
  jpeg_source_mgr src;
  return Decode([&](j_decompress_ptr cinfo) { UseMemorySource(cinfo, &src, data, size); }, size, width, height,
                pixels);
}

int LoadJpegToRgba(const std::filesystem::path& path, int* width, int* height, uint8_t** pixels) {
  // Only a regular file is read: a FIFO or a device could block for ever.
  std::FILE* file = CvOpenRegularFileStream(path);
  if (!file) {
    const int error = errno;
    std::string note = "can't open " + path.string();
    if (error == kCvNotRegularFileErrno) note = note + ": " + CvOpenFailureText(error);
    CvDialog::Note(note);
    return 0;
  }
  struct stat info {};
  const uint64_t length = fstat(fileno(file), &info) == 0 && info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
  CvMallocPtr<FileSource> src(static_cast<FileSource*>(std::malloc(sizeof(FileSource))));
  int result = 0;
  if (src) {
    result = Decode([&](j_decompress_ptr cinfo) { UseFileSource(cinfo, src.get(), file); }, length, width, height,
                    pixels);
  }
  std::fclose(file);
  return result;
}

size_t CvJpegPackedRowStride(int width) {
  const size_t bytes = static_cast<size_t>(width) * 3;
  const size_t padding = (4 - bytes % 4) % 4;
  return bytes + (padding == 3 ? 3 : 0);
}

namespace {

// Where compressed bytes go: an open file, or a block libjpeg grows with
// malloc (kept outside the function that sets the jump, so the block is
// still known after a failure).
struct MemoryTarget {
  unsigned char* data = nullptr;
  unsigned long size = 0;
};

// Compresses into an open file or into memory; false on any libjpeg
// failure.
bool Compress(std::FILE* file, MemoryTarget* memory, int width, int height, const uint8_t* rows, size_t rowStride,
              int quality, int density) {
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = QuietMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  if (memory != nullptr)
    jpeg_mem_dest(&cinfo, &memory->data, &memory->size);
  else
    jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality < 0 ? 0 : quality > 100 ? 100 : quality, TRUE);
  // Optimised Huffman tables for the high qualities only.
  cinfo.optimize_coding = quality >= 95 ? TRUE : FALSE;
  cinfo.write_JFIF_header = TRUE;
  cinfo.density_unit = 1;  // dots per inch
  const int dpi = density < 1 ? 1 : density > 65535 ? 65535 : density;
  cinfo.X_density = static_cast<UINT16>(dpi);
  cinfo.Y_density = static_cast<UINT16>(dpi);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row[1] = {const_cast<JSAMPLE*>(rows + static_cast<size_t>(cinfo.next_scanline) * rowStride)};
    jpeg_write_scanlines(&cinfo, row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool SaveJpegFromDib(const std::filesystem::path& path, int width, int height, const uint8_t* rows,
                     size_t rowStride, int quality, int density) {
  if (!rows || width < 1 || height < 1 || width > 65500 || height > 65500 ||
      rowStride < static_cast<size_t>(width) * 3)
    return false;
  CvFileWrite out(path);
  std::FILE* file = out.OpenStdio();
  if (file == nullptr) return false;
  bool ok = Compress(file, nullptr, width, height, rows, rowStride, quality, density);
  ok = ok && std::fflush(file) == 0 && !std::ferror(file);
  ok = (std::fclose(file) == 0) && ok;
  ok = ok && out.Commit() == 0;
  return ok;
}

bool EncodeJpegToMemory(int width, int height, const uint8_t* rows, size_t rowStride, int quality, int density,
                        std::vector<uint8_t>& out) {
  out.clear();
  if (!rows || width < 1 || height < 1 || width > 65500 || height > 65500 ||
      rowStride < static_cast<size_t>(width) * 3)
    return false;
  MemoryTarget memory;
  bool ok = Compress(nullptr, &memory, width, height, rows, rowStride, quality, density);
  if (ok && memory.data != nullptr) {
    try {
      out.assign(memory.data, memory.data + memory.size);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  } else {
    ok = false;
  }
  std::free(memory.data);
  return ok;
}
