#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "stop_wait.h"

namespace play {

namespace {
int g_signalFd = -1;  // readable once SIGINT or SIGTERM is pending; never read
}  // namespace

bool SetUpConsole(std::string* error) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // Blocked before the engine starts its threads, so only the signalfd
  // sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  g_signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (g_signalFd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

void ConsoleDone() {}

struct Waker::Impl {
  int pipe[2] = {-1, -1};
};

Waker::Waker() : impl_(new Impl) {
  if (pipe2(impl_->pipe, O_CLOEXEC | O_NONBLOCK) != 0) impl_->pipe[0] = impl_->pipe[1] = -1;
}

Waker::~Waker() {
  if (impl_->pipe[0] >= 0) close(impl_->pipe[0]);
  if (impl_->pipe[1] >= 0) close(impl_->pipe[1]);
  delete impl_;
}

bool Waker::Ok() const { return impl_->pipe[0] >= 0; }

void Waker::Set() {
  char one = 1;
  // Non-blocking: a full pipe already means "wake up".
  [[maybe_unused]] ssize_t n = write(impl_->pipe[1], &one, 1);
}

Waker::Woke Waker::Wait(int timeoutMs) {
  pollfd fds[2] = {{g_signalFd, POLLIN, 0}, {impl_->pipe[0], POLLIN, 0}};
  int r = poll(fds, 2, timeoutMs);
  if (r < 0) return errno == EINTR ? Woke::kTimeout : Woke::kStop;
  if (fds[0].revents & POLLIN) return Woke::kStop;
  if (fds[1].revents & POLLIN) {
    char buf[64];
    while (read(impl_->pipe[0], buf, sizeof(buf)) > 0) {
    }
    return Woke::kWake;
  }
  return Woke::kTimeout;
}

}  // namespace play
