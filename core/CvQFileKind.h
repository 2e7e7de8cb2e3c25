// File kinds: the integer code that names every format a file class reads or
// writes, the table that ties each code to its class and to the commands
// that export or import it, and detection of a file's kind from its name and
// its first bytes.
//
// Detection looks at the extension first (the text after the last '.' of the
// file name, lower-cased) and at the content second. A native stream and a
// document package both begin with two big-endian int32 values, the version
// v and 5 ("native header": -150 < v < 0 and the second value 5); copies
// that passed through some transfer tools carry a 128-byte prefix in front
// of it, which detection reports so the reader can start behind it.
//
// File classes report failure by throwing CvFileError with one of the codes
// below (after clearing the core's error state).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

class CvQFile;

enum CvFileKind : int {
  kCvKindNone = 0,
  kCvKindVrml1 = 1,
  kCvKindLwob = 3,
  kCvKindQvk = 4,
  kCvKindDxf = 5,
  kCvKindNative = 7,          // plain native stream, or a document package
  kCvKindVrml2 = 9,
  kCvKindViewBmp = 10,
  kCvKindViewJpeg = 12,       // written by the view itself
  kCvKind3ds = 13,
  kCvKindPov = 14,
  kCvKindQvx = 15,
  kCvKindQLume = 16,
  kCvKindDirectX = 17,
  kCvKindTexPpm = 18,
  kCvKindObj = 19,
  kCvKindStub = 20,
  kCvKindTexLayout = 21,
  kCvKindLocked = 22,         // locked document package
  kCvKindNativeV5 = 23,       // native stream of version -5
  kCvKindJLume = 24,
  kCvKindTexTga = 25,
  kCvKindBac = 26,
  kCvKindTexBmp8 = 27,
  kCvKindTexBmp = 28,
  kCvKindPose = 29,
  kCvKindViewpoint = 30,
  kCvKindLwo2 = 31,
  kCvKindAnim = 32,
  kCvKindPoseBody = 33,
  kCvKindPoseUpper = 34,
  kCvKindPoseLower = 35,
  kCvKindAnimAdd = 36,        // an import request only: the animation is added
  kCvKindAutosave = 37,
  kCvKindCws = 101,
};

// Codes that file classes throw.
constexpr int kCvFileClassCoreFailure = -108;   // a core operation failed, or an object could not be made
constexpr int kCvFileClassAtlasOverflow = -5002; // more materials than the mobile texture atlas can place

// How a file class gives up: the core's error state is cleared (the class
// reports through its own code) and CvFileError carries the code.
[[noreturn]] void CvThrowFileClassError(int code);

// One row of the kind table.
struct CvFileKindInfo {
  int kind;
  const char* format;       // what the kind is, for logs and tests
  const char* fileClass;    // the class the export switch creates; null when none does
  const char* shiftClass;   // the class made instead while Shift is held; null when none
  int exportCommand;        // the command whose export writes the kind; 0 when none
  int importCommand;        // the import command that asks for the kind; 0 when none
};

// Every kind in ascending code order; `count` receives the number of rows.
const CvFileKindInfo* CvFileKindTable(int& count);
// The row of a kind, or null for a code that is not a kind.
const CvFileKindInfo* CvFileKindFind(int kind);
// The kind an export command writes; 0 for a command that exports nothing.
int CvFileKindOfExportCommand(int command);
// The class the export switch creates for a kind (POV-Ray 3.0 in place of
// 3.5 while Shift is held); null when the switch creates none.
const char* CvFileClassOfKind(int kind, bool shiftHeld);
// The request code an import command passes to the import switch (5, 19,
// 3, 4, 32, 36, or 0 for the all-files, native, pose and viewpoint
// commands); -1 for any other command.
// The reader is chosen by the detected kind; only 36 changes the reading.
int CvImportRequestOfCommand(int command);
// Whether the import switch reads a detected kind; a locked document takes
// only poses and viewpoints.
bool CvImportAcceptsKind(int kind, bool documentLocked);
// Whether the document's open path reads a detected kind.
bool CvOpenAcceptsKind(int kind);

// The native header test on 8 bytes: the first big-endian int32 v with
// -150 < v < 0 and the second equal to 5.
bool CvNativeHeaderTest(const uint8_t bytes[8]);
// The text after the last '.' of the file name (the last component of the
// path), ASCII lower-cased; empty when the name has no dot.
std::string CvFileKindExtension(std::string_view path);

// What detection needs of an open file: reads at absolute offsets and the
// final read position.
class CvKindProbe {
 public:
  virtual ~CvKindProbe() = default;
  // Reads up to n bytes at the offset; answers how many were read (fewer
  // at the end of the file). Read failures throw the file's own error.
  virtual int ReadAt(int64_t offset, void* buffer, int n) = 0;
  // Leaves the file's read position at the offset.
  virtual void SeekTo(int64_t offset) = 0;
};

// The kind of the file at `path` (its name gives the extension) read
// through the probe. Leaves the probe's position at 128 with skipMacHeader
// set when the native header sits behind a 128-byte prefix, at 0 otherwise;
// skipMacHeader is left alone in every other case.
int CvDetectKind(std::string_view path, CvKindProbe& probe, bool& skipMacHeader);
// The kind of an open stream by its file name and content. Sets
// mSkipMacHeader as above and leaves the stream ready to read from the
// position detection describes (its read buffer emptied). Read failures
// throw the stream's CvFileError.
int CvQFileDetectKind(CvQFile& file);
// The same on a file opened for the purpose; -1 when it cannot be opened.
int CvDetectKindOfPath(const std::filesystem::path& path, bool* skipMacHeader = nullptr);
