// CvQFile: the buffered file stream every record reader and writer and every
// exchange-format class goes through.
//
// Integers are 4 bytes, big-endian; files of a few old native versions keep
// them in the byte order b0 b2 b1 b3 (least significant byte first, then bits
// 16-23, then bits 8-15, then the most significant byte), selected per stream
// with mOldByteOrder. Doubles are 8-byte IEEE 754 values, big-endian in every
// version.
//
// Small reads and writes go through two 12000-byte buffers; blocks of 12000
// bytes or more go to the file directly. A stream either reads or writes.
//
// Failures throw CvFileError. Reading past the end of the file is a damaged
// file (kCvFileDamaged), never a read of stale buffer bytes.
//
// A stream opened with kModeCreate for writing writes through CvFileWrite:
// into a temporary file in the target's folder, which CloseFile renames over
// the target only after every byte is written and synced, so a failed or
// abandoned write leaves the previous file untouched and no partial file
// behind. A target that is a symbolic link stays one: the file it points to
// is replaced.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/CvFileWrite.h"
#include "core/CvMUtils.h"

class CvMDocObj;
class CvMShader;
template <typename T>
class CvArray;

// Why a file operation failed, in the terms callers map to their own codes.
enum CvFileCause {
  kCvFileCauseNone = 0,
  kCvFileCauseGeneric = 1,
  kCvFileCauseNotFound = 2,
  kCvFileCauseBadPath = 3,
  kCvFileCauseTooManyOpen = 4,
  kCvFileCauseAccessDenied = 5,
  kCvFileCauseInvalidFile = 6,
  kCvFileCauseRemoveCurrentDir = 7,
  kCvFileCauseDirectoryFull = 8,
  kCvFileCauseBadSeek = 9,
  kCvFileCauseHardIO = 10,
  kCvFileCauseSharingViolation = 11,
  kCvFileCauseLockViolation = 12,
  kCvFileCauseDiskFull = 13,
  kCvFileCauseEndOfFile = 14,
  // The failing step has told the user already: no further message.
  kCvFileCauseReported = 15,
};

// The cause of a failed system call's errno; -1 for out of memory.
int CvFileCauseFromErrno(int e);

// Codes carried by CvFileError (always negative).
constexpr int kCvFileDiskFull = -8;        // disk or directory full
constexpr int kCvFileCannotOpen = -9;      // cannot be opened or created
constexpr int kCvFileFolderBusy = -10;     // a folder cannot be removed
constexpr int kCvFileIOError = -12;        // any other failure of the file itself
// Every reader answers -108 for a file it cannot read: memory that ran out
// (cause none) or content that is not what its format allows (cause end of
// file or invalid file). CvIsOutOfMemory tells the two apart.
constexpr int kCvFileOutOfMemory = -108;   // memory ran out inside a file operation
constexpr int kCvFileDamaged = -108;       // the content is not what its format allows

struct CvFileError {
  int code = kCvFileIOError;
  int cause = kCvFileCauseNone;
  // The errno of the failing system call, 0 when none: messages name the
  // reason (a read-only file or disk, no permission, a loop of links).
  int error = 0;
};

// Whether the error is memory running out rather than a damaged file.
inline bool CvIsOutOfMemory(const CvFileError& e) {
  return e.code == kCvFileOutOfMemory && e.cause == kCvFileCauseNone;
}

// Throws a damaged-file error; readers call it when a value read from the
// file is out of its range.
[[noreturn]] void CvThrowDamaged();

class CvQFile {
 public:
  // Open flags (combinations as the callers pass them: 4097 is create and
  // write, 0 or 32 reading).
  enum : unsigned {
    kModeRead = 0x0000,
    kModeWrite = 0x0001,
    kModeReadWrite = 0x0002,
    kShareDenyWrite = 0x0020,  // accepted; POSIX files are not locked
    kModeCreate = 0x1000,
    kModeNoTruncate = 0x2000,
  };
  static constexpr int kBufferSize = 12000;

