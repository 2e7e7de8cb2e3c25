// Writing through a temporary file and rename: every writer keeps the old
// file on failure, leaves nothing behind, keeps links and permission bits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/CvFileWrite.h"
#include "core/CvImage.h"
#include "core/CvJpeg.h"
#include "core/CvProfile.h"
#include "core/CvQFile.h"
#include "core/FileSizeLimit.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace file_write_test {

using testsupport::ReadText;

// Writes in place, without the code under test, to set up the old state of a file. The stream is
// closed on return, so a mode or time set afterwards is not disturbed by a late flush.
void WriteAll(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// stat follows links, so for a link this gives the mode of the file behind it. The mask drops the
// file type bits: 0100640 becomes 0640.
mode_t ModeOf(const fs::path& p) {
  struct stat info {};
  EXPECT_EQ(::stat(p.c_str(), &info), 0);
  return info.st_mode & 07777;
}

class FileWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "real");
  }

  // Every entry of the folders, by name, sorted: no temporary file may stay.
  std::vector<std::string> Entries(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay declared before dir: members are initialised in the order of declaration, and dir
  // takes its path from this one.
  testsupport::TempFolder mTempFolder{"cvfilewrite"};
  const fs::path dir = mTempFolder.Path();
};

TEST_F(FileWriteTest, ANewFileGetsItsContentAndTheModeOfANewFile) {
  // With this umask a new file gets 0666 & ~027 = 0640. The umask belongs to the whole process, so
  // it is put back before the results are read; the checks in between are EXPECT, not ASSERT, so
  // that a failing one still reaches that call.
  const mode_t old = ::umask(027);
  const fs::path target = dir / "new.txt";
  EXPECT_EQ(CvNewFileMode(), 0640u);
  EXPECT_EQ(CvWriteFileReplacing(target, "hello"), 0);
  ::umask(old);
  EXPECT_EQ(ReadText(target), "hello");
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"new.txt", "real"}));
}

TEST_F(FileWriteTest, AReplacedFileKeepsItsPermissionBits) {
  const fs::path target = dir / "kept.txt";
  WriteAll(target, "old");
  // 0604 differs from the 0644 a new file gets under the common umask of 022, so the mode found
  // below points to the old file as its source.
  ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
  EXPECT_EQ(CvWriteFileReplacing(target, "new content"), 0);
  EXPECT_EQ(ReadText(target), "new content");
  EXPECT_EQ(ModeOf(target), 0604u);
}

