// File kinds: the kind table, the command maps and detection.
#include "core/CvQFileKind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/CvFileOpen.h"
#include "core/CvGlobals.h"
#include "core/CvQFile.h"

namespace {

// Ties each kind code to its class and commands; the lookups below scan it from the top and take
// the first match, so kind codes and nonzero export commands must stay unique. Detection does not
// read it: that path goes from the file's extension to the bytes a probe delivers, and the accept
// functions then decide whether the resulting kind is read. CvImportRequestOfCommand has its own
// switch rather than using the importCommand column, so a new import command has to be entered in
// both places.
const CvFileKindInfo kKinds[] = {
    {kCvKindNone, "none", nullptr, nullptr, 0, 0},
    {kCvKindVrml1, "VRML 1.0 text", "CvQFileVRML1", nullptr, 32779, 0},
    {kCvKindLwob, "LightWave object LWOB", "CvQFileLWO", nullptr, 32778, 32774},
    {kCvKindQvk, "QVK text model", "CvQFileQVK", nullptr, 32781, 32775},
    {kCvKindDxf, "DXF", "CvQFileDXF", nullptr, 32776, 32772},
    {kCvKindNative, "native plain stream", "CvQFile", nullptr, 32777, 0},
    {kCvKindVrml2, "VRML 2.0 text", "CvQFileVRML2", nullptr, 32780, 0},
    {kCvKindViewBmp, "picture of the view, 24-bit BMP", "CvQFileViewBMP", nullptr, 32782, 0},
    // The view writes its JPEG picture itself; the export switch makes no class.
    {kCvKindViewJpeg, "picture of the view, JPEG", nullptr, nullptr, 32967, 0},
    {kCvKind3ds, "3DS", "CvQFile3DS", nullptr, 32916, 0},
    {kCvKindPov, "POV-Ray scene", "CvQFilePOV35", "CvQFilePOV", 32918, 0},
    {kCvKindQvx, "scrambled ray-tracer script", "CvQFileQVX", nullptr, 32919, 0},
    {kCvKindQLume, "Q-Lume scene script", "CvQFileQLume", nullptr, 32920, 0},
    {kCvKindDirectX, "DirectX text", "CvQFileX", nullptr, 32923, 0},
    {kCvKindTexPpm, "texture file, PPM", "CvQFileTexPPM", nullptr, 0, 0},
    {kCvKindObj, "Wavefront OBJ", "CvQFileOBJ", nullptr, 32954, 32773},
    {kCvKindStub, "four-byte stub file", "CvQFileStub", nullptr, 0, 0},
    {kCvKindTexLayout, "texture-layout bitmap", "CvQFileTexLayout", nullptr, 32956, 0},
    {kCvKindLocked, "locked document package", "CvQFile", nullptr, 32955, 0},
    {kCvKindNativeV5, "native stream of version -5", "CvQFile", nullptr, 33249, 0},
    {kCvKindJLume, "J-Lume scene script", "CvQFileJLume", nullptr, 33012, 0},
    {kCvKindTexTga, "texture file, TGA", "CvQFileTexTGA", nullptr, 0, 0},
    {kCvKindBac, "mobile-phone model with motion", "CvQFileBac", nullptr, 33109, 0},
    {kCvKindTexBmp8, "texture file, 8-bit palette BMP", "CvQFileTexBMP128", nullptr, 0, 0},
    {kCvKindTexBmp, "current texture image, 24-bit BMP", "CvQFileTexBMP", nullptr, 33108, 0},
    {kCvKindPose, "pose package", "CvQFile", nullptr, 33106, 0},
    {kCvKindViewpoint, "viewpoint file", "CvQFile", nullptr, 33107, 33105},
    {kCvKindLwo2, "LightWave object LWO2", "CvQFileLWO2", nullptr, 62065, 0},
    {kCvKindAnim, "animation package", "CvQFile", nullptr, 33232, 33234},
    {kCvKindPoseBody, "pose package with body shape", "CvQFile", nullptr, 33258, 0},
    {kCvKindPoseUpper, "pose package, upper body", "CvQFile", nullptr, 33263, 0},
    {kCvKindPoseLower, "pose package, lower body", "CvQFile", nullptr, 33265, 0},
    {kCvKindAnimAdd, "animation import, adding", nullptr, nullptr, 0, 33311},
    // Written by the autosave timer, not by a command.
    {kCvKindAutosave, "autosave copy", "CvQFile", nullptr, 0, 0},
    {kCvKindCws, "home-design scene", "CvQFileCWS", nullptr, 418, 0},
};

// Expects the extension already lower-cased, as CvFileKindExtension delivers it.
bool IsNativeExtension(const std::string& ext) {
  return ext == "qzs" || ext == "qzt" || ext == "qzi" || ext == "qzh";
}

// Native header at `offset`: v is the first big-endian int32 when at least
// four bytes are there (0 otherwise); the test needs all eight.
bool NativeHeaderAt(CvKindProbe& probe, int64_t offset, int32_t& v) {
  uint8_t bytes[8];
  const int got = probe.ReadAt(offset, bytes, 8);
  // v is set even when the header test fails, because SniffContent goes on to compare it with the
  // old locked versions.
  v = got >= 4 ? static_cast<int32_t>(CvLoadBe32(bytes)) : 0;
  return got == 8 && CvNativeHeaderTest(bytes);
}

bool TextAt(CvKindProbe& probe, int64_t offset, const char* text, int n) {
  // Limits n to 16; a file that ends inside the compared range simply does not match.
  char bytes[16];
  return probe.ReadAt(offset, bytes, n) == n && std::memcmp(bytes, text, n) == 0;
}

// One text line as the stream's line reader gives it: leading tabs, line
// feeds and blanks skipped, the text up to a carriage return, line feed or
// zero byte, at most 255 bytes looked at. Answers the position after the
// stopping character (or after the bytes looked at); false at the end.
bool ReadLineAt(CvKindProbe& probe, int64_t& position, std::string& text) {
  // A line longer than 255 bytes comes back in pieces, the next call going on where this one
  // stopped.
  char bytes[255];
  const int got = probe.ReadAt(position, bytes, sizeof bytes);
  if (got <= 0) return false;
  int i = 0;
  while (i < got && (bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == ' ')) ++i;
  const int start = i;
  while (i < got && bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != '\0') ++i;
  text.assign(bytes + start, i - start);
  // Steps over the stopping character, so each successful call advances by at least one byte. With
  // "\n  0\r\n" at position 0 the text is "0", the carriage return at 4 stops it and the position
  // becomes 5; the line feed left there is skipped as a leading character by the next call.
  position += i < got ? i + 1 : got;
  return true;
}

// A DXF file: after any pairs of lines whose group code begins with "999"
// (comments), the first group is code 0 with the value SECTION. The scan
// moves forward on every line, so it ends at the end of the file.
bool LooksLikeDxf(CvKindProbe& probe) {
  int64_t position = 0;
  std::string code, value;
  for (;;) {
    if (!ReadLineAt(probe, position, code)) return false;
    if (!ReadLineAt(probe, position, value)) return false;
    // Both lines of a comment pair are consumed before this test, which keeps codes and values in
    // step: "999", "made by hand", "0", "SECTION" passes on the second pair. Comparing a prefix of
    // an empty string is well defined and just fails to match.
    if (code.compare(0, 3, "999") == 0) continue;
    return code.compare(0, 1, "0") == 0 && value.compare(0, 7, "SECTION") == 0;
  }
}

// Tries signatures at byte 0 first and those behind a 128-byte prefix last. Every exit seeks
// explicitly, since a probe's reads may have moved the file position.
int SniffContent(CvKindProbe& probe, bool& skipMacHeader) {
  if (TextAt(probe, 0, "MORV4", 5)) {
    probe.SeekTo(0);
    return kCvKindQvk;
  }
  int32_t v = 0;
  if (NativeHeaderAt(probe, 0, v)) {
    probe.SeekTo(0);
    return kCvKindNative;
  }
  // Old locked documents store integers with their middle bytes exchanged,
  // so their second integer is not 5.
  if (v == -4 || v == -6 || v == -8 || v == -10) {
    probe.SeekTo(0);
    return kCvKindLocked;
  }
  if (LooksLikeDxf(probe)) {
    probe.SeekTo(0);
    return kCvKindDxf;
  }
  // Bytes 4 to 7, between the two tags, are the length field of the IFF container and are not
  // checked.
  if (TextAt(probe, 0, "FORM", 4) && TextAt(probe, 8, "LWOB", 4)) {
    probe.SeekTo(0);
    return kCvKindLwob;
  }
  if (NativeHeaderAt(probe, 128, v)) {
    skipMacHeader = true;
    probe.SeekTo(128);
    return kCvKindNative;
  }
  // Unlike the native case, a match here leaves skipMacHeader alone and the position at 0.
  const bool qvkBehindPrefix = TextAt(probe, 128, "MORV4", 5);
  probe.SeekTo(0);
  return qvkBehindPrefix ? kCvKindQvk : kCvKindNone;
}

// Reads through the stream's own descriptor but past its read buffer, so each read moves the file
// position; the buffer has to be emptied by the caller.
class StreamProbe : public CvKindProbe {
 public:
  explicit StreamProbe(CvQFile& file) : mFile(file) {}
  int ReadAt(int64_t offset, void* buffer, int n) override {
    // The stream seeks with an int, so an offset beyond that range is answered as the end of the
    // file instead of being truncated by the cast.
    if (offset > INT32_MAX || mFile.SeekTo(static_cast<int>(offset)) != 0) return 0;
    return mFile.ReadRaw(buffer, n);
  }
  void SeekTo(int64_t offset) override { mFile.SeekTo(static_cast<int>(offset)); }

