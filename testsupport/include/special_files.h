// Device nodes, named pipes and sockets of a test's own, made in its scratch
// folder (never a system path), and running a step as a normal user. No Qt,
// so the settings tests can use it.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

namespace testsupport {

// A character device with the numbers of the null device, so even a write
// that reached it would harm nothing. Only root can make one.
inline bool MakeCharDevice(const std::string& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

inline bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0 && ::chmod(path.c_str(), 0666) == 0; }

// A bound Unix socket; its name stays after the descriptor is closed.
inline bool MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// The user a root test drops to.
inline constexpr uid_t kNormalUser = 65534;

// Runs `step` in a forked child, as kNormalUser when this process is root
// (as the current user otherwise), and returns what it returned, or a text
// saying how the child failed. The child only runs `step`: no assertions
// there, they would be lost with it.
inline std::string AsNormalUser(const std::function<std::string()>& step) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "(no pipe)";
  const pid_t child = ::fork();
  if (child < 0) return "(no fork)";
  if (child == 0) {
    ::close(fds[0]);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNormalUser) != 0 || ::setuid(kNormalUser) != 0)) {
      ::_exit(2);
    }
    const std::string result = step();
    std::size_t done = 0;
    while (done < result.size()) {
      const ssize_t n = ::write(fds[1], result.data() + done, result.size() - done);
      if (n <= 0) ::_exit(3);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      result.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(child failed: status " + std::to_string(status) + ")";
  return result;
}

}  // namespace testsupport