TEST_F(FileWriteTest, TheTemporaryFileIsCloseOnExecAndBesideTheTarget) {
  CvFileWrite out(dir / "t.bin");
  ASSERT_TRUE(out.IsOpen());
  EXPECT_NE(::fcntl(out.Fd(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(out.TempPath().parent_path(), dir);
  std::FILE* stdio = out.OpenStdio();
  ASSERT_NE(stdio, nullptr);
  EXPECT_NE(::fcntl(::fileno(stdio), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(std::fputs("abc", stdio), 1);
  // Closing flushes the buffered "abc" into the temporary file. It has to come before the commit,
  // which still works although the stream is gone.
  EXPECT_EQ(std::fclose(stdio), 0);
  // Nothing is visible under the target's name before the commit.
  EXPECT_FALSE(fs::exists(dir / "t.bin"));
  EXPECT_EQ(out.Commit(), 0);
  EXPECT_EQ(ReadText(dir / "t.bin"), "abc");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"real", "t.bin"}));
}

TEST_F(FileWriteTest, FailuresLeaveTheOldFileAndNoTemporaryFile) {
  const fs::path target = dir / "doc.bin";
  WriteAll(target, "previous");
  // 65536 bytes, sixteen times the limit of 4096 used below, so the limited writes cannot fit.
  const std::string big(64 * 1024, 'x');
  // save returns an error code, where 0 means the file was saved. The cases share one target, so
  // each also relies on the one before having left "previous" in place.
  struct Case {
    const char* what;
    std::function<int()> save;
  };
  const Case cases[] = {
      {"abandoned before the commit",
       [&] {
         CvFileWrite out(target);
         out.Write(big);
         // EIO is the lambda's own answer, not the writer's. It satisfies the non-zero check,
         // which leaves the checks on content and folder entries to decide this case.
         return EIO;  // never committed: the destructor drops it
       }},
      {"discarded",
       [&] {
         CvFileWrite out(target);
         out.Write(big);
         out.Discard();
         // A commit after a discard has to report an error: 0 here would fail the check in the
         // loop.
         return out.Commit();
       }},
      {"disk full while writing",
       [&] {
         FileSizeLimit limit(4096);
         // The return value is computed before the locals are destroyed, so the whole write runs
         // while the limit stands.
         return CvWriteFileReplacing(target, big);
       }},
      {"a stream that fails while writing",
       [&] {
         try {
           FileSizeLimit limit(4096);
           // Declared after the limit and so destroyed before it, which means the stream's cleanup
           // also runs under the limit. The error may surface in WriteBytes or only in CloseFile;
           // both lie inside the try block.
           CvQFile out(target, CvQFile::kModeCreate | CvQFile::kModeWrite);
           out.WriteBytes(big.data(), static_cast<int>(big.size()));
           out.CloseFile();
         } catch (const CvFileError& e) {
           return e.code;
         }
         // Reached only if nothing was thrown; the 0 then makes the case fail.
         return 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(c.save(), 0);
    EXPECT_EQ(ReadText(target), "previous");
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"doc.bin", "real"}));
  }
  // A rename that cannot happen (a folder stands under the name).
  fs::create_directory(dir / "folder");
  WriteAll(dir / "folder" / "inside", "x");
  // rename(2) does not put a regular file over a directory. The listing below shows that the
  // temporary file is gone after this failure too.
  EXPECT_NE(CvWriteFileReplacing(dir / "folder", "data"), 0);
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"doc.bin", "folder", "real"}));
}

TEST_F(FileWriteTest, SavingOverALinkWritesTheFileItPointsTo) {
  const fs::path real = dir / "real" / "model.qzt";
  WriteAll(real, "old");
  // The mode is set on the real file once and must survive three replacements, one through each
  // link.
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  // An absolute link, a relative one and a link to a link.
  fs::create_symlink(real, dir / "absolute.qzt");
  // A relative link is resolved from the folder that holds it, not from the working directory:
  // chained.qzt leads to relative.qzt in dir, and that one to real/model.qzt.
  fs::create_symlink("real/model.qzt", dir / "relative.qzt");
  fs::create_symlink("relative.qzt", dir / "chained.qzt");
  for (const char* name : {"absolute.qzt", "relative.qzt", "chained.qzt"}) {
    SCOPED_TRACE(name);
    const fs::path link = dir / name;
    // Starts at -1 so that the 0 expected below proves the call has set it.
    int error = -1;
    // The result is made canonical because paths compare by their text. The right side is used as
    // it is, so the test folder's own path must be free of links.
    EXPECT_EQ(fs::weakly_canonical(CvResolveWriteTarget(link, error)), real);
    EXPECT_EQ(error, 0);
    CvFileWrite out(link);
    ASSERT_TRUE(out.IsOpen());
    // The temporary file lies beside the file replaced, never beside the link.
    EXPECT_EQ(fs::weakly_canonical(out.TempPath().parent_path()), real.parent_path());
    // The text differs per link, so content left by the round before, such as "new absolute.qzt",
    // cannot pass for this round's.
    out.Write(std::string("new ") + name);
    ASSERT_EQ(out.Commit(), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadText(real), std::string("new ") + name);
    EXPECT_EQ(ModeOf(real), 0600u);
  }
  EXPECT_EQ(Entries(dir / "real"), std::vector<std::string>{"model.qzt"});
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"absolute.qzt", "chained.qzt", "real", "relative.qzt"}));
}

