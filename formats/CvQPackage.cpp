// The package container: packing, checking, unpacking and work folders
// (thumbnails are in CvQPackageThumbnails.cpp).
#include "formats/CvQPackage.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/CvByteOut.h"
#include "core/CvDib.h"
#include "core/CvErrorState.h"
#include "core/CvFileOpen.h"
#include "core/CvFileWrite.h"
#include "core/CvIdleWorkers.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvJpeg.h"
#include "core/CvQFile.h"
#include "core/CvQFileKind.h"
#include "formats/CvQPackageIo.h"

using namespace cvpackage;
using cvbytes::PutLe16;
using cvbytes::PutLe32;

namespace {

constexpr int kZlibBlock = 131072;       // deflate and inflate buffers
constexpr int kCopyChunk = 1048576;      // stored members are copied in chunks of this size
constexpr int kCopySlack = 256;
// No valid deflate stream inflates to more than 1032 times its length;
// anything claiming more is refused before it fills the disk.
constexpr int64_t kInflateRatio = 1032;
constexpr int64_t kMemberLimit = INT32_MAX;  // a member of 2 GiB or more cannot be described

// The buffers of one deflate or inflate call, kept for the next one so a
// document of many members does not touch fresh pages for every member.
struct ZlibBuffers {
  uint8_t* in = nullptr;
  uint8_t* out = nullptr;
  ZlibBuffers() = default;
  ZlibBuffers(const ZlibBuffers&) = delete;
  ZlibBuffers& operator=(const ZlibBuffers&) = delete;
  ~ZlibBuffers() {
    std::free(in);
    std::free(out);
  }
  bool Get() {
    if (!in) in = static_cast<uint8_t*>(std::malloc(kZlibBlock));
    if (!out) out = static_cast<uint8_t*>(std::malloc(kZlibBlock));
    return in && out;
  }
};

ZlibBuffers& Buffers() {
  thread_local ZlibBuffers buffers;
  return buffers;
}

uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int32_t GetLe32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

bool IsThumbName(std::string_view name) { return name.size() >= 5 && name.compare(0, 5, "thumb") == 0; }

// The regular files of a folder, or -13 when it cannot be listed.
int ListFiles(const std::filesystem::path& folder, std::vector<std::string>& names) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return kCvPkgNotListed;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    struct stat st {};
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  return 0;
}

// Inflates `length` bytes into fd: the bytes written or a code.
int InflateToFd(int fd, const uint8_t* data, int length) {
  ZlibBuffers& buffers = Buffers();
  if (!buffers.Get()) return kCvPkgNoMemory;
  const int64_t limit = std::min<int64_t>(kMemberLimit, kInflateRatio * length + 1024);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return kCvPkgZlib;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(length);
  int64_t total = 0;
  int result = kCvPkgZlib;
  for (;;) {
    z.next_out = buffers.out;
    z.avail_out = kZlibBlock;
    const uInt inBefore = z.avail_in;
    const int r = inflate(&z, Z_NO_FLUSH);
    const size_t produced = kZlibBlock - z.avail_out;
    if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
      result = r == Z_MEM_ERROR ? kCvPkgNoMemory : kCvPkgZlib;
      break;
    }
    total += static_cast<int64_t>(produced);
    if (total > limit) {
      result = kCvPkgNoMemory;
      break;
    }
    if (produced > 0) {
      const int w = WriteAll(fd, buffers.out, produced);
      if (w < 0) {
        result = w;
        break;
      }
    }
    if (r == Z_STREAM_END) {
      // Bytes after the stream's end mean the table and the data disagree.
      result = z.avail_in == 0 ? static_cast<int>(total) : kCvPkgZlib;
      break;
    }
    // No progress: the stream was cut short (all input used) or is stuck.
    if (produced == 0 && z.avail_in == inBefore) break;
  }
  inflateEnd(&z);
  return result;
}

