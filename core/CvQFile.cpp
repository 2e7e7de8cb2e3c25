/*
 * Reads and writes one file through a descriptor, with a buffer for each direction; failed reads
 * and writes throw CvFileError. Opening for writing with truncation goes to a temporary held by
 * mReplace, whose content reaches the target only when CloseFile commits it; destruction without
 * CloseFile discards it. ReadBytes and WriteBytes use the buffers, whereas the raw calls, SeekTo,
 * GetPos and ReadLine act on the descriptor directly and leave the buffers alone.
 */
#include "core/CvQFile.h"

#include "core/CvQFileKind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/CvFileOpen.h"
#include "core/CvFileWrite.h"
#include "core/CvGlobals.h"

// Sorts an errno into the file causes. ENOMEM is no file cause and gives -1, which ThrowErrno
// turns into kCvFileOutOfMemory.
int CvFileCauseFromErrno(int e) {
  switch (e) {
    case ENOENT: return kCvFileCauseNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kCvFileCauseBadPath;
    case EMFILE:
    case ENFILE: return kCvFileCauseTooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS: return kCvFileCauseAccessDenied;
    case EISDIR:
    case EBADF:
    case EINVAL: return kCvFileCauseInvalidFile;
    case ESPIPE:
    case EOVERFLOW: return kCvFileCauseBadSeek;
    case EIO: return kCvFileCauseHardIO;
    case EBUSY:
    case ETXTBSY: return kCvFileCauseSharingViolation;
    case EAGAIN: return kCvFileCauseLockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kCvFileCauseDiskFull;
    case ENOMEM: return -1;
    default: return kCvFileCauseGeneric;
  }
}

namespace {

[[noreturn]] void ThrowErrno(int e) {
  const int cause = CvFileCauseFromErrno(e);
  if (cause == -1) throw CvFileError{kCvFileOutOfMemory, kCvFileCauseNone, e};
  // The code is the coarse class, the cause the detail: ENOSPC becomes kCvFileDiskFull, while
  // EACCES matches no case and stays kCvFileIOError.
  int code = kCvFileIOError;
  switch (cause) {
    case kCvFileCauseNotFound:
    case kCvFileCauseBadPath:
    case kCvFileCauseTooManyOpen:
    case kCvFileCauseSharingViolation:
    case kCvFileCauseLockViolation: code = kCvFileCannotOpen; break;
    case kCvFileCauseDirectoryFull:
    case kCvFileCauseDiskFull: code = kCvFileDiskFull; break;
    default: break;
  }
  throw CvFileError{code, cause, e};
}

// An open that failed: a path that names no regular file (a FIFO, a
// device, a folder) cannot be opened as a file; other causes as their errno
// says.
[[noreturn]] void ThrowOpenFailure(int e) {
  if (e == kCvNotRegularFileErrno || e == EISDIR || e == ENXIO) {
    throw CvFileError{kCvFileCannotOpen, kCvFileCauseInvalidFile, kCvNotRegularFileErrno};
  }
  ThrowErrno(e);
}

}  // namespace

void CvThrowDamaged() { throw CvFileError{kCvFileDamaged, kCvFileCauseEndOfFile}; }

CvQFile::CvQFile(const std::filesystem::path& path, unsigned flags) : mFileName(path.string()) {
  const unsigned access = flags & 3u;
  const bool create = (flags & kModeCreate) != 0;
  const bool truncate = create && !(flags & kModeNoTruncate);
  if (access != kModeRead && truncate) {
    // Writing a new content for the target: built beside it and put in
    // place by CloseFile.
    if (mReplace.Begin(path) != 0) ThrowErrno(mReplace.Error());
    mFd = mReplace.Fd();
    // The descriptor belongs to mReplace, so neither CloseFile nor the destructor may close it
    // directly.
    mOwnsFd = false;
    return;
  }
  if (access == kModeRead && !create) {
    const int fd = CvOpenRegularFile(path);
    if (fd < 0) ThrowOpenFailure(errno);
    mFd = fd;
    mOwnsFd = true;
    return;
  }
  // Other opens never wait either (a FIFO without a reader fails at once),
  // and keep only a regular file.
  int oflags = O_CLOEXEC | O_NONBLOCK;
  oflags |= access == kModeWrite ? O_WRONLY : access == kModeReadWrite ? O_RDWR : O_RDONLY;
  if (create) oflags |= O_CREAT;
  const int fd = ::open(path.c_str(), oflags, CvNewFileMode());
  if (fd < 0) ThrowOpenFailure(errno);
  struct stat info {};
  // The descriptor has to be closed before the throw, because the destructor does not run for an
  // object whose constructor failed.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    ThrowOpenFailure(kCvNotRegularFileErrno);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  mFd = fd;
  mOwnsFd = true;
}