 private:
  CvQFile& mFile;
};

class FdProbe : public CvKindProbe {
 public:
  explicit FdProbe(int fd) : mFd(fd) {}
  int ReadAt(int64_t offset, void* buffer, int n) override {
    int done = 0;
    while (done < n) {
      // pread may deliver fewer bytes than asked or be interrupted by a signal; without the loop a
      // partial delivery would look like the end of the file. It leaves the descriptor's position
      // alone, so only SeekTo moves it.
      const ssize_t r = pread(mFd, static_cast<char*>(buffer) + done, n - done, offset + done);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<int>(r);
    }
    return done;
  }
  void SeekTo(int64_t offset) override { lseek(mFd, offset, SEEK_SET); }

 private:
  int mFd;
};

}  // namespace

const CvFileKindInfo* CvFileKindTable(int& count) {
  count = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);
  return kKinds;
}

const CvFileKindInfo* CvFileKindFind(int kind) {
  for (const CvFileKindInfo& row : kKinds)
    if (row.kind == kind) return &row;
  return nullptr;
}

int CvFileKindOfExportCommand(int command) {
  // Rows without an export command hold 0 as well; answering here keeps the result independent of
  // which of them comes first.
  if (command == 0) return kCvKindNone;
  for (const CvFileKindInfo& row : kKinds)
    if (row.exportCommand == command) return row.kind;
  return kCvKindNone;
}