// Writes one checked member into an open descriptor.
int ExtractToFd(CvQFile& in, const CvPackageHeader& header, const CvPackageEntry& entry, int fd) {
  const int64_t at = int64_t{header.dataStart} + entry.offset;
  if (entry.size < 0 || entry.offset < 0 || at > INT32_MAX) return kCvPkgFileError;
  if (in.SeekTo(static_cast<int>(at)) != 0) return kCvPkgFileError;
  in.mReadPos = in.mReadFill = 0;
  const int size = entry.size;
  if (entry.compressed) {
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(size) + kCopySlack]);
    if (!data) return kCvPkgNoMemory;
    if (in.ReadRaw(data.get(), size) != size) return kCvPkgZlib;  // compressed data end early
    return InflateToFd(fd, data.get(), size);
  }
  const size_t bufferSize = std::min<size_t>(static_cast<size_t>(size) + kCopySlack, kCopyChunk + kCopySlack);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bufferSize]);
  if (!buffer) return kCvPkgNoMemory;
  int left = size;
  while (left > 0) {
    const int chunk = std::min(left, kCopyChunk);
    if (in.ReadRaw(buffer.get(), chunk) != chunk) return kCvPkgFileError;
    const int w = WriteAll(fd, buffer.get(), static_cast<size_t>(chunk));
    if (w < 0) return w;
    left -= chunk;
  }
  return size;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout

namespace {

void PutBe32(uint8_t* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

void CvDocumentPackageBytes(int version, uint8_t out[8]) {
  PutBe32(out, version);
  PutBe32(out + 4, 5);
}

void CvPosePackageBytes(uint8_t out[8]) {
  PutBe32(out, kCvPosePackageVersion);
  PutBe32(out + 4, 0);
}

void CvPackageEncodeHeader(const CvPackageHeader& header, uint8_t out[kCvPackageHeaderSize]) {
  std::memcpy(out, header.callerBytes, 8);
  PutLe32(out + 8, header.memberCount);
  PutLe32(out + 12, header.dataStart);
}

void CvPackageDecodeHeader(const uint8_t in[kCvPackageHeaderSize], CvPackageHeader& header) {
  std::memcpy(header.callerBytes, in, 8);
  header.memberCount = GetLe32(in + 8);
  header.dataStart = GetLe32(in + 12);
}

void CvPackageEncodeEntry(const CvPackageEntry& entry, uint8_t out[kCvPackageEntrySize]) {
  PutLe16(out, entry.isThumb);
  PutLe16(out + 2, entry.compressed);
  std::memcpy(out + 4, entry.name, kCvPackageNameSize);
  PutLe32(out + 36, entry.size);
  PutLe32(out + 40, entry.offset);
  PutLe32(out + 44, entry.reserved);
}

void CvPackageDecodeEntry(const uint8_t in[kCvPackageEntrySize], CvPackageEntry& entry) {
  entry.isThumb = GetLe16(in);
  entry.compressed = GetLe16(in + 2);
  std::memcpy(entry.name, in + 4, kCvPackageNameSize);
  entry.size = GetLe32(in + 36);
  entry.offset = GetLe32(in + 40);
  entry.reserved = GetLe32(in + 44);
}

bool CvPackageNameIsPlain(std::string_view name) {
  if (name.empty() || name.size() >= static_cast<size_t>(kCvPackageNameSize)) return false;
  if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos && name != ".";
}

int PackageErrorFromFileCause(int cause) {
  switch (cause) {
    case kCvFileCauseGeneric:
    case kCvFileCauseAccessDenied:
    case kCvFileCauseInvalidFile:
    case kCvFileCauseBadSeek:
    case kCvFileCauseHardIO: return kCvPkgFileError;
    case kCvFileCauseNotFound:
    case kCvFileCauseBadPath:
    case kCvFileCauseTooManyOpen:
    case kCvFileCauseSharingViolation:
    case kCvFileCauseLockViolation: return kCvPkgCannotOpen;
    case kCvFileCauseRemoveCurrentDir: return kCvPkgFolderBusy;
    case kCvFileCauseDirectoryFull:
    case kCvFileCauseDiskFull: return kCvPkgDiskFull;
    default: return 0;
  }
}

int PackageErrorFromFileException(const CvFileError& error) {
  const int code = PackageErrorFromFileCause(error.cause);
  if (code != 0) return code;
  // A thrown error is never a success: one whose cause says nothing (the
  // end of the file, memory) still fails.
  return CvIsOutOfMemory(error) ? kCvPkgNoMemory : kCvPkgFileError;
}

// ---------------------------------------------------------------------------
// Members

namespace {

// Members larger than one piece are deflated a few pieces at a time, each
// piece on a thread of its own as raw deflate data primed with the 32 KiB
// before it, ended on a byte boundary (the last one finishes the stream);
// behind the zlib header and followed by the Adler-32 sum of all the bytes,
// the pieces make one zlib stream that inflates like any other. The pieces
// do not depend on the number of threads, so the bytes are always the same.
constexpr size_t kDeflatePiece = size_t{1} << 20;
constexpr size_t kDeflateWindow = 32768;

struct DeflatedPiece {
  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity = 0;
  size_t size = 0;
  uLong adler = 1;
  bool ok = false;
};

// Deflates `n` bytes at `data` (the window bytes before them, if any, are
// its dictionary) into the piece's buffer.
void DeflatePiece(const uint8_t* data, size_t n, const uint8_t* window, size_t windowSize, int level, bool last,
                  DeflatedPiece& piece) {
  piece.ok = false;
  piece.size = 0;
  piece.adler = adler32(adler32(0L, Z_NULL, 0), data, static_cast<uInt>(n));
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  const uLong bound = deflateBound(&z, static_cast<uLong>(n)) + 64;
  if (piece.capacity < bound) {
    piece.bytes.reset(new (std::nothrow) uint8_t[bound]);
    piece.capacity = piece.bytes ? bound : 0;
  }
  bool ok = piece.bytes != nullptr;
  if (ok && windowSize > 0) ok = deflateSetDictionary(&z, window, static_cast<uInt>(windowSize)) == Z_OK;
  if (ok) {
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = piece.bytes.get();
    z.avail_out = static_cast<uInt>(piece.capacity);
    const int r = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    ok = (last ? r == Z_STREAM_END : r == Z_OK) && z.avail_in == 0;
    piece.size = piece.capacity - z.avail_out;
  }
  deflateEnd(&z);
  piece.ok = ok;
}

// The zlib header deflateInit writes for the level.
void ZlibHeader(int level, uint8_t out[2]) {
  const unsigned flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = (0x78u << 8) | (flags << 6);
  header += 31 - header % 31;
  out[0] = static_cast<uint8_t>(header >> 8);
  out[1] = static_cast<uint8_t>(header);
}

// The member file `fd` of `length` bytes (more than one piece) deflated
// into `out`: the bytes written or a code.
// The pieces start at multiples of a piece whatever the part count, each
// with the 32 KiB before it as its window, so the count changes no byte.
int DeflateInPieces(CvQFile& out, int fd, int64_t length, int level) {
  const int parts = CvIdleWorkerParts(CvWorkerCount());
  const size_t batch = kDeflatePiece * static_cast<size_t>(parts);
  std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[kDeflateWindow + batch]);
  std::vector<DeflatedPiece> pieces;
  try {
    pieces.resize(static_cast<size_t>(parts));
  } catch (const std::bad_alloc&) {
    return kCvPkgNoMemory;
  }
  if (!in) return kCvPkgNoMemory;
  uint8_t header[2];
  ZlibHeader(level, header);
  out.WriteRaw(header, 2);
  int64_t total = 2;
  int64_t done = 0;
  size_t window = 0;  // bytes before in + kDeflateWindow that are the window
  uLong adler = adler32(0L, Z_NULL, 0);
  while (done < length) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(batch), length - done));
    uint8_t* data = in.get() + kDeflateWindow;
    const int64_t got = ReadSome(fd, data, want);
    if (got < 0) return static_cast<int>(got);
    // The file changed under us: its end came early.
    if (static_cast<size_t>(got) != want) return kCvPkgFileError;
    const int count = static_cast<int>((want + kDeflatePiece - 1) / kDeflatePiece);
    const bool lastBatch = done + static_cast<int64_t>(want) == length;
    CvForkJoin(count, [&](int part, int) {
      const size_t at = static_cast<size_t>(part) * kDeflatePiece;
      const size_t n = std::min(kDeflatePiece, want - at);
      const size_t before = part == 0 ? window : kDeflateWindow;
      DeflatePiece(data + at, n, data + at - before, before, level, lastBatch && part == count - 1, pieces[part]);
    });
    for (int part = 0; part < count; ++part) {
      DeflatedPiece& piece = pieces[part];
      if (!piece.ok) return piece.bytes ? kCvPkgZlib : kCvPkgNoMemory;
      total += static_cast<int64_t>(piece.size);
      if (total + 4 > kMemberLimit) return kCvPkgNoMemory;
      out.WriteRaw(piece.bytes.get(), static_cast<int>(piece.size));
      const size_t n = std::min(kDeflatePiece, want - static_cast<size_t>(part) * kDeflatePiece);
      adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(n));
    }
    // The last 32 KiB read are the next batch's first window.
    window = std::min(kDeflateWindow, want);
    std::memmove(in.get() + kDeflateWindow - window, data + want - window, window);
    done += static_cast<int64_t>(want);
  }
  const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                              static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
  out.WriteRaw(trailer, 4);
  return static_cast<int>(total + 4);
}

}  // namespace