TEST_F(FileWriteTest, ADanglingLinkGetsItsFileAndALoopIsRefused) {
  fs::create_symlink("real/later.txt", dir / "dangling");
  // The link's target does not exist yet, but its folder does, so the write creates real/later.txt
  // and leaves the link alone.
  EXPECT_EQ(CvWriteFileReplacing(dir / "dangling", "made"), 0);
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_EQ(ReadText(dir / "real" / "later.txt"), "made");

  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  // loop-a and loop-b point to each other, so there is no final file to write. The error is the
  // one the system itself uses for too many links.
  EXPECT_EQ(CvWriteFileReplacing(dir / "loop-a", "never"), ELOOP);
  EXPECT_TRUE(fs::is_symlink(dir / "loop-a"));
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"dangling", "loop-a", "loop-b", "real"}));
}

// Each writer of the program, saving over a link: the link stays and the
// file behind it takes the new content; a failed write keeps the old file.
TEST_F(FileWriteTest, EveryWriterKeepsLinksAndTheOldFileOnFailure) {
  CvImage image;
  image.mWidth = 64;
  image.mHeight = 64;
  image.mPixels = CvImageAllocPixels(64, 64);
  ASSERT_NE(image.mPixels, nullptr);
  for (size_t i = 0; i < image.ByteCount(); ++i) image.mPixels[i] = static_cast<uint8_t>(i * 31);
  // 12288 bytes of pixels. Each writer's output has to exceed the limit of 1024 set below, or its
  // first save would succeed: the 24-bit bitmap holds these 12288 bytes, and the profile's 400
  // values of ten characters make 4000.
  std::vector<uint8_t> rgb(64 * 64 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 17);
  struct Writer {
    const char* name;
    // Returns true when the file was saved. The stream reports errors by throwing, so its lambda
    // turns the exception into false to fit the others.
    std::function<bool(const fs::path&)> save;
  };
  const Writer writers[] = {
      {"stream",
       [](const fs::path& p) {
         try {
           CvQFile out(p, CvQFile::kModeCreate | CvQFile::kModeWrite);
           for (int i = 0; i < 4000; ++i) out.WriteInt(i);
           out.CloseFile();
           return true;
         } catch (const CvFileError&) {
           return false;
         }
       }},
      {"profile",
       [](const fs::path& p) {
         CvFileProfile profile(p);
         for (int i = 0; i < 400; ++i) profile.PutString("Section", "Key" + std::to_string(i), "some value");
         return profile.Flush();
       }},
      {"jpeg", [&](const fs::path& p) { return SaveJpegFromDib(p, 64, 64, rgb.data(), 64 * 3, 100, 72); }},
      {"bmp", [&](const fs::path& p) { return CvWriteBmp24(p, image); }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    const fs::path real = dir / "real" / w.name;
    const fs::path link = dir / (std::string(w.name) + ".link");
    WriteAll(real, "old");
    fs::create_symlink(real, link);
    {
      // The limit lasts for this block only; the second save, through the same link, has to
      // succeed without it.
      FileSizeLimit limit(1024);
      EXPECT_FALSE(w.save(link));
    }
    EXPECT_EQ(ReadText(real), "old");
    EXPECT_TRUE(w.save(link));
    EXPECT_TRUE(fs::is_symlink(link));
    // A size above 1024 confirms that the first save really had to run into the limit.
    EXPECT_GT(fs::file_size(real), 1024u);
  }
  EXPECT_EQ(Entries(dir / "real"), (std::vector<std::string>{"bmp", "jpeg", "profile", "stream"}));
}

// What killed writes left is removed; nothing else is: not a name of
// another pattern, not a link, not another user's file, not a temporary a
// writer holds, not one touched a moment ago.
TEST_F(FileWriteTest, OnlyStaleTemporariesOfOurNamingAreRemoved) {
  struct Entry {
    const char* name;
    bool folder;
    bool fresh;
    bool removed;
  };
  // The first two rows match the naming and are old. The others differ in one respect each: five
  // characters at the end instead of six, no leading dot, a dot among the last six, no "mvxtmp-",
  // and a right name that is too fresh.
  const Entry entries[] = {
      {".doc.qzt.mvxtmp-AbC123", false, false, true},
      {".doc.qzt.mvxtmp-Zz9Zz9", true, false, true},
      {".doc.qzt.mvxtmp-AbC12", false, false, false},
      {"doc.qzt.mvxtmp-AbC123", false, false, false},
      {".doc.qzt.mvxtmp-AbC1.3", false, false, false},
      {".doc.qzt.AbC123", false, false, false},
      {".doc.qzt.mvxtmp-New123", false, true, false},
  };
  // Access and modification time, in that order, both ten minutes back.
  const timespec old[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
  for (const Entry& e : entries) {
    const fs::path p = dir / e.name;
    if (e.folder) {
      fs::create_directory(p);
      // Written before the times are set, since adding an entry to a folder renews the folder's
      // modification time.
      WriteAll(p / "data.QZT", "members");
    } else {
      WriteAll(p, "left");
    }
    if (!e.fresh) {
      ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
    }
  }
  // A link of our naming, another user's file, and a write in progress.
  fs::create_symlink("doc.qzt", dir / ".doc.qzt.mvxtmp-Link12");
  ::utimensat(AT_FDCWD, (dir / ".doc.qzt.mvxtmp-Link12").c_str(), old, AT_SYMLINK_NOFOLLOW);
  WriteAll(dir / ".doc.qzt.mvxtmp-Other1", "theirs");
  const bool chowned = ::chown((dir / ".doc.qzt.mvxtmp-Other1").c_str(), 65534, 65534) == 0;
  ::utimensat(AT_FDCWD, (dir / ".doc.qzt.mvxtmp-Other1").c_str(), old, 0);
  CvFileWrite running(dir / "doc.qzt");
  ASSERT_TRUE(running.IsOpen());
  EXPECT_TRUE(CvIsTemporaryName(running.TempPath().filename().string()));
  // The running writer's temporary has a matching name and is now old as well, so neither name nor
  // age can be what spares it.
  ASSERT_EQ(::utimensat(AT_FDCWD, running.TempPath().c_str(), old, 0), 0);

  EXPECT_EQ(CvRemoveStaleTemporaries(dir), 2);
  for (const Entry& e : entries) {
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / e.name)), !e.removed) << e.name;
  }
  EXPECT_TRUE(fs::is_symlink(dir / ".doc.qzt.mvxtmp-Link12"));
  if (chowned) {
    EXPECT_TRUE(fs::exists(dir / ".doc.qzt.mvxtmp-Other1"));
  }
  EXPECT_TRUE(fs::exists(running.TempPath()));
  // The writer must still be able to finish after the cleanup, which shows that its temporary file
  // was left intact.
  running.Write("new");
  EXPECT_EQ(running.Commit(), 0);
  EXPECT_EQ(ReadText(dir / "doc.qzt"), "new");
}

