#include "test_station.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

namespace teststation {

namespace {

constexpr std::size_t kMaxRequestHead = 64 * 1024;
constexpr int kRequestTimeoutMs = 10000;

using Clock = std::chrono::steady_clock;

// What a connection waits for; every wait also ends on Stop().
enum class Ready { kFd, kTimeout, kStop };

Ready Wait(int fd, short events, int wakeFd, int timeoutMs) {
  pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, events, 0}};
  nfds_t count = fd >= 0 ? 2 : 1;
  for (;;) {
    int r = poll(fds, count, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[0].revents & POLLIN)) return Ready::kStop;
    if (r == 0) return Ready::kTimeout;
    return Ready::kFd;
  }
}

// Sleeps, unless Stop() comes first; false then.
bool Pause(int wakeFd, int ms) {
  return ms <= 0 || Wait(-1, 0, wakeFd, ms) == Ready::kTimeout;
}

bool SendAll(int fd, int wakeFd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t sent = send(fd, data, n, MSG_NOSIGNAL);
    if (sent > 0) {
      data += sent;
      n -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno == EAGAIN) {  // EWOULDBLOCK is the same on Linux
      if (Wait(fd, POLLOUT, wakeFd, -1) != Ready::kFd) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool SendAll(int fd, int wakeFd, const std::string& s) { return SendAll(fd, wakeFd, s.data(), s.size()); }

// Keeps a connection open without sending, until the client closes it.
void HoldUntilClientCloses(int fd, int wakeFd) {
  char buf[4096];
  while (Wait(fd, POLLIN, wakeFd, -1) == Ready::kFd) {
    ssize_t r = recv(fd, buf, sizeof buf, 0);
    if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

// The bytes after the header block: audio with metadata blocks woven in.
class BodyStream {
 public:
  explicit BodyStream(const StationScript& s) : s_(s) {}

  // Up to `want` next bytes; empty once a non-looping body is done.
  std::string Next(std::size_t want) {
    std::string out;
    while (out.size() < want) {
      if (s_.metaint > 0 && sinceMeta_ == static_cast<std::size_t>(s_.metaint)) {
        out += MetaBlock();
        sinceMeta_ = 0;
        continue;
      }
      if (bodyPos_ == s_.body.size()) {
        if (!s_.loopBody || s_.body.empty()) break;
        bodyPos_ = 0;
      }
      std::size_t n = std::min(want - out.size(), s_.body.size() - bodyPos_);
      if (s_.metaint > 0) n = std::min(n, static_cast<std::size_t>(s_.metaint) - sinceMeta_);
      out.append(s_.body, bodyPos_, n);
      bodyPos_ += n;
      sinceMeta_ += n;
      audioPos_ += n;
    }
    return out;
  }

 private:
  static std::string Block(const std::string& text) {
    std::size_t len = std::min<std::size_t>((text.size() + 15) / 16, 255);
    std::string block(1, static_cast<char>(len));
    block += text.substr(0, len * 16);
    block.resize(1 + len * 16, '\0');
    return block;
  }

  std::string MetaBlock() {
    if (!s_.rawMetaBlock.empty()) return Block(s_.rawMetaBlock);
    const std::string* current = nullptr;
    for (const auto& [offset, text] : s_.titles)
      if (offset <= audioPos_) current = &text;
    if (current == nullptr || (!s_.repeatTitles && sentAny_ && *current == lastSent_)) return std::string(1, '\0');
    sentAny_ = true;
    lastSent_ = *current;
    return Block(*current);
  }

  const StationScript& s_;
  std::size_t bodyPos_ = 0;
  std::size_t sinceMeta_ = 0;
  uint64_t audioPos_ = 0;
  bool sentAny_ = false;
  std::string lastSent_;
};

// Reads the request head (up to the empty line); empty on failure.
std::string ReadRequestHead(int fd, int wakeFd) {
  std::string head;
  auto deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  char buf[2048];
  while (head.find("\r\n\r\n") == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || head.size() > kMaxRequestHead) return {};
    if (Wait(fd, POLLIN, wakeFd, static_cast<int>(left)) != Ready::kFd) return {};
    ssize_t r = recv(fd, buf, sizeof buf, 0);
    if (r == 0) return {};
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return {};
    }
    head.append(buf, static_cast<std::size_t>(r));
  }
  return head;
}

std::string RequestPath(const std::string& head) {
  std::size_t a = head.find(' ');
  if (a == std::string::npos) return {};
  std::size_t b = head.find(' ', a + 1);
  if (b == std::string::npos) return {};
  return head.substr(a + 1, b - a - 1);
}

}  // namespace

TestStation::TestStation() = default;

TestStation::~TestStation() { Stop(); }

uint16_t TestStation::Start() {
  if (listenFd_ >= 0) return port_;
  if (pipe2(wakePipe_, O_CLOEXEC) != 0) return 0;
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return 0;
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 64) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return 0;
  }
  port_ = ntohs(addr.sin_port);
  stopping_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return port_;
}