int PackageDeflateMember(CvQFile& out, const std::filesystem::path& file, int level) {
  const int fd = CvOpenRegularFile(file, O_NOFOLLOW);
  if (fd < 0) return kCvPkgCannotOpen;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > static_cast<off_t>(kDeflatePiece)) {
    int result;
    try {
      result = DeflateInPieces(out, fd, static_cast<int64_t>(info.st_size), level);
    } catch (const CvFileError& e) {
      result = PackageErrorFromFileException(e);
    }
    ::close(fd);
    return result;
  }
  // A member of one piece or less is deflated in one go, from the same
  // open file.
  ZlibBuffers& buffers = Buffers();
  if (!buffers.Get()) {
    ::close(fd);
    return kCvPkgNoMemory;
  }
  z_stream z{};
  if (deflateInit(&z, level) != Z_OK) {
    ::close(fd);
    return kCvPkgZlib;
  }
  int64_t total = 0;
  int result = 0;
  int flush = Z_NO_FLUSH;
  try {
    for (;;) {
      if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
        const int64_t got = ReadSome(fd, buffers.in, kZlibBlock);
        if (got < 0) {
          result = static_cast<int>(got);
          break;
        }
        // A short read (even of nothing) was the last: finish the stream.
        if (got < kZlibBlock) flush = Z_FINISH;
        z.next_in = buffers.in;
        z.avail_in = static_cast<uInt>(got);
      }
      z.next_out = buffers.out;
      z.avail_out = kZlibBlock;
      const int r = deflate(&z, flush);
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
        result = kCvPkgZlib;
        break;
      }
      const int produced = kZlibBlock - static_cast<int>(z.avail_out);
      total += produced;
      if (total > kMemberLimit) {
        result = kCvPkgNoMemory;
        break;
      }
      if (produced > 0) out.WriteRaw(buffers.out, produced);
      if (r == Z_STREAM_END) {
        result = static_cast<int>(total);
        break;
      }
    }
  } catch (const CvFileError& e) {
    result = PackageErrorFromFileException(e);
  }
  ::close(fd);
  if (deflateEnd(&z) != Z_OK && result >= 0) result = kCvPkgZlib;
  return result;
}