CvQFile::CvQFile(int fd) : mFd(fd), mOwnsFd(false) {}

CvQFile::~CvQFile() {
  if (mFd < 0) return;
  if (!mReplace.IsOpen()) {
    try {
      FlushBuffer();
    } catch (const CvFileError&) {
      // Nothing more can be done from a destructor.
    }
  }
  DiscardTemporary();
  if (mFd >= 0 && mOwnsFd) ::close(mFd);
  mFd = -1;
}

void CvQFile::DiscardTemporary() {
  if (!mReplace.IsOpen()) return;
  mReplace.Discard();
  mFd = -1;
}

void CvQFile::SetFilePath(const char* name) {
  if (!name) throw std::invalid_argument("CvQFile::SetFilePath: null name");
  mFileName = name;
}

// The place to learn of write failures, since the destructor swallows them. A second call does
// nothing, and a failed call leaves the object closed as well.
void CvQFile::CloseFile() {
  if (mFd < 0) return;
  try {
    FlushBuffer();
    if (mReplace.IsOpen()) {
      mFd = -1;
      if (mReplace.Commit() != 0) ThrowErrno(mReplace.Error());
      return;
    }
  } catch (const CvFileError&) {
    DiscardTemporary();
    if (mFd >= 0 && mOwnsFd) ::close(mFd);
    mFd = -1;
    throw;
  }
  // close can report a write error that was delayed until now; mFd is cleared before the throw so
  // the number is not closed twice.
  if (mOwnsFd && ::close(mFd) != 0) {
    mFd = -1;
    ThrowErrno(errno);
  }
  mFd = -1;
}

int CvQFile::DetectKind() { return CvQFileDetectKind(*this); }

void CvQFile::WriteTexture(CvMShader*) {}
void CvQFile::Export(CvMDocObj*) {}
void CvQFile::Import(CvMDocObj*) {}

int CvQFile::ReadBytes(void* buffer, int n) {
  if (n < 0) CvThrowDamaged();
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const int p = mReadPos, f = mReadFill;
  if (static_cast<int64_t>(p) + n < f) {
    std::memcpy(out, mReadBuffer + p, n);
    mReadPos = p + n;
    return n;
  }
  // A read that ends exactly at the fill refills at once.
  const int have = f - p;
  if (have > 0) std::memcpy(out, mReadBuffer + p, have);
  // With fill 100, position 90 and n 25, 10 bytes come from the old buffer and 15 are still
  // wanted. With n 10 nothing more is wanted, and a refill that meets the end of the file is no
  // error.
  const int wanted = n - have;
  mReadPos = mReadFill = 0;
  if (wanted >= kBufferSize) {
    if (ReadRaw(out + have, wanted) != wanted) CvThrowDamaged();
    return n;
  }
  const int filled = ReadRaw(mReadBuffer, kBufferSize);
  mReadFill = filled;
  if (filled < wanted) CvThrowDamaged();
  std::memcpy(out + have, mReadBuffer, wanted);
  mReadPos = wanted;
  return n;
}

void CvQFile::WriteBytes(const void* buffer, int n) {
  CV_ASSERT(n >= 0);
  // Pending bytes go out first to keep the order. The >= means the buffer is never left completely
  // full; a block of kBufferSize or more is written without copying.
  if (static_cast<int64_t>(mWriteCount) + n >= kBufferSize) {
    WriteAllToFile(mWriteBuffer, mWriteCount);
    mWriteCount = 0;
    if (n >= kBufferSize) {
      WriteAllToFile(buffer, n);
      return;
    }
  }
  std::memcpy(mWriteBuffer + mWriteCount, buffer, n);
  mWriteCount += n;
}

namespace {

// Reads n bytes into `out`, from `position` or, when it is negative, from
// the file's own position: the count read, short only at the end of the file.
int ReadUntilDone(int fd, int64_t position, uint8_t* out, int n) {
  int total = 0;
  while (total < n) {
    const size_t want = static_cast<size_t>(n - total);
    const ssize_t got = position < 0 ? ::read(fd, out + total, want)
                                     : ::pread(fd, out + total, want, static_cast<off_t>(position + total));
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (got == 0) break;
    total += static_cast<int>(got);
  }
  return total;
}

}  // namespace

int CvQFile::ReadRaw(void* buffer, int n) {
  if (n <= 0) return 0;
  return ReadUntilDone(mFd, -1, static_cast<uint8_t*>(buffer), n);
}