// Work with no target of its own takes a locked folder of our naming in
// the temporary folder: one a killed run left goes with the stale
// temporaries, one a living process holds stays, however old.
TEST_F(FileWriteTest, TemporaryWorkFoldersOutliveOnlyTheirOwner) {
  // Points the temporary folder at the test's own, so the work folders and the cleanup below stay
  // inside it.
  const testsupport::TmpdirOverride tmp(dir);
  EXPECT_EQ(CvTemporaryFolder(), dir);
  CvStagingFolder held;
  ASSERT_EQ(held.MakeTemporary(), 0);
  EXPECT_EQ(held.Path().parent_path(), dir);
  EXPECT_TRUE(CvIsTemporaryName(held.Path().filename().string())) << held.Path();
  WriteAll(held.Path() / "frame.png", "held");

  // A child makes its own and is gone without cleaning up.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit, which runs no destructors, so this folder stays behind as it
    // would after a kill.
    CvStagingFolder left;
    if (left.MakeTemporary() != 0) ::_exit(1);
    WriteAll(left.Path() / "data.QZT", "left");
    const std::string name = left.Path().filename().string();
    const bool told = ::write(pipeFds[1], name.data(), name.size()) == static_cast<ssize_t>(name.size());
    ::_exit(told ? 0 : 1);
  }
  ::close(pipeFds[1]);
  char name[256] = {};
  // The parent has closed its writing end by now, so if the child ends without writing, this
  // returns 0 instead of blocking.
  const ssize_t got = ::read(pipeFds[0], name, sizeof name - 1);
  ::close(pipeFds[0]);
  int status = 0;
  // The child must be gone before the cleanup runs; until then its folder still has a living
  // owner.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_GT(got, 0);
  const fs::path left = dir / std::string(name, static_cast<size_t>(got));
  ASSERT_TRUE(fs::exists(left / "data.QZT"));

  const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  // Both folders get the same age, an hour, so only the living owner tells them apart.
  for (const fs::path& p : {left, held.Path()}) ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
  EXPECT_EQ(CvRemoveStaleTemporaries(dir), 1);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(held.Path() / "frame.png"));

  // Handed over, the folder is the taker's to remove; the lock stays.
  const fs::path taken = held.Release();
  EXPECT_TRUE(held.Path().empty());
  ASSERT_EQ(::utimensat(AT_FDCWD, taken.c_str(), old, 0), 0);
  EXPECT_EQ(CvRemoveStaleTemporaries(dir), 0);
  EXPECT_TRUE(fs::exists(taken / "frame.png"));
  fs::remove_all(taken);
}