int PackageStoreMember(CvQFile& out, const std::filesystem::path& file) {
  const int fd = CvOpenRegularFile(file, O_NOFOLLOW);
  if (fd < 0) return kCvPkgCannotOpen;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int code = CodeFromErrno(errno);
    ::close(fd);
    return code;
  }
  if (st.st_size >= kMemberLimit + int64_t{1}) {
    ::close(fd);
    return kCvPkgNoMemory;
  }
  const int length = static_cast<int>(st.st_size);
  const size_t bufferSize = std::min<size_t>(static_cast<size_t>(length) + kCopySlack, kCopyChunk + kCopySlack);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bufferSize]);
  if (!buffer) {
    ::close(fd);
    return kCvPkgNoMemory;
  }
  int result = length;
  try {
    int left = length;
    while (left > 0) {
      const int chunk = std::min(left, kCopyChunk);
      const int64_t got = ReadSome(fd, buffer.get(), static_cast<size_t>(chunk));
      if (got < 0) {
        result = static_cast<int>(got);
        break;
      }
      // The file shrank while it was packed: its entry would lie.
      if (got != chunk) {
        result = kCvPkgFileError;
        break;
      }
      out.WriteRaw(buffer.get(), chunk);
      left -= chunk;
    }
  } catch (const CvFileError& e) {
    result = PackageErrorFromFileException(e);
  }
  ::close(fd);
  return result;
}

// ---------------------------------------------------------------------------
// Packing

namespace {

// PackFolder, with a last stored member written by `write` when it is given.
int PackMembers(const std::filesystem::path& folder, CvQFile& out, const uint8_t callerBytes[8], uint8_t store,
                std::string_view lastName, const std::function<void(CvQFile&)>* write) {
  std::vector<std::string> names;
  if (ListFiles(folder, names) < 0) return kCvPkgNotListed;
  std::vector<std::string> thumbs, others;
  for (std::string& name : names) {
    // The name field has no room for more, and the reader takes plain names only.
    if (!CvPackageNameIsPlain(name)) return kCvPkgFileError;
    (IsThumbName(name) ? thumbs : others).push_back(std::move(name));
  }
  std::sort(thumbs.begin(), thumbs.end());
  std::sort(others.begin(), others.end());
  if (write != nullptr) {
    // The streamed member must take the last place the sorting gives it.
    if (!CvPackageNameIsPlain(lastName) || IsThumbName(lastName)) return kCvPkgFileError;
    if (!others.empty() && std::string_view(others.back()) >= lastName) return kCvPkgFileError;
    others.emplace_back(lastName);
  }
  thumbs.insert(thumbs.end(), others.begin(), others.end());
  const std::vector<std::string>& order = thumbs;
  const int n = static_cast<int>(order.size());
  if (n > (INT32_MAX - kCvPackageHeaderSize) / kCvPackageEntrySize) return kCvPkgNoMemory;

  CvPackageHeader header;
  std::memcpy(header.callerBytes, callerBytes, 8);
  header.memberCount = n;
  header.dataStart = kCvPackageHeaderSize + kCvPackageEntrySize * n;
  std::vector<CvPackageEntry> entries;
  std::vector<uint8_t> table;
  try {
    entries.resize(static_cast<size_t>(n));
    table.resize(static_cast<size_t>(header.dataStart));
  } catch (const std::bad_alloc&) {
    return kCvPkgNoMemory;
  }
  auto writeTable = [&]() -> int {
    CvPackageEncodeHeader(header, table.data());
    for (int i = 0; i < n; ++i)
      CvPackageEncodeEntry(entries[i], table.data() + kCvPackageHeaderSize + kCvPackageEntrySize * i);
    try {
      out.FlushBuffer();
      if (out.SeekTo(0) != 0) return kCvPkgFileError;
      out.WriteRaw(table.data(), header.dataStart);
    } catch (const CvFileError& e) {
      return PackageErrorFromFileException(e);
    }
    return 0;
  };
  if (const int r = writeTable(); r < 0) return r;

  int64_t end = 0;  // end of the data written so far, from dataStart
  for (int i = 0; i < n; ++i) {
    CvPackageEntry& entry = entries[i];
    std::memcpy(entry.name, order[i].data(), order[i].size());
    entry.isThumb = IsThumbName(order[i]) ? 1 : 0;
    entry.compressed = store ? 0 : 1;
    int size = 0;
    if (write != nullptr && i == n - 1) {
      (*write)(out);
      int at = 0;
      try {
        out.FlushBuffer();
        out.GetPos(at);
      } catch (const CvFileError& e) {
        return PackageErrorFromFileException(e);
      }
      // The position saturates at INT32_MAX: a member that reaches it is too large.
      const int64_t start = header.dataStart + end;
      if (at < start || at == INT32_MAX) return kCvPkgNoMemory;
      size = static_cast<int>(at - start);
    } else {
      const std::filesystem::path file = folder / order[i];
      size = store ? PackageStoreMember(out, file) : PackageDeflateMember(out, file, kCvPackageLevel);
    }
    if (size < 0) return size;
    entry.size = size;
    entry.offset = static_cast<int32_t>(end);
    end += size;
    // Offsets are 32-bit file positions.
    if (header.dataStart + end > INT32_MAX) return kCvPkgNoMemory;
  }
  return writeTable();
}

}  // namespace

