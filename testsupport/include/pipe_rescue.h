// While alive, opens the writing end of the named pipe `path` (and closes it
// at once) whenever a reader waits on it for more than 3 seconds, so code
// that blocks in open() on a pipe ends and its test fails instead of hanging
// the suite. No Qt, so the settings tests can use it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

class PipeRescue {
 public:
  explicit PipeRescue(std::string path)
      : thread_([this, path = std::move(path)] {
          const auto after = std::chrono::steady_clock::now() + std::chrono::seconds(3);
          while (!done_) {
            if (std::chrono::steady_clock::now() > after) {
              // Succeeds only while a reader is there.
              const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd >= 0) close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~PipeRescue() {
    done_ = true;
    thread_.join();
  }
  PipeRescue(const PipeRescue&) = delete;
  PipeRescue& operator=(const PipeRescue&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace testsupport
