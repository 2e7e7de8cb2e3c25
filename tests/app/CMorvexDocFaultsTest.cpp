// Faults around the document's files, through the real application and
// document: saves that fail (a read-only file, folder or disk, a full disk,
// a loop of links, a file another program holds locked) keep the old file,
// say why and leave no temporary; saves killed part-way leave the old or the
// new file and a temporary that the next start and the next save remove;
// every reader refuses what is no readable file at once and says so.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AppShellSupport.h"
#include "CvGuiTest.h"
#include "app/CMorvexDoc.h"
#include "core/CvDib.h"
#include "core/CvDialog.h"
#include "core/CvFileWrite.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvJpeg.h"
#include "core/CvMShader.h"
#include "core/CvPrefs.h"
#include "core/CvProfile.h"
#include "core/CvQFile.h"
#include "core/FileSizeLimit.h"
#include "formats/CvQPackage.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "support/TempFolder.h"
#include "tests/core/FifoProbe.h"

namespace morvex_doc_faults_test {

namespace fs = std::filesystem;
using apptest::App;
using apptest::CoreMessage;
using apptest::Str;
using apptest::TakeBoxes;

using testsupport::ReadBytes;

// The entries of a folder that carry our temporary naming.
std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (CvIsTemporaryName(e.path().filename().string())) names.push_back(e.path().filename().string());
  }
  return names;
}

// Sets the modification time of the folder's temporaries an hour back, as
// if the saves that left them had been killed a while ago.
void AgeTemporaries(const fs::path& folder) {
  const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  for (const std::string& name : Temporaries(folder)) {
    EXPECT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  }
}

// This thread without root's permission overrides for the scope, so that
// permission bits apply to a test run as root too.
class WithoutPermissionOverrides {
 public:
  WithoutPermissionOverrides() {
    if (::syscall(SYS_capget, &mHeader, mOld) != 0) return;
    __user_cap_data_struct reduced[2];
    std::memcpy(reduced, mOld, sizeof reduced);
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    mDropped = ::syscall(SYS_capset, &mHeader, reduced) == 0;
  }
  ~WithoutPermissionOverrides() {
    if (mDropped) ::syscall(SYS_capset, &mHeader, mOld);
  }
  WithoutPermissionOverrides(const WithoutPermissionOverrides&) = delete;
  WithoutPermissionOverrides& operator=(const WithoutPermissionOverrides&) = delete;