int PackFolder(const std::filesystem::path& folder, CvQFile& out, const uint8_t callerBytes[8], uint8_t store) {
  return PackMembers(folder, out, callerBytes, store, {}, nullptr);
}

int PackFolderWithLastMember(const std::filesystem::path& folder, CvQFile& out, const uint8_t callerBytes[8],
                             std::string_view name, const std::function<void(CvQFile&)>& write) {
  return PackMembers(folder, out, callerBytes, 1, name, &write);
}

int PackFolderToFile(const std::filesystem::path& folder, const std::filesystem::path& target,
                     const uint8_t callerBytes[8], uint8_t store) {
  try {
    CvQFile out(target, CvQFile::kModeCreate | CvQFile::kModeWrite);
    const int r = PackFolder(folder, out, callerBytes, store);
    // Without CloseFile the stream drops its temporary file: the target stays.
    if (r < 0) return r;
    out.CloseFile();
    return 0;
  } catch (const CvFileError& e) {
    return PackageErrorFromFileException(e);
  }
}

// ---------------------------------------------------------------------------
// Reading

int PackageReadTable(CvQFile& in, CvPackageHeader& header, std::vector<CvPackageEntry>& entries) {
  entries.clear();
  try {
    int length = 0;
    in.GetSize(length);
    in.mReadPos = in.mReadFill = 0;
    uint8_t head[kCvPackageHeaderSize];
    if (in.SeekTo(0) != 0) return kCvPkgFileError;
    if (in.ReadRaw(head, kCvPackageHeaderSize) != kCvPackageHeaderSize) return kCvPkgFileError;
    CvPackageDecodeHeader(head, header);
    const int n = header.memberCount;
    if (n < 0 || n > (length - kCvPackageHeaderSize) / kCvPackageEntrySize) return kCvPkgFileError;
    if (header.dataStart != kCvPackageHeaderSize + kCvPackageEntrySize * n) return kCvPkgFileError;
    std::vector<uint8_t> table;
    try {
      table.resize(static_cast<size_t>(kCvPackageEntrySize) * n);
      entries.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      entries.clear();
      return kCvPkgNoMemory;
    }
    if (in.ReadRaw(table.data(), static_cast<int>(table.size())) != static_cast<int>(table.size())) {
      entries.clear();
      return kCvPkgFileError;
    }
    const int64_t dataLength = static_cast<int64_t>(length) - header.dataStart;
    int64_t end = 0;
    for (int i = 0; i < n; ++i) {
      CvPackageEntry& entry = entries[i];
      CvPackageDecodeEntry(table.data() + kCvPackageEntrySize * i, entry);
      const std::string_view name = EntryName(entry);
      bool ok = name.size() < sizeof entry.name && CvPackageNameIsPlain(name) && entry.compressed <= 1 &&
                entry.size >= 0 && entry.offset >= end && entry.offset + int64_t{entry.size} <= dataLength;
      for (int j = 0; ok && j < i; ++j) ok = EntryName(entries[j]) != name;
      if (!ok) {
        entries.clear();
        return kCvPkgFileError;
      }
      end = entry.offset + int64_t{entry.size};
    }
  } catch (const CvFileError& e) {
    entries.clear();
    return PackageErrorFromFileException(e);
  }
  return 0;
}