// A read-only file, and one another program holds locked, are not
// replaced.
TEST_F(FileWriteTest, AReadOnlyOrLockedFileIsNotReplaced) {
  const fs::path target = dir / "kept.txt";
  WriteAll(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  // rename(2) needs write permission on the folder, not on the file replaced, so this refusal has
  // to come from a check of the target itself.
  EXPECT_EQ(CvWriteFileReplacing(target, "new"), EPERM);
  EXPECT_EQ(ReadText(target), "old");
  // Writable again, so that the next refusal can only be due to the lock.
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);

  // The child reports on "ready" once it has tried to lock, then keeps the lock until a byte
  // arrives on "release". This order guarantees that the write below meets a held lock.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A lockf lock belongs to a process and does not conflict within it, hence the child. It also
    // needs a descriptor open for writing.
    const int fd = ::open(target.c_str(), O_RDWR);
    const char ok = fd >= 0 && ::lockf(fd, F_LOCK, 0) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    char c;
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char ok = 'n';
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  EXPECT_EQ(CvWriteFileReplacing(target, "new"), EAGAIN);
  EXPECT_EQ(ReadText(target), "old");
  (void)!::write(release[1], "x", 1);
  ::waitpid(child, nullptr, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  // The child has ended and its lock with it; the same call now succeeds.
  EXPECT_EQ(CvWriteFileReplacing(target, "new"), 0);
  EXPECT_EQ(ReadText(target), "new");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"kept.txt", "real"}));
}

// Writers on several threads at once: each file gets the mode of a new
// file; nothing changes the process's umask meanwhile.
TEST_F(FileWriteTest, ThreadsWritingAtOnceSeeTheSameMode) {
  const mode_t old = ::umask(022);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. The names, f0_0 to
    // f3_24, never collide, and the results are checked after the join.
    threads.emplace_back([this, t] {
      for (int i = 0; i < 25; ++i) {
        CvWriteFileReplacing(dir / ("f" + std::to_string(t) + "_" + std::to_string(i)), "x");
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // umask returns the mask it replaces, so this one call restores the old mask and checks that 022
  // was still set.
  EXPECT_EQ(::umask(old), 022u);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    // Skips the folder "real". A temporary file left behind would be a regular file and push the
    // count above 4 * 25 = 100.
    if (!e.is_regular_file()) continue;
    ++files;
    // 0666 & ~022 = 0644. A writer that read the umask by setting it to 0 for a moment could let
    // another thread create a file with 0666.
    EXPECT_EQ(ModeOf(e.path()), 0644u) << e.path();
  }
  EXPECT_EQ(files, 100);
}

}  // namespace file_write_test