const char* CvFileClassOfKind(int kind, bool shiftHeld) {
  const CvFileKindInfo* row = CvFileKindFind(kind);
  if (!row) return nullptr;
  // Kind 14 gives CvQFilePOV35, or CvQFilePOV with Shift held; rows without a shift class ignore
  // the key. Null can mean an unknown kind or a known one without a class, such as 12.
  return shiftHeld && row->shiftClass ? row->shiftClass : row->fileClass;
}

int CvImportRequestOfCommand(int command) {
  switch (command) {
    case 32772: return kCvKindDxf;
    case 32773: return kCvKindObj;
    case 32774: return kCvKindLwob;
    case 32775: return kCvKindQvk;
    case 33234: return kCvKindAnim;
    case 33311: return kCvKindAnimAdd;
    // Any readable file, a native document, a pose, a viewpoint: the kind
    // comes from the file alone.
    case 32771:
    case 33256:
    case 33104:
    case 33105:
      // 0 is a valid request that leaves the choice to detection, so callers must tell it apart
      // from -1, which means the command is no import.
      return 0;
    default: return -1;
  }
}

bool CvImportAcceptsKind(int kind, bool documentLocked) {
  // The lock is decided before the general list, so even kinds that are otherwise readable, such
  // as native streams, are refused.
  if (documentLocked) return kind == kCvKindPose || kind == kCvKindViewpoint;
  switch (kind) {
    case kCvKindLwob:
    case kCvKindQvk:
    case kCvKindDxf:
    case kCvKindNative:
    case kCvKindObj:
    case kCvKindLocked:
    case kCvKindPose:
    case kCvKindViewpoint:
    case kCvKindAnim:
      return true;
    default:
      return false;
  }
}

