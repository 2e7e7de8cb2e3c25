// Writing a file so that a failure never destroys the previous one.
//
// Every writer that produces a file the user keeps (documents, packages,
// pictures, the profile, recovery copies, backups, desktop entries) writes
// through CvFileWrite: the new content goes into a temporary file beside the
// target (same folder, so the rename stays in one file system), opened
// close-on-exec with a name nobody can predict; Commit syncs it, renames it
// over the target and syncs the folder, so the new name survives a crash.
// Until Commit succeeds the target is untouched, and a write that is
// abandoned or fails leaves no temporary file behind.
//
// A target that is a symbolic link keeps being a link: the file it points
// to (followed through every link in turn) is the one replaced, with the
// temporary file in that file's folder.
//
// The new file takes the permission bits of the file it replaces, or those
// a newly created file gets (0666 less the umask). The umask is read from
// /proc, never set and restored, so threads writing at once see no change.
//
// A file is not replaced when it is read-only (no write bit at all, or not
// writable by this user: EPERM) or when another program holds a POSIX
// record lock (lockf, fcntl) on it (EAGAIN).
//
// Temporary files are named ".<target name>.mvxtmp-XXXXXX" and locked
// (flock) by their writer from creation to rename. A write killed part-way
// leaves one behind; CvRemoveStaleTemporaries, run before every save and at
// start-up, removes those no running writer holds.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

class CvFileWrite {
 public:
  CvFileWrite() = default;
  // Starts at once; IsOpen / Error tell how it went.
  explicit CvFileWrite(const std::filesystem::path& target) { Begin(target); }
  // Removes the temporary file when Commit never succeeded.
  ~CvFileWrite();
  CvFileWrite(const CvFileWrite&) = delete;
  CvFileWrite& operator=(const CvFileWrite&) = delete;

  // Creates the temporary file for `target`: 0, or the errno of the failure
  // (also kept in Error()). A write already begun is discarded first.
  int Begin(const std::filesystem::path& target);
  bool IsOpen() const { return mFd >= 0; }
  // The temporary file's descriptor (-1 when none is open).
  int Fd() const { return mFd; }
  // The errno of the last failure, 0 when none.
  int Error() const { return mError; }
  // The file that Commit replaces: the target with its links followed.
  const std::filesystem::path& Target() const { return mTarget; }
  const std::filesystem::path& TempPath() const { return mTemp; }

  // Writes all n bytes (short writes and interruptions are retried): 0 or
  // the errno. A failure is kept: Commit then refuses.
  int Write(const void* data, size_t n);
  int Write(std::string_view text) { return Write(text.data(), text.size()); }
  // A stdio stream on a duplicate of the descriptor, for libraries that
  // write through one; the caller fflushes and fcloses it before Commit.
  // Null when none can be had.
  std::FILE* OpenStdio();

  // Syncs the temporary file, renames it over the target, closes it and
  // syncs the folder: 0, or the errno of the failure (the target is then as
  // it was, unless only the folder sync failed after the rename).
  int Commit();
  // Drops the temporary file; the target stays as it was.
  void Discard();

 private:
  int Fail(int error);

  int mFd = -1;
  int mError = 0;
  std::filesystem::path mTarget;
  std::filesystem::path mTemp;
};

// The marker of every temporary name of ours: ".<name>.mvxtmp-XXXXXX".
inline constexpr char kCvTempMarker[] = ".mvxtmp-";
// Seconds a temporary must lie untouched (and unlocked) before it is stale.
constexpr int kCvStaleTempSeconds = 30;

// Whether `name` (a plain file name) is one of our temporary names.
bool CvIsTemporaryName(std::string_view name);

// Removes the temporaries in `folder` that writes killed part-way left
// behind: entries of our temporary naming, owned by this user, that no
// writer holds locked and that nothing touched for `minAgeSeconds`. A
// folder of that name (a compressed save's staging folder) goes with the
// files in it. Answers how many entries were removed.
int CvRemoveStaleTemporaries(const std::filesystem::path& folder, int minAgeSeconds = kCvStaleTempSeconds);

// A private folder beside a file about to be written, for the pieces of a
// save that are built before they are packed into it: on the target's own
// disk (so the free space that counts is the target's), named and locked
// as the temporary files are, and removed with what it holds when the
// object goes.
//
// Work that has no target of its own (a package being read, movie frames
// being rendered) takes one in the user's temporary folder instead, named
// and locked the same way, so that one a killed run left behind is removed
// at the next start-up (CvRemoveStaleTemporaries of that folder).
class CvStagingFolder {
 public:
  CvStagingFolder() = default;
  ~CvStagingFolder() { Remove(); }
  CvStagingFolder(const CvStagingFolder&) = delete;
  CvStagingFolder& operator=(const CvStagingFolder&) = delete;

  // Makes the folder beside `target` (links followed), or for an empty
  // target (a stream without a file name) as MakeTemporary: 0 or the errno.
  int Make(const std::filesystem::path& target);
  // Makes the folder in CvTemporaryFolder(): 0 or the errno.
  int MakeTemporary();
  const std::filesystem::path& Path() const { return mPath; }
  // Removes the files in it and the folder.
  void Remove();
  // Hands the folder over: the caller removes it from now on, while the
  // lock stays with this object until it goes (keep it alive as long as
  // the folder is used).
  std::filesystem::path Release();

 private:
  // Makes the folder from a mkdtemp pattern and locks it.
  int MakeFolder(std::string pattern);

  int mLockFd = -1;
  std::filesystem::path mPath;
};

// The user's temporary folder: TMPDIR when set, else /tmp.
std::filesystem::path CvTemporaryFolder();

// The file a write to `path` reaches: symbolic links of the last component
// followed (relative ones from their own folder) until a path that is no
// link, or does not exist yet. Sets `error` to ELOOP after 40 links.
std::filesystem::path CvResolveWriteTarget(const std::filesystem::path& path, int& error);

// The permission bits of a newly created file: 0666 less the umask.
mode_t CvNewFileMode();

// Writes `data` as the whole new content of `target` through CvFileWrite:
// 0, or the errno of the failure (the target then untouched).
int CvWriteFileReplacing(const std::filesystem::path& target, const void* data, size_t n);
inline int CvWriteFileReplacing(const std::filesystem::path& target, std::string_view text) {
  return CvWriteFileReplacing(target, text.data(), text.size());
}
