// A FIFO in a fresh folder, for checking that a reader refuses one at once
// instead of waiting for a writer that never comes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace fifoprobe {

class FifoFolder {
 public:
  // The FIFO is made under `name` in a new temporary folder.
  explicit FifoFolder(const std::string& name = "pipe") {
    std::string pattern = (std::filesystem::temp_directory_path() / "cvfifo.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "no temporary folder";
      return;
    }
    mFolder = pattern;
    mFifo = mFolder / name;
    EXPECT_EQ(::mkfifo(mFifo.c_str(), 0600), 0);
  }
  ~FifoFolder() {
    std::error_code ec;
    if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ec);
  }
  FifoFolder(const FifoFolder&) = delete;
  FifoFolder& operator=(const FifoFolder&) = delete;

  const std::filesystem::path& Folder() const { return mFolder; }
  const std::filesystem::path& Fifo() const { return mFifo; }

 private:
  std::filesystem::path mFolder;
  std::filesystem::path mFifo;
};

// Runs the reader on a thread of its own; true when it returned by itself.
// A reader that blocks on the FIFO waits for a writer for ever, so the limit
// only has to end the test: it lies far beyond what any refusing reader
// takes on a busy machine or with thread checks (where the first exception a
// thread throws after a GL test can take seconds to unwind). A blocked reader
// is then released by opening and closing the writing end (it reads an
// empty file), so the test ends either way.
inline bool FinishesQuickly(const std::filesystem::path& fifo, const std::function<void()>& reader,
                            std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    reader();
    done = true;
  });
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const bool quick = done;
  while (!done) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  worker.join();
  return quick;
}

}  // namespace fifoprobe
