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
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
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

  // Syncs and closes the temporary file, renames it over the target and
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