int64_t PackageTrailingStoredMember(CvQFile& in, std::string_view name) {
  CvPackageHeader header;
  std::vector<CvPackageEntry> entries;
  if (const int r = PackageReadTable(in, header, entries); r < 0) return r;
  if (entries.empty() || EntryName(entries.back()) != name || entries.back().compressed) return -1;
  int length = 0;
  try {
    in.GetSize(length);
  } catch (const CvFileError& e) {
    return PackageErrorFromFileException(e);
  }
  const int64_t start = int64_t{header.dataStart} + entries.back().offset;
  if (start + entries.back().size != length || length == INT32_MAX) return -1;
  return start;
}

int PackageExtractMember(CvQFile& in, const CvPackageHeader& header, const CvPackageEntry& entry,
                         const std::filesystem::path& target) {
  const int fd = OpenTarget(target);
  if (fd < 0) return kCvPkgCannotOpen;
  int result;
  try {
    result = ExtractToFd(in, header, entry, fd);
  } catch (const CvFileError& e) {
    result = PackageErrorFromFileException(e);
  }
  if (::close(fd) != 0 && result >= 0) result = CodeFromErrno(errno);
  if (result < 0) ::unlink(target.c_str());
  return result;
}

int PackageInflateMember(const std::filesystem::path& target, const uint8_t* data, int length) {
  if (length < 0) return kCvPkgZlib;
  const int fd = OpenTarget(target);
  if (fd < 0) return kCvPkgCannotOpen;
  int result = InflateToFd(fd, data, length);
  if (::close(fd) != 0 && result >= 0) result = CodeFromErrno(errno);
  if (result < 0) ::unlink(target.c_str());
  return result;
}

int UnpackFolder(CvQFile& in, const std::filesystem::path& folder) {
  if (folder.empty()) return kCvPkgCannotOpen;
  CvPackageHeader header;
  std::vector<CvPackageEntry> entries;
  if (const int r = PackageReadTable(in, header, entries); r < 0) return r;
  int result = 0;
  size_t done = 0;
  for (; done < entries.size(); ++done) {
    const int r = PackageExtractMember(in, header, entries[done], folder / std::string(EntryName(entries[done])));
    if (r < 0) {
      result = r;
      break;
    }
  }
  if (result < 0) {
    for (size_t i = 0; i < done; ++i) ::unlink((folder / std::string(EntryName(entries[i]))).c_str());
  }
  return result;
}

// ---------------------------------------------------------------------------
// Work folders

int MakePackageTempFolder(std::filesystem::path& folder) {
  if (folder.empty()) return kCvPkgCannotOpen;
  std::string pattern = (folder / "qvkXXXXXX").string();
  if (!::mkdtemp(pattern.data())) return kCvPkgCannotOpen;
  folder = pattern;
  return 0;
}

namespace {

// Deletes every entry of the folder that is not a folder, then the folder.
// With `refuseSubfolders` a folder holding a subfolder is left untouched.
int DeleteFolder(const std::filesystem::path& folder, bool refuseSubfolders) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return kCvPkgNotListed;
  const int dfd = ::dirfd(dir);
  std::vector<std::string> files;
  bool subfolder = false;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      subfolder = true;
      continue;
    }
    files.emplace_back(e->d_name);
  }
  if (subfolder && refuseSubfolders) {
    ::closedir(dir);
    return kCvPkgFolderBusy;
  }
  for (const std::string& name : files) ::unlinkat(dfd, name.c_str(), 0);
  ::closedir(dir);
  return ::rmdir(folder.c_str()) == 0 ? 0 : kCvPkgFolderBusy;
}

}  // namespace

int DeletePackageTempFolder(const std::filesystem::path& folder) { return DeleteFolder(folder, true); }

int DeleteFolderFiles(const std::filesystem::path& folder) { return DeleteFolder(folder, false); }