  // Opens the file; throws CvFileError when it cannot.
  CvQFile(const std::filesystem::path& path, unsigned flags);
  // Works on a descriptor the caller already opened and keeps owning.
  explicit CvQFile(int fd);
  // Writes the bytes still waiting in the write buffer. A temporary file
  // that CloseFile never committed is removed: the target stays as it was.
  virtual ~CvQFile();
  CvQFile(const CvQFile&) = delete;
  CvQFile& operator=(const CvQFile&) = delete;

  // The platform file's name (not the stream path mPath). A null name
  // throws std::invalid_argument.
  void SetFilePath(const char* name);
  const std::string& GetFilePath() const { return mFileName; }

  // Writes the pending bytes and closes the file; a file written through a
  // temporary file replaces its target now. Throws CvFileError on failure
  // (the target is then untouched). Further calls do nothing.
  void CloseFile();
  // The file-kind code (0 unknown). Recognises a native stream behind a
  // 128-byte prefix: sets mSkipMacHeader and leaves the file at byte 128.
  int DetectKind();
  // Format classes write a material's texture, export or import a scene;
  // the stream itself does nothing.
  virtual void WriteTexture(CvMShader* material);
  virtual void Export(CvMDocObj* document);
  virtual void Import(CvMDocObj* document);

  // Buffered read of n bytes; answers n. Throws kCvFileDamaged when the
  // file ends first (or n is negative).
  int ReadBytes(void* buffer, int n);
  // Buffered write; the buffer never holds 12000 bytes at once.
  void WriteBytes(const void* buffer, int n);
  // Unbuffered read straight from the file; answers the bytes delivered,
  // fewer than n at the end of the file.
  int ReadRaw(void* buffer, int n);
  // Unbuffered read from byte `position` of the file, the file position
  // left alone (threads may each read their own part at once); answers the
  // bytes delivered, fewer than n at the end of the file.
  int ReadRawAt(int64_t position, void* buffer, int n);
  // Unbuffered write straight to the file.
  void WriteRaw(const void* buffer, int n);
  // Writes the pending bytes, if any.
  void FlushBuffer();
  // Seeks from the start of the file: 0 when the file is then at the
  // position, -1 otherwise. The buffers are not touched: a reader resets
  // mReadPos and mReadFill first, a writer flushes first.
  int SeekTo(int position);
  // The file position (ahead of the buffered position while reading) into out; 0.
  int GetPos(int& out);
  // The file length into out; 0.
  int GetSize(int& out);
  // The bytes a buffered reader can still read: what is buffered plus what
  // the file holds after its position. Readers bound counts with it.
  int64_t BytesLeft();
  // Whether n more bytes can still be read (n not negative); the buffer
  // answers most checks without asking the file.
  bool Holds(int64_t n);
  // Reads and drops n bytes; throws kCvFileDamaged when the file ends first.
  void SkipBytes(int64_t n);

  // Reads the text line at `position` unbuffered, skipping leading blanks,
  // tabs and line feeds; the text ends at a carriage return, line feed or
  // zero byte. Answers the position after the stopping character. Lines
  // are read 255 bytes at a time: a longer line goes on at the answered
  // position. atEnd, when given, tells whether nothing was left to read.
  int ReadLine(int position, std::string& text, bool* atEnd);

  // Inline: these carry every record of the native files.
  inline void ReadInt(int& out);
  inline void WriteInt(int value);
  inline void ReadDouble(double& out);
  inline void WriteDouble(double value);
  // The 16 elements in storage order as big-endian doubles; the flag byte
  // is neither written nor read.
  void ReadMatrix(CvMatrix& out);
  void WriteMatrix(const CvMatrix& matrix);

  // Drops what was written so far: the file on disk stays as it was and a
  // later CloseFile does nothing.
  void DiscardTemporary();