int CvQFile::ReadRawAt(int64_t position, void* buffer, int n) {
  // A negative position has to be stopped here, since ReadUntilDone would take it as the current
  // position.
  if (n <= 0 || position < 0) return 0;
  return ReadUntilDone(mFd, position, static_cast<uint8_t*>(buffer), n);
}

// Bytes still waiting from WriteBytes would land after these unless FlushBuffer runs first.
void CvQFile::WriteRaw(const void* buffer, int n) {
  CV_ASSERT(n >= 0);
  WriteAllToFile(buffer, n);
}

void CvQFile::WriteAllToFile(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t put = ::write(mFd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    p += put;
    n -= static_cast<size_t>(put);
  }
}

void CvQFile::FlushBuffer() {
  if (mWriteCount == 0) return;
  const int n = mWriteCount;
  // Cleared before writing, so that after a failure here the destructor does not write the same
  // bytes again.
  mWriteCount = 0;
  WriteAllToFile(mWriteBuffer, n);
}

// Bytes already in mReadBuffer are still the next ones ReadBytes returns after a seek.
int CvQFile::SeekTo(int position) {
  if (position < 0) return -1;
  const off_t at = ::lseek(mFd, position, SEEK_SET);
  return at == position ? 0 : -1;
}

int CvQFile::GetPos(int& out) {
  const off_t at = ::lseek(mFd, 0, SEEK_CUR);
  if (at < 0) ThrowErrno(errno);
  out = at > INT_MAX ? INT_MAX : static_cast<int>(at);
  return 0;
}

int CvQFile::GetSize(int& out) {
  struct stat st {};
  if (::fstat(mFd, &st) != 0) ThrowErrno(errno);
  out = st.st_size > INT_MAX ? INT_MAX : static_cast<int>(st.st_size);
  return 0;
}

int64_t CvQFile::BytesLeft() {
  struct stat st {};
  if (::fstat(mFd, &st) != 0) ThrowErrno(errno);
  const off_t at = ::lseek(mFd, 0, SEEK_CUR);
  if (at < 0) ThrowErrno(errno);
  const int64_t inFile = st.st_size > at ? static_cast<int64_t>(st.st_size - at) : 0;
  // With 1000 bytes in the file, 400 of them buffered and 100 consumed, this is 600 + 300 = 900.
  return inFile + (mReadFill - mReadPos);
}

bool CvQFile::Holds(int64_t n) { return n >= 0 && (n <= mReadFill - mReadPos || n <= BytesLeft()); }

// Reads instead of seeking, which keeps buffer and position in step and throws at a premature end,
// where lseek would succeed. 1200 bytes go as 512, 512 and 176.
void CvQFile::SkipBytes(int64_t n) {
  uint8_t scrap[512];
  while (n > 0) {
    const int step = static_cast<int>(std::min<int64_t>(n, sizeof scrap));
    ReadBytes(scrap, step);
    n -= step;
  }
}

// Returns where the next call should start. From position 0, "  abc\r\n" gives "abc" and 6; the
// line feed left at 6 is skipped as leading white space next time. At the end of the file, or when
// the seek fails, the text is empty.
int CvQFile::ReadLine(int position, std::string& text, bool* atEnd) {
  char work[256] = {};
  // One byte fewer than the buffer holds, so a zero remains to stop both scans.
  const int got = SeekTo(position) == 0 ? ReadRaw(work, 255) : 0;
  if (atEnd) *atEnd = got == 0;
  int i = 0;
  while (work[i] == ' ' || work[i] == '\n' || work[i] == '\t') ++i;
  const int start = i;
  while (work[i] != '\r' && work[i] != '\n' && work[i] != '\0') ++i;
  text.assign(work + start, work + i);
  // A line that fills the whole work buffer goes on in the next call
  // instead of losing the byte after it.
  if (i == 255) return position + 255;
  return position + i + 1;
}

// Sixteen 8-byte doubles, big-endian whatever the machine's own order, with element i at byte 8 *
// i; WriteMatrix has to keep the same layout.
void CvQFile::ReadMatrix(CvMatrix& out) {
  uint8_t b[128];
  ReadBytes(b, 128);
  for (int i = 0; i < 16; ++i) out.m[i] = CvLoadBeDouble(b + 8 * i);
}

void CvQFile::WriteMatrix(const CvMatrix& matrix) {
  uint8_t b[128];
  for (int i = 0; i < 16; ++i) CvStoreBeDouble(b + 8 * i, matrix.m[i]);
  WriteBytes(b, 128);
}