// Narrower than the import list: OBJ, pose, viewpoint and animation files can be imported but not
// opened as documents.
bool CvOpenAcceptsKind(int kind) {
  return kind == kCvKindLwob || kind == kCvKindQvk || kind == kCvKindDxf || kind == kCvKindNative ||
         kind == kCvKindLocked;
}

bool CvNativeHeaderTest(const uint8_t bytes[8]) {
  const int32_t v = static_cast<int32_t>(CvLoadBe32(bytes));
  // The version must lie between -149 and -1: bytes FF FF FF FB 00 00 00 05 give -5 and 5 and
  // pass. The caller must supply all eight bytes.
  return v > -150 && v < 0 && CvLoadBe32(bytes + 4) == 5;
}

std::string CvFileKindExtension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  // Cutting off the folders first keeps a dot in a folder name from counting: "a.b/c" has no
  // extension, while "a.b/c.QZS" gives "qzs".
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Extensions that settle the kind alone return without touching the probe, so the file position
// stays where the caller had it. The native extensions are checked against the header first and
// fall through to content sniffing when it is absent and the file is not empty.
int CvDetectKind(std::string_view path, CvKindProbe& probe, bool& skipMacHeader) {
  const std::string ext = CvFileKindExtension(path);
  if (ext == "dxf") return kCvKindDxf;
  if (ext == "lwo") {
    // Only the extension admits LWO2: content sniffing knows LWOB alone.
    const bool lwo2 = TextAt(probe, 8, "LWO2", 4);
    probe.SeekTo(0);
    return lwo2 ? kCvKindLwo2 : kCvKindLwob;
  }
  if (ext == "qvk") return kCvKindQvk;
  if (ext == "obj") return kCvKindObj;
  if (ext == "qzw") return kCvKindPose;
  if (ext == "qzv") return kCvKindViewpoint;
  if (ext == "qze") return kCvKindAnim;
  if (IsNativeExtension(ext)) {
    int32_t v = 0;
    if (NativeHeaderAt(probe, 0, v)) {
      probe.SeekTo(0);
      // Only a native extension leads to this distinction; under an unlisted extension
      // SniffContent answers native for the same header.
      return v == -102 || v == -104 ? kCvKindLocked : kCvKindNative;
    }
    if (NativeHeaderAt(probe, 128, v)) {
      skipMacHeader = true;
      probe.SeekTo(128);
      return kCvKindNative;
    }
    probe.SeekTo(0);
    uint8_t any;
    if (probe.ReadAt(0, &any, 1) == 0) return kCvKindNative;  // a new, empty document file
  }
  return SniffContent(probe, skipMacHeader);
}

int CvQFileDetectKind(CvQFile& file) {
  StreamProbe probe(file);
  // Starts from the stream's present flag because detection only ever sets it; a flag that was
  // already set survives.
  bool skip = file.mSkipMacHeader != 0;
  // Detection seeks and reads behind the buffer's back, so bytes left in it would no longer belong
  // to the file position and later buffered reads would return them.
  file.mReadPos = file.mReadFill = 0;
  const int kind = CvDetectKind(file.GetFilePath(), probe, skip);
  file.mSkipMacHeader = skip ? 1 : 0;
  return kind;
}

void CvThrowFileClassError(int code) {
  CvClearError();
  // With no cause given, code -108 thrown from here satisfies CvIsOutOfMemory.
  throw CvFileError{code, kCvFileCauseNone};
}

int CvDetectKindOfPath(const std::filesystem::path& path, bool* skipMacHeader) {
  const int fd = CvOpenRegularFile(path);
  if (fd < 0) return -1;
  FdProbe probe(fd);
  bool skip = false;
  const int kind = CvDetectKind(path.native(), probe, skip);
  close(fd);
  // Written only after a successful open; when the answer is -1 the caller's variable keeps its
  // old value.
  if (skipMacHeader) *skipMacHeader = skip;
  return kind;
}