  int mReadPos = 0;       // next unread byte of mReadBuffer
  int mWriteCount = 0;    // bytes waiting in mWriteBuffer
  int mReadFill = 0;      // valid bytes in mReadBuffer
  int mWriteCapacity = kBufferSize;
  uint8_t mReadBuffer[kBufferSize];
  uint8_t mWriteBuffer[kBufferSize];
  // The file the stream finally produces, as the writer names it (used for
  // names derived from the document); empty unless a caller sets it.
  std::string mPath;
  // The scale of the export dialog: exchange-format writers multiply the
  // model's coordinates by it.
  double mFileScale = 1.0;
  // Whether the textures of what the stream holds are drawn. For the mesh
  // readers and the face writer, faces with texture pixels then count as
  // textured (corner coordinates read and written), and textured triangle
  // pairs are mended after a read; for the exchange-format writers, materials
  // with texture pixels are written with their textures. The caller that
  // starts the read or the export knows the setting; the program reads and
  // writes with textures drawn.
  bool mTexturesDrawn = true;
  // Set by the batch open-and-save path: mesh objects are written under
  // the batch kind 123 instead of 4.
  bool mWriteBatchMeshKind = false;
  // The native document version the stream holds (negative; 0 for the
  // oldest files, which have no version word): the record readers and
  // writers lay out their records by it. The document reader sets it from
  // the version word, the document writer from the version it writes.
  int mVersion = 0;
  // Materials with textures: 0 writes them inline; above 0 writes them as
  // JPEG files beside the document, this being the number the next file
  // takes (each file written counts it up).
  int mTextureFileMode = 0;
  // With texture files: per class of equal materials (a material's
  // mExportIndex), the number of the file its texture went to, -1 while
  // none; null numbers every material's texture afresh. The export that
  // sets it owns the list.
  CvArray<int>* mExportTextureNumbers = nullptr;
  // A stream written for this one (a package's scene stream) takes its
  // version and writing switches.
  void TakeWriteSettings(const CvQFile& from) {
    mTexturesDrawn = from.mTexturesDrawn;
    mWriteBatchMeshKind = from.mWriteBatchMeshKind;
    mVersion = from.mVersion;
    mTextureFileMode = from.mTextureFileMode;
    mExportTextureNumbers = from.mExportTextureNumbers;
  }
  uint8_t mOldByteOrder = 0;
  uint8_t mSkipMacHeader = 0;

 private:
  void WriteAllToFile(const void* data, size_t n);

  int mFd = -1;
  bool mOwnsFd = false;
  std::string mFileName;
  // Writing through a temporary file put in place by CloseFile.
  CvFileWrite mReplace;
};

inline uint32_t CvLoadBe32(const uint8_t* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

inline double CvLoadBeDouble(const uint8_t* b) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | b[i];
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

inline void CvStoreBeDouble(uint8_t* out, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(bits);
    bits >>= 8;
  }
}

inline void CvQFile::ReadInt(int& out) {
  uint8_t b[4];
  if (mReadPos + 4 < mReadFill) {
    std::memcpy(b, mReadBuffer + mReadPos, 4);
    mReadPos += 4;
  } else {
    ReadBytes(b, 4);
  }
  uint32_t v;
  if (mOldByteOrder) {
    // On file: b0 b2 b1 b3.
    v = (uint32_t{b[3]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[0];
  } else {
    v = CvLoadBe32(b);
  }
  out = static_cast<int32_t>(v);
}

inline void CvQFile::WriteInt(int value) {
  const uint32_t v = static_cast<uint32_t>(value);
  const uint8_t b3 = v >> 24, b2 = v >> 16, b1 = v >> 8, b0 = v;
  const uint8_t b[4] = {mOldByteOrder ? b0 : b3, b2, b1, mOldByteOrder ? b3 : b0};
  if (mWriteCount + 4 < kBufferSize) {
    std::memcpy(mWriteBuffer + mWriteCount, b, 4);
    mWriteCount += 4;
  } else {
    WriteBytes(b, 4);
  }
}

inline void CvQFile::ReadDouble(double& out) {
  uint8_t b[8];
  if (mReadPos + 8 < mReadFill) {
    std::memcpy(b, mReadBuffer + mReadPos, 8);
    mReadPos += 8;
  } else {
    ReadBytes(b, 8);
  }
  out = CvLoadBeDouble(b);
}

inline void CvQFile::WriteDouble(double value) {
  uint8_t b[8];
  CvStoreBeDouble(b, value);
  if (mWriteCount + 8 < kBufferSize) {
    std::memcpy(mWriteBuffer + mWriteCount, b, 8);
    mWriteCount += 8;
  } else {
    WriteBytes(b, 8);
  }
}
