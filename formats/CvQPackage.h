// The package container: one file that holds the files of one folder, each
// stored deflated (one complete zlib stream at level 1) or unchanged.
//
//   offset 0       8 bytes   the caller's bytes, copied unchanged
//   offset 8       int32     memberCount N
//   offset 12      int32     dataStart = 16 + 48 N
//   offset 16      48 x N    one entry per member, in data order
//   offset dataStart         the members' stored bytes, back to back
//
// Integers of the container are little-endian. Entry (48 bytes): uint16
// isThumb (the name begins with "thumb"), uint16 compressed, 32 bytes of
// NUL-terminated name with the rest zero, int32 size (bytes in the data
// area), int32 offset (from dataStart; each member starts where the one
// before ends), int32 reserved 0. Members whose name begins with "thumb"
// come first. A package always starts at byte 0 of its file.
//
// Documents, animations and poses are saved by building their member files
// in a fresh work folder and packing it; opened by unpacking into a fresh
// work folder. The callers' work folders are CvStagingFolders (beside the
// file written, or in the user's temporary folder for a read), made with
// mkdtemp and locked, so no predictable name is used and one that a killed
// run left behind is removed later.
//
// Reading trusts nothing: before anything is allocated or written the whole
// table is checked against the file (count bounded by the length, dataStart
// where the count puts it, every member inside the file and after the one
// before it, plain member names of at most 31 bytes without '/', '\', ':',
// ".." or duplicates), and inflating stops at the largest size a member can
// have. A package that fails leaves no member files behind.
//
// Every function answers 0 (or a byte count) or one of the negative codes
// below; file errors inside are caught and mapped, nothing throws except
// where a comment says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CvQFile;
class CvDibSection;
class CvImage;
struct CvFileError;

enum CvPackageCode : int {
  kCvPkgOk = 0,
  kCvPkgNoMemory = -1,    // out of memory, a member of 2 GiB or more, a picture not converted
  kCvPkgDiskFull = -8,    // disk or directory full
  kCvPkgCannotOpen = -9,  // a file or folder cannot be opened or created
  kCvPkgFolderBusy = -10, // a folder cannot be removed
  kCvPkgZlib = -11,       // zlib failure, or compressed data that end before the stream does
  kCvPkgFileError = -12,  // any other file error, a malformed package, a thumbnail not written
  kCvPkgNotListed = -13,  // a folder cannot be listed
};

constexpr int kCvPackageHeaderSize = 16;
constexpr int kCvPackageEntrySize = 48;
constexpr int kCvPackageNameSize = 32;
// The deflate level of members.
constexpr int kCvPackageLevel = 1;

struct CvPackageHeader {
  uint8_t callerBytes[8] = {};
  int32_t memberCount = 0;
  int32_t dataStart = kCvPackageHeaderSize;
};

struct CvPackageEntry {
  uint16_t isThumb = 0;
  uint16_t compressed = 0;
  char name[kCvPackageNameSize] = {};
  int32_t size = 0;
  int32_t offset = 0;
  int32_t reserved = 0;
};

// The caller's 8 bytes of each kind of package. A document package begins
// like a plain native stream (its version, then 5), so a reader tells them
// apart by the version: below -100 it is a package. A pose file is a
// package when its first integer is -100; animation files always are.
constexpr int kCvDocumentVersionSaved = -101;   // normal save and autosave copy
constexpr int kCvDocumentVersionLocked = -102;  // locked document
constexpr int kCvPosePackageVersion = -100;
constexpr uint8_t kCvAnimationPackageBytes[8] = {0, 0, 0, 0, 1, 0, 0, 0};
// The version as a big-endian int32, then the big-endian int32 5.
void CvDocumentPackageBytes(int version, uint8_t out[8]);
// -100 as a big-endian int32, then four zero bytes.
void CvPosePackageBytes(uint8_t out[8]);
// Whether a document stream's first integer says it is a package.
inline bool CvDocumentVersionIsPackage(int version) { return version < -100; }
// Whether a pose file's first integer says it is a package.
inline bool CvPoseVersionIsPackage(int version) { return version == kCvPosePackageVersion; }

// The file layout of the header and of one entry.
void CvPackageEncodeHeader(const CvPackageHeader& header, uint8_t out[kCvPackageHeaderSize]);
void CvPackageDecodeHeader(const uint8_t in[kCvPackageHeaderSize], CvPackageHeader& header);
void CvPackageEncodeEntry(const CvPackageEntry& entry, uint8_t out[kCvPackageEntrySize]);
void CvPackageDecodeEntry(const uint8_t in[kCvPackageEntrySize], CvPackageEntry& entry);
// Whether a name may be a member: 1 to 31 bytes, no '/', '\', ':' or NUL,
// not containing "..".
bool CvPackageNameIsPlain(std::string_view name);

// Packs every regular file of the folder (not subfolders) into `out` from
// byte 0: the "thumb" members first, then the others, each group in byte
// order of the names. `store` nonzero stores every member, zero deflates
// every member. A failure leaves a partial output for the caller to drop.
int PackFolder(const std::filesystem::path& folder, CvQFile& out, const uint8_t callerBytes[8], uint8_t store);
// The same package, stored, as PackFolder makes of the folder with one more
// file `name` holding what `write` puts into the stream it is given: that
// member is written straight into `out` behind the folder's files, with no
// file of its own. `name` must sort behind every file of the folder (no
// thumb name, after the other names), else -12 and nothing is written.
// Errors `write` throws pass through; the output is then partial.
int PackFolderWithLastMember(const std::filesystem::path& folder, CvQFile& out, const uint8_t callerBytes[8],
                             std::string_view name, const std::function<void(CvQFile&)>& write);