 private:
  __user_cap_header_struct mHeader{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct mOld[2] = {};
  bool mDropped = false;
};

// A small memory disk mounted on a folder for the scope, where mounting is
// allowed (root); Mounted() tells.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, const char* options) : mAt(at) {
    fs::create_directories(at);
    mMounted = ::mount("morvex-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
  }
  ~SmallDisk() {
    if (mMounted) ::umount2(mAt.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mMounted; }
  bool MakeReadOnly(const char* options) {
    return ::mount("morvex-test", mAt.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, options) == 0;
  }

 private:
  fs::path mAt;
  bool mMounted = false;
};

// Another program holding a POSIX record lock (lockf) on a file.
class LockfHolder {
 public:
  explicit LockfHolder(const fs::path& path) {
    if (::pipe(mReady) != 0 || ::pipe(mRelease) != 0) return;
    mPid = ::fork();
    if (mPid == 0) {
      const int fd = ::open(path.c_str(), O_RDWR);
      const char locked = fd >= 0 && ::lockf(fd, F_LOCK, 0) == 0 ? 'y' : 'n';
      (void)!::write(mReady[1], &locked, 1);
      char c;
      (void)!::read(mRelease[0], &c, 1);
      ::_exit(0);
    }
    char locked = 'n';
    if (mPid > 0 && ::read(mReady[0], &locked, 1) == 1) mLocked = locked == 'y';
  }
  ~LockfHolder() {
    if (mPid > 0) {
      (void)!::write(mRelease[1], "x", 1);
      ::waitpid(mPid, nullptr, 0);
    }
    for (int fd : {mReady[0], mReady[1], mRelease[0], mRelease[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  LockfHolder(const LockfHolder&) = delete;
  LockfHolder& operator=(const LockfHolder&) = delete;
  bool Locked() const { return mLocked; }

 private:
  int mReady[2] = {-1, -1};
  int mRelease[2] = {-1, -1};
  pid_t mPid = -1;
  bool mLocked = false;
};

// Runs the reader on this thread (the window thread: documents are opened
// there); true when it returned within the limit. A reader that waits on
// the FIFO is released by opening and closing its writing end.
bool OnThisThreadQuickly(const fs::path& fifo, const std::function<void()>& reader,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  std::atomic<bool> done{false};
  std::atomic<bool> slow{false};
  std::thread watch([&] {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while (!done) {
      slow = true;
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  reader();
  done = true;
  watch.join();
  return !slow;
}

class DocumentFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFolder = apptest::StartDocumentTest();
  }
  void TearDown() override {
    App().CloseAllDocuments();
    TakeBoxes();
  }

  // A new document holding an n x n grid (2 n^2 triangles).
  static CMorvexDoc* DocumentWithGrid(int n) {
    CMorvexDoc* doc = apptest::NewStandardDocument();
    doc->GetDocObj()->AddChild(apptest::NewQuadGrid(n, [](int i, int j) { return 0.01 * ((i * 7 + j * 3) % 11); }));
    doc->mModified = 1;
    return doc;
  }

  fs::path mFolder;
};

// ---------------------------------------------------------------------------
// Saves that cannot be made

TEST_F(DocumentFaultsTest, AFailedSaveKeepsTheOldFileSaysWhyAndLeavesNoTemporary) {
  CMorvexDoc* doc = nullptr;
  struct Case {
    const char* what;
    // Makes the place (the old file saved there), answers the path to save
    // to and keeps what must last for the save in `hold`.
    std::function<fs::path(const fs::path& folder, std::shared_ptr<void>& hold)> place;
    std::string message;
    bool needsMount = false;
  };
  auto saveOld = [&](const fs::path& path) {
    EXPECT_TRUE(doc->OnSaveDocument(path));
    doc->mModified = 1;
    return path;
  };
  const Case cases[] = {
      {"a read-only file",
       [&](const fs::path& folder, std::shared_ptr<void>&) {
         const fs::path path = saveOld(folder / "readonly.qzt");
         ::chmod(path.c_str(), 0444);
         return path;
       },
       Str(40300)},
      {"a link to a read-only file",
       [&](const fs::path& folder, std::shared_ptr<void>&) {
         const fs::path path = saveOld(folder / "target.qzt");
         ::chmod(path.c_str(), 0444);
         fs::create_symlink("target.qzt", folder / "link.qzt");
         return folder / "link.qzt";
       },
       Str(40300)},
      {"a read-only folder",
       [&](const fs::path& folder, std::shared_ptr<void>& hold) {
         const fs::path path = saveOld(folder / "inside.qzt");
         ::chmod(folder.c_str(), 0555);
         hold = std::make_shared<WithoutPermissionOverrides>();
         return path;
       },
       Str(40301)},
      {"a loop of links",
       [&](const fs::path& folder, std::shared_ptr<void>&) {
         fs::create_symlink("loop-b.qzt", folder / "loop-a.qzt");
         fs::create_symlink("loop-a.qzt", folder / "loop-b.qzt");
         return folder / "loop-a.qzt";
       },
       Str(40303)},
      {"a file another program holds locked",
       [&](const fs::path& folder, std::shared_ptr<void>& hold) {
         const fs::path path = saveOld(folder / "held.qzt");
         auto holder = std::make_shared<LockfHolder>(path);
         EXPECT_TRUE(holder->Locked());
         hold = holder;
         return path;
       },
       CoreMessage(7)},
      {"a full disk",
       [&](const fs::path& folder, std::shared_ptr<void>& hold) {
         auto disk = std::make_shared<SmallDisk>(folder / "disk", "size=256k");
         fs::path path = disk->Mounted() ? folder / "disk" / "full.qzt" : folder / "full.qzt";
         saveOld(path);
         if (!disk->Mounted()) {
           // No mount here: a limit on the size of files written stands in.
           auto limit = std::make_shared<FileSizeLimit>(64 * 1024);
           hold = std::make_shared<std::pair<std::shared_ptr<SmallDisk>, std::shared_ptr<FileSizeLimit>>>(disk, limit);
         } else {
           hold = disk;
         }
         return path;
       },
       CoreMessage(5)},
      {"a read-only disk",
       [&](const fs::path& folder, std::shared_ptr<void>& hold) {
         auto disk = std::make_shared<SmallDisk>(folder / "disk", "size=1m");
         if (!disk->Mounted()) return fs::path();
         const fs::path path = saveOld(folder / "disk" / "ro.qzt");
         EXPECT_TRUE(disk->MakeReadOnly("size=1m"));
         hold = disk;
         return path;
       },
       Str(40302), true},
  };
  int index = 0;
  for (const Case& c : cases) {
    for (int compressed : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (compressed ? ", compressed" : ", stored"));
      const fs::path folder = mFolder / std::to_string(index++);
      fs::create_directory(folder);
      App().CloseAllDocuments();
      doc = DocumentWithGrid(3);
      doc->GetDocObj()->mCompressedSave = static_cast<uint8_t>(compressed);
      std::shared_ptr<void> hold;
      const fs::path path = c.place(folder, hold);
      if (path.empty()) {
        // Only where a disk can be mounted.
        EXPECT_TRUE(c.needsMount);
        continue;
      }
      TakeBoxes();
      const fs::path before = doc->GetPathName();
      const std::vector<char> old = ReadBytes<char>(path);
      // The save to make fails: a bigger scene than the old file's.
      doc->GetDocObj()->AddChild(apptest::NewQuadGrid(60, [](int, int) { return 0.0; }));
      doc->mModified = 1;
      EXPECT_FALSE(doc->OnSaveDocument(path));
      EXPECT_EQ(TakeBoxes(), std::vector<std::string>{c.message});
      EXPECT_EQ(ReadBytes<char>(path), old);
      EXPECT_TRUE(doc->IsModified());
      EXPECT_EQ(doc->GetPathName(), before);
      for (const fs::path& f : {folder, folder / "disk"}) EXPECT_TRUE(Temporaries(f).empty()) << f;
      hold.reset();
      ::chmod(folder.c_str(), 0755);
    }
  }
}

// ---------------------------------------------------------------------------
// Saves killed part-way

// A document of a million triangles; the points of the kill cover the save
// whatever its length. The checked builds write many times slower, so they
// take a smaller one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kKilledGrid = 60;  // 7200 triangles under the sanitizers
#else
constexpr int kKilledGrid = 708;  // 1,002,528 triangles
#endif

TEST_F(DocumentFaultsTest, ASaveKilledPartWayLeavesTheOldOrTheNewFileAndTheNextStartAndSaveRemoveWhatItLeft) {
  CMorvexDoc* doc = DocumentWithGrid(4);
  const fs::path path = mFolder / "big.qzt";
  ASSERT_TRUE(doc->WriteCopy(path));
  const std::vector<char> old = ReadBytes<char>(path);
  doc->GetDocObj()->AddChild(apptest::NewQuadGrid(kKilledGrid, [](int i, int j) { return 0.001 * (i ^ j); }));
  // What each form of the save writes, and how long it takes.
  std::vector<char> made[2];
  double seconds[2] = {};
  for (int compressed : {0, 1}) {
    doc->GetDocObj()->mCompressedSave = static_cast<uint8_t>(compressed);
    const fs::path reference = mFolder / (compressed ? "compressed.ref" : "stored.ref");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(doc->WriteCopy(reference));
    seconds[compressed] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    made[compressed] = ReadBytes<char>(reference);
    fs::remove(reference);
  }
  ASSERT_NE(made[0], old);

  std::mt19937 random(89);
  int killed = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int compressed = attempt % 2;
    SCOPED_TRACE(attempt);
    doc->GetDocObj()->mCompressedSave = static_cast<uint8_t>(compressed);
    std::uniform_real_distribution<double> when(0.0, seconds[compressed] * 1.1);
    const auto delay = std::chrono::duration<double>(when(random));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(doc->WriteCopy(path) ? 0 : 1);
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    killed += WIFSIGNALED(status) ? 1 : 0;
    const std::vector<char> now = ReadBytes<char>(path);
    EXPECT_TRUE(now == old || now == made[compressed]) << "a file of " << now.size() << " bytes";
    // A save that ended by itself wrote the new file, or said it failed
    // and kept the old one.
    if (WIFEXITED(status)) {
      EXPECT_EQ(now, WEXITSTATUS(status) == 0 ? made[compressed] : old);
    }
    // The next attempt starts from the old file again.
    if (now != old) {
      std::ofstream(path, std::ios::binary | std::ios::trunc).write(old.data(), static_cast<std::streamsize>(old.size()));
    }
  }
  RecordProperty("killed", killed);

  const size_t left = Temporaries(mFolder).size();
  // A temporary that a running save holds stays, however old.
  CvFileWrite running(mFolder / "other.qzt");
  ASSERT_TRUE(running.IsOpen());
  AgeTemporaries(mFolder);
  EXPECT_EQ(CvRemoveStaleTemporaries(mFolder), static_cast<int>(left));
  const std::vector<std::string> onlyRunning = {running.TempPath().filename().string()};
  EXPECT_EQ(Temporaries(mFolder), onlyRunning);

  // The next start removes what killed saves left beside the recent files.
  {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(doc->WriteCopy(path) ? 0 : 1);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds[1] * 0.5));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  AgeTemporaries(mFolder);
  // (An open puts the file on the recent list.)
  CMorvexDoc* opened = App().OpenDocumentFile(path);
  ASSERT_NE(opened, nullptr);
  App().CloseDocument(opened);
  App().RemoveStaleTemporaries();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Temporaries(mFolder) != onlyRunning && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Temporaries(mFolder), onlyRunning);

  // And the next save removes what was left since.
  {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(doc->WriteCopy(path) ? 0 : 1);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds[0] * 0.5));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  AgeTemporaries(mFolder);
  doc->GetDocObj()->mCompressedSave = 0;
  ASSERT_TRUE(doc->OnSaveDocument(path));
  EXPECT_EQ(ReadBytes<char>(path), made[0]);
  EXPECT_EQ(Temporaries(mFolder), onlyRunning);
  running.Discard();
  EXPECT_TRUE(Temporaries(mFolder).empty());
}

// The work folders of reads and movies lie in the temporary folder: the
// next start removes one whose run was killed, and keeps one a living
// process holds.
TEST_F(DocumentFaultsTest, TheNextStartRemovesWorkFoldersKilledRunsLeftInTheTemporaryFolder) {
  const fs::path tmp = mFolder / "tmp";
  fs::create_directory(tmp);
  const testsupport::TmpdirOverride tmpdir(tmp);
  CvStagingFolder held;
  ASSERT_EQ(held.MakeTemporary(), 0);
  {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CvStagingFolder left;
      ::_exit(left.MakeTemporary() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(Temporaries(tmp).size(), 2u);
  AgeTemporaries(tmp);
  App().RemoveStaleTemporaries();
  const std::vector<std::string> onlyHeld = {held.Path().filename().string()};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Temporaries(tmp) != onlyHeld && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Temporaries(tmp), onlyHeld);
}

// ---------------------------------------------------------------------------
// What is no readable file

// A file of `size` zero bytes that takes no room.
void ZeroFile(const fs::path& path, int64_t size) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// Each reader given each kind of path that names no readable file: refused
// at once, never waiting; the document's open and import say why in one box.
// The document's open and import are also given nothing, zeros and 4 GiB of
// zeros under each name that alone tells a kind (the exchange formats, poses
// and animations).
TEST_F(DocumentFaultsTest, EveryReaderRefusesWhatIsNoReadableFileAtOnce) {
  fifoprobe::FifoFolder fifos("pipe.qzt");
  const fs::path folder = fifos.Folder();
  fs::create_symlink("loop-b.qzt", folder / "loop-a.qzt");
  fs::create_symlink("loop-a.qzt", folder / "loop-b.qzt");
  std::ofstream(folder / "caf\xe9\xff.qzt").close();
  fs::create_directory(folder / "folder.qzt");
  std::ofstream(folder / "empty.qzt").close();
  ZeroFile(folder / "huge.qzt", int64_t{4} << 30);
  const std::vector<fs::path> paths = {fifos.Fifo(),         folder / "folder.qzt", "/dev/zero",
                                       folder / "empty.qzt", folder / "huge.qzt",   folder / "loop-a.qzt",
                                       folder / "caf\xe9\xff.qzt"};
  std::vector<fs::path> named = paths;
  for (const char* ext : {"obj", "dxf", "lwo", "qvk", "qzw", "qze", "qzv"}) {
    const std::string name = std::string(".") + ext;
    std::ofstream(folder / ("empty" + name)).close();
    ZeroFile(folder / ("zeros" + name), 64 * 1024);
    ZeroFile(folder / ("huge" + name), int64_t{4} << 30);
    for (const char* kind : {"empty", "zeros", "huge"}) named.push_back(folder / (kind + name));
  }

  CMorvexDoc* doc = apptest::NewStandardDocument();
  ASSERT_NE(doc, nullptr);
  const int children = doc->GetDocObj()->GetChildCount();
  struct Reader {
    const char* name;
    // True when the reader refused the path.
    std::function<bool(const fs::path&)> refuses;
    // Whether the refusal is told in one box.
    bool says;
  };
  auto thumbnail = [](const fs::path& p, const char* ext) {
    std::string title, description;
    CvDibSection picture;
    try {
      LoadFileThumbnail(p, ext, title, description, picture, 32);
      return picture.IsNull();
    } catch (const CvFileError&) {
      return true;
    }
  };
  const Reader readers[] = {
      {"document", [&](const fs::path& p) { return App().OpenDocumentFile(p) == nullptr; }, true},
      {"import",
       [&](const fs::path& p) {
         try {
           doc->ReadFile(p.c_str(), 0);
         } catch (const CvFileError&) {
           // Left to the import command, which reports it.
           CvDialog::ErrorBox(3);
         }
         return doc->GetDocObj()->GetChildCount() == children;
       },
       true},
      {"BMP", [](const fs::path& p) { return CvDib(p).IsEmpty(); }, false},
      {"picture",
       [](const fs::path& p) {
         CvImage image;
         CvDC dc;
         return CvLoadPictureFile(p, image, &dc, 4, 4, nullptr) == 0 && image.mPixels == nullptr;
       },
       false},
      {"JPEG",
       [](const fs::path& p) {
         int w = 0, h = 0;
         uint8_t* pixels = nullptr;
         testing::internal::CaptureStderr();
         const int r = LoadJpegToRgba(p, &w, &h, &pixels);
         testing::internal::GetCapturedStderr();
         return r == 0 && pixels == nullptr;
       },
       false},
      {"texture file",
       [](const fs::path& p) {
         int32_t size = -5;
         uint8_t* bytes = CvMShader::ReadWholeFile(p, &size);
         const bool refused = bytes == nullptr || size == 0;
         std::free(bytes);
         return refused;
       },
       false},
      {"profile",
       [](const fs::path& p) {
         CvFileProfile profile(p);
         return profile.GetInt("Morvex5", "Version", -3) == -3;
       },
       false},
      {"package thumbnails",
       [](const fs::path& p) {
         std::string title, description;
         CvDibSection picture;
         return ReadPackageThumbs(p, title, description, picture) < 0;
       },
       false},
      {"document thumbnail", [&](const fs::path& p) { return thumbnail(p, "qzt"); }, false},
      {"PNG thumbnail", [&](const fs::path& p) { return thumbnail(p, "png"); }, false},
      {"GIF thumbnail", [&](const fs::path& p) { return thumbnail(p, "gif"); }, false},
  };
  const size_t docs = App().GetDocuments().size();
  for (const Reader& r : readers) {
    const bool byName = std::string(r.name) == "document" || std::string(r.name) == "import";
    for (const fs::path& p : byName ? named : paths) {
      SCOPED_TRACE(std::string(r.name) + " given " + p.string());
      TakeBoxes();
      bool refused = false;
      EXPECT_TRUE(OnThisThreadQuickly(fifos.Fifo(), [&] { refused = r.refuses(p); }));
      EXPECT_TRUE(refused);
      CvClearError();
      if (r.says) {
        EXPECT_EQ(TakeBoxes().size(), 1u);
      }
    }
  }
  EXPECT_EQ(App().GetDocuments().size(), docs);
  EXPECT_TRUE(fs::is_fifo(fifos.Fifo()));
  EXPECT_EQ(fs::file_size(folder / "huge.qzt"), uint64_t{4} << 30);
}

}  // namespace morvex_doc_faults_test
