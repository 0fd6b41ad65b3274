/*
 * Maps the station's socket calls to Winsock. Winsock has to be started first, which
 * ListenLoopback does, also on behalf of MakeWakePair, so one of these two must come before the
 * other calls. Accepted connections are non-blocking: Send and Recv return 0 when they would wait,
 * and the caller then sleeps in Wait until the socket or the wake pair is ready.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "station_socket.h"

namespace teststation::net {

namespace {

// call_once lets several threads arrive here together: one starts Winsock and the others wait
// until it has finished.
void Startup() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// SOCKET is unsigned and Socket signed, both of pointer size, so INVALID_SOCKET and kNoSocket (-1)
// convert into each other.
SOCKET S(Socket s) { return static_cast<SOCKET>(s); }

}  // namespace

Socket ListenLoopback(uint16_t* port) {
  Startup();
  SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == INVALID_SOCKET) return kNoSocket;
  // Not SO_REUSEADDR: on Windows that lets a second socket take the port.
  BOOL one = TRUE;
  setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    closesocket(fd);
    return kNoSocket;
  }
  *port = ntohs(addr.sin_port);
  return static_cast<Socket>(fd);
}

Socket Accept(Socket listener) {
  SOCKET fd = accept(S(listener), nullptr, nullptr);
  if (fd == INVALID_SOCKET) return kNoSocket;
  u_long nonBlocking = 1;
  // Winsock's accept takes no flags, so the mode is set in a second step.
  ioctlsocket(fd, static_cast<long>(FIONBIO), &nonBlocking);
  BOOL one = TRUE;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return static_cast<Socket>(fd);
}

void Close(Socket s) {
  if (s != kNoSocket) closesocket(S(s));
}

// Winsock has no pipe that WSAPoll watches: a connected loopback pair.
bool MakeWakePair(Socket pair[2]) {
  uint16_t port = 0;
  Socket listener = ListenLoopback(&port);
  if (listener == kNoSocket) return false;
  SOCKET writer = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // The connect completes through the listener's backlog before anyone accepts, so one thread can
  // make both ends in turn.
  bool ok = writer != INVALID_SOCKET && connect(writer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  SOCKET reader = ok ? accept(S(listener), nullptr, nullptr) : INVALID_SOCKET;
  // Needed only to make the pair, so it is closed on success and on failure alike.
  closesocket(S(listener));
  if (reader == INVALID_SOCKET) {
    if (writer != INVALID_SOCKET) closesocket(writer);
    return false;
  }
  pair[0] = static_cast<Socket>(reader);
  pair[1] = static_cast<Socket>(writer);
  return true;
}

void Wake(Socket writer) {
  char c = 1;
  // Wait only polls the reader and takes nothing out, so this one byte keeps it readable for later
  // waits too.
  send(S(writer), &c, 1, 0);
}

Ready Wait(Socket s, short events, Socket wake, int timeoutMs) {
  short want = static_cast<short>(((events & kReadable) ? POLLRDNORM : 0) | ((events & kWritable) ? POLLWRNORM : 0));
  WSAPOLLFD fds[2] = {{S(wake), POLLRDNORM, 0}, {S(s), want, 0}};
  ULONG count = s != kNoSocket ? 2 : 1;
  int r = WSAPoll(fds, count, timeoutMs);
  // The wake pair is a TCP connection, so its hang-up or error also counts as a stop. It is tested
  // before the socket, and so wins when both are ready.
  if (r < 0 || (fds[0].revents & (POLLRDNORM | POLLHUP | POLLERR))) return Ready::kStop;
  if (r == 0) return Ready::kTimeout;
  return Ready::kFd;
}

long Send(Socket s, const char* data, std::size_t n) {
  // Winsock takes the length as an int. Without the cap, 3 GiB would turn into a negative number;
  // with it, at most 1 GiB goes out and the returned count tells the caller where to go on.
  int sent = send(S(s), data, static_cast<int>(n > (1u << 30) ? (1u << 30) : n), 0);
  if (sent > 0) return sent;
  // 0 means "would block" to callers, so a send that moved nothing is reported as an error.
  if (sent == 0) return -1;
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

long Recv(Socket s, char* buf, std::size_t n, bool* closed) {
  *closed = false;
  // The same cap keeps the length within an int.
  int r = recv(S(s), buf, static_cast<int>(n > (1u << 30) ? (1u << 30) : n), 0);
  if (r > 0) return r;
  if (r == 0) {
    *closed = true;
    return 0;
  }
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

void ShutdownWrite(Socket s) { shutdown(S(s), SD_SEND); }

void ResetOnClose(Socket s) {
  // On with a time of 0: the close drops unsent data and resets the connection.
  linger lin{1, 0};
  setsockopt(S(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lin), sizeof lin);
}

// Winsock has no SIGPIPE.
void IgnoreBrokenPipeOnThisThread() {}

}  // namespace teststation::net