// Packs the folder into a temporary file beside `target` and renames it
// over the target only when everything was written; a failure leaves the
// previous target as it was.
int PackFolderToFile(const std::filesystem::path& folder, const std::filesystem::path& target,
                     const uint8_t callerBytes[8], uint8_t store);
// Extracts every member of the package `in` into the folder, which the
// caller made (a CvStagingFolder, so that a run killed part-way leaves
// nothing for good); -9 when none is named. On failure the members written
// so far are removed.
int UnpackFolder(CvQFile& in, const std::filesystem::path& folder);
// Reads and checks the header and the table at the start of `in`.
int PackageReadTable(CvQFile& in, CvPackageHeader& header, std::vector<CvPackageEntry>& entries);
// Where the stored member `name` of the package `in` starts, when it is the
// last member and its bytes run to the end of the file, so a reader can read
// it in place; -1 when it is missing, deflated or followed by other bytes,
// or a negative code when the table is not sound.
int64_t PackageTrailingStoredMember(CvQFile& in, std::string_view name);
// Appends the file to `out` as one zlib stream at the level: the bytes
// written, or a negative code. A file of more than 1 MiB is deflated in
// pieces of 1 MiB on a few threads (each primed with the 32 KiB before it),
// the same bytes whatever the number of threads.
int PackageDeflateMember(CvQFile& out, const std::filesystem::path& file, int level);
// Appends the file to `out` unchanged: its length, or a negative code.
int PackageStoreMember(CvQFile& out, const std::filesystem::path& file);
// Writes one member of a checked table to the file `target` (created or
// replaced): the bytes written, or a negative code (the target is then
// removed).
int PackageExtractMember(CvQFile& in, const CvPackageHeader& header, const CvPackageEntry& entry,
                         const std::filesystem::path& target);
// Inflates one complete zlib stream held in memory into the file `target`:
// the bytes written, or a negative code (the target is then removed). The
// stream must end exactly at the end of the data.
int PackageInflateMember(const std::filesystem::path& target, const uint8_t* data, int length);
// Makes a new work folder "qvk" + six unique characters inside `folder`;
// its path goes back into `folder`. 0, or -9 (also when `folder` is empty).
int MakePackageTempFolder(std::filesystem::path& folder);
// Deletes a work folder that holds only files: 0, -10 (a subfolder is
// there, nothing deleted; or the removal failed) or -13.
int DeletePackageTempFolder(const std::filesystem::path& folder);
// Deletes every file of the folder, then the folder: 0, -10 or -13.
int DeleteFolderFiles(const std::filesystem::path& folder);

// The thumbnail members of a document.
constexpr const char* kCvThumbTitle = "thumb1.txt";
constexpr const char* kCvThumbDescription = "thumb2.txt";
constexpr const char* kCvThumbPicture = "thumb3.jpg";
constexpr int kCvThumbDensity = 72;

// Writes "thumb1.txt" (the title's bytes), "thumb2.txt" (the description's)
// and, when the picture holds pixels, "thumb3.jpg" into the folder. On any
// failure all three are removed.
int WritePackageThumbs(const std::filesystem::path& folder, std::string_view title, std::string_view description,
                       const CvDibSection& picture);
// Writes the picture as a JPEG of quality 100 at the dots-per-inch value:
// 0, -1 when it cannot be converted, -12 when the file was not written.
int PackageWriteThumbJpeg(const CvDibSection& picture, const std::filesystem::path& path, int density);
// Extracts the three thumbnail members (names compared without regard to
// case) of a package file into files of their own names in `folder`; a
// missing member gives an empty path. On failure none of them is left.
int ExtractPackageThumbs(const std::filesystem::path& packagePath, const std::filesystem::path& folder,
                         std::filesystem::path& titlePath, std::filesystem::path& descriptionPath,
                         std::filesystem::path& picturePath);
// The title, description and picture of a package file, read through a
// work folder of its own in the temporary folder that goes afterwards. A
// missing member leaves its output as it was (the picture is freed first).
int ReadPackageThumbs(const std::filesystem::path& packagePath, std::string& title, std::string& description,
                      CvDibSection& picture);
// Thumbnail and texts of a file for the library window and the batch
// properties, by its extension (compared lower-cased): 0 when something was
// read, 1 when the kind has none, or a negative code. A native file that
// cannot be opened for its first-integer test throws its CvFileError.
int LoadFileThumbnail(const std::filesystem::path& path, std::string_view extension, std::string& title,
                      std::string& description, CvDibSection& picture, int size);

// Reads a PNG, JPEG ("jpg"), GIF or BMP picture by its extension (compared
// lower-cased; any other is read as BMP); false leaves the image as it was.
bool LoadPictureByExtension(const std::filesystem::path& path, CvImage& image);

// The code of a file error's cause.
int PackageErrorFromFileCause(int cause);
// The code of a file error: its cause's, or the error's own code when the
// cause tells nothing (an out-of-memory error gives -1).
int PackageErrorFromFileException(const CvFileError& error);