std::string TestStation::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestStation::Route(const std::string& path, const StationScript& script) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = script;
}

std::vector<std::string> TestStation::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int TestStation::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connectionCount_;
}

void TestStation::Stop() {
  if (listenFd_ < 0) return;
  stopping_ = true;
  // Never read: the pipe stays readable, so every later poll sees it too.
  char c = 1;
  while (write(wakePipe_[1], &c, 1) < 0 && errno == EINTR) {
  }
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(connections_);
  }
  for (auto& t : threads) t.join();
  close(listenFd_);
  close(wakePipe_[0]);
  close(wakePipe_[1]);
  listenFd_ = -1;
  wakePipe_[0] = wakePipe_[1] = -1;
}

void TestStation::AcceptLoop() {
  while (Wait(listenFd_, POLLIN, wakePipe_[0], -1) == Ready::kFd) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(mutex_);
    ++connectionCount_;
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

bool TestStation::FindScript(const std::string& path, StationScript* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = routes_.find(path);
  if (it == routes_.end()) it = routes_.find(path.substr(0, path.find('?')));
  if (it == routes_.end()) it = routes_.find("*");
  if (it == routes_.end()) return false;
  *out = it->second;
  return true;
}

void TestStation::Serve(int fd) {
  const int wake = wakePipe_[0];
  std::string head = ReadRequestHead(fd, wake);
  if (head.empty()) {
    close(fd);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(head);
  }
  StationScript s;
  if (!FindScript(RequestPath(head), &s)) {
    SendAll(fd, wake, "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>not here</html>");
    shutdown(fd, SHUT_WR);
    close(fd);
    return;
  }
  if (s.neverAnswer) {
    HoldUntilClientCloses(fd, wake);
    close(fd);
    return;
  }
  if (!s.redirectTo.empty()) {
    SendAll(fd, wake, "HTTP/1.1 302 Found\r\nLocation: " + s.redirectTo + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    shutdown(fd, SHUT_WR);
    close(fd);
    return;
  }

  std::string top = s.statusLine + "\r\n";
  for (const auto& h : s.headers) top += h + "\r\n";
  if (s.endlessHeaders) {
    bool ok = SendAll(fd, wake, top);
    for (uint64_t i = 0; ok && !stopping_; ++i)
      ok = SendAll(fd, wake, "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'x') + "\r\n");
    close(fd);
    return;
  }
  top += "\r\n";
  if (!SendAll(fd, wake, top)) {
    close(fd);
    return;
  }

  enum class End { kClose, kReset, kStall };
  int64_t limit = std::numeric_limits<int64_t>::max();
  End atLimit = End::kClose;
  auto consider = [&](int64_t n, End what) {
    if (n >= 0 && n < limit) {
      limit = n;
      atLimit = what;
    }
  };
  consider(s.closeAfter, End::kClose);
  consider(s.resetAfter, End::kReset);
  consider(s.stallAfter, End::kStall);

  BodyStream stream(s);
  std::size_t defaultPiece = s.bytesPerSecond > 0 ? static_cast<std::size_t>(std::max(1, s.bytesPerSecond / 50)) : 16384;
  auto start = Clock::now();
  int64_t sent = 0;
  std::size_t piece = 0;
  End end = End::kClose;
  bool ok = true;
  while (ok && !stopping_) {
    if (sent >= limit) {
      end = atLimit;
      break;
    }
    std::size_t want = s.writeSizes.empty() ? defaultPiece : std::max<std::size_t>(s.writeSizes[piece++ % s.writeSizes.size()], 1);
    want = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(want), limit - sent));
    std::string bytes = stream.Next(want);
    if (bytes.empty()) break;  // a body sent once, done
    ok = SendAll(fd, wake, bytes);
    sent += static_cast<int64_t>(bytes.size());
    if (ok && s.writeDelayMs > 0) ok = Pause(wake, s.writeDelayMs);
    if (ok && s.bytesPerSecond > 0) {
      auto due = start + std::chrono::milliseconds(sent * 1000 / s.bytesPerSecond);
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
      ok = Pause(wake, static_cast<int>(wait));
    }
  }
  if (ok && !stopping_) {
    if (end == End::kStall) {
      HoldUntilClientCloses(fd, wake);
    } else if (end == End::kReset) {
      linger lin{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, sizeof lin);
    } else {
      shutdown(fd, SHUT_WR);
    }
  }
  close(fd);
}

}  // namespace teststation
