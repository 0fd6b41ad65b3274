/*
 * Maps the station's socket calls to Linux descriptors and reduces errno to the few results that
 * callers handle. Accept makes connections non-blocking, so Send and Recv return 0 instead of
 * waiting; a caller then sleeps in Wait, which the wake pipe can also end. Calls interrupted by a
 * signal are repeated in Wake, Wait, Send and Recv.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "station_socket.h"

namespace teststation::net {

Socket ListenLoopback(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port was left at 0, so the kernel chooses one at bind and getsockname tells which.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return kNoSocket;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

// The listener itself blocks, so call this after Wait has found it readable.
Socket Accept(Socket listener) {
  int fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return kNoSocket;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void Close(Socket s) {
  if (s >= 0) close(static_cast<int>(s));
}

bool MakeWakePair(Socket pair[2]) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pair[0] = fds[0];
  pair[1] = fds[1];
  return true;
}

void Wake(Socket writer) {
  char c = 1;
  while (write(static_cast<int>(writer), &c, 1) < 0 && errno == EINTR) {
  }
}

Ready Wait(Socket s, short events, Socket wake, int timeoutMs) {
  short want = static_cast<short>(((events & kReadable) ? POLLIN : 0) | ((events & kWritable) ? POLLOUT : 0));
  pollfd fds[2] = {{static_cast<int>(wake), POLLIN, 0}, {static_cast<int>(s), want, 0}};
  // Without a socket only the first entry, the wake pipe, is polled.
  nfds_t count = s >= 0 ? 2 : 1;
  for (;;) {
    int r = poll(fds, count, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    // Tested before the socket, so a wake wins when both are ready.
    if (r < 0 || (fds[0].revents & POLLIN)) return Ready::kStop;
    if (r == 0) return Ready::kTimeout;
    // An error or hang-up on the socket also ends here; the next Send or Recv reports it.
    return Ready::kFd;
  }
}

long Send(Socket s, const char* data, std::size_t n) {
  for (;;) {
    ssize_t sent = send(static_cast<int>(s), data, n, MSG_NOSIGNAL);
    // 0 is reserved for "would block", so a send of nothing counts as an error.
    if (sent >= 0) return sent > 0 ? sent : -1;
    if (errno == EINTR) continue;
    return errno == EAGAIN ? 0 : -1;  // EWOULDBLOCK is the same on Linux
  }
}

long Recv(Socket s, char* buf, std::size_t n, bool* closed) {
  *closed = false;
  for (;;) {
    ssize_t r = recv(static_cast<int>(s), buf, n, 0);
    if (r > 0) return r;
    if (r == 0) {
      *closed = true;
      return 0;
    }
    if (errno == EINTR) continue;
    return errno == EAGAIN ? 0 : -1;
  }
}

void ShutdownWrite(Socket s) { shutdown(static_cast<int>(s), SHUT_WR); }

void ResetOnClose(Socket s) {
  // Lingering switched on with a time of 0 discards unsent data at the close.
  linger lin{1, 0};
  setsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &lin, sizeof lin);
}

// The mask belongs to the calling thread, so each thread that writes through OpenSSL has to call
// this itself.
void IgnoreBrokenPipeOnThisThread() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

}  // namespace teststation::net
