/*
 * Answers HTTP requests on loopback: Start() opens the listening socket and a thread that accepts
 * clients, and each client gets a thread that reads one request, lets Answer() pick the reply,
 * sends it and closes. mutex_ guards what these threads share with the caller: handler, files,
 * live stations, request log and open connections. Waits poll a wake pipe as well; Stop() writes
 * one byte to it that nobody reads, so it stays visible to all threads. A server runs once, as
 * stopping_ is not reset.
 */
#include "hls_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace hlsserver {

namespace {

using Clock = std::chrono::steady_clock;

std::string TypeOf(const std::string& path) {
  // The query goes first, so "/a.ts?x=1" still counts as ".ts".
  const std::string p = path.substr(0, path.find('?'));
  auto ends = [&](const char* ext) {
    const std::size_t n = std::strlen(ext);
    return p.size() >= n && p.compare(p.size() - n, n, ext) == 0;
  };
  if (ends(".m3u8")) return "application/vnd.apple.mpegurl";
  if (ends(".aac")) return "audio/aac";
  if (ends(".mp3")) return "audio/mpeg";
  if (ends(".ts")) return "video/mp2t";
  if (ends(".mp4") || ends(".m4s")) return "video/mp4";
  if (ends(".key")) return "application/octet-stream";
  return "application/octet-stream";
}

std::string StatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace

// An empty file gives the same result as an unreadable one.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

HlsServer::HlsServer(std::string folder) : folder_(std::move(folder)) {}

HlsServer::~HlsServer() { Stop(); }

void HlsServer::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

// Answer() looks files up without the query string, so `path` must not contain a "?".
void HlsServer::Put(const std::string& path, std::string body, std::string contentType) {
  Reply r;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  std::lock_guard<std::mutex> lock(mutex_);
  files_[path] = std::move(r);
}

// The window is raised to at least 1 because Answer() subtracts 1 from it and converts the result
// to unsigned. `seconds` must be above zero, as Answer() divides by it.
void HlsServer::EmulateLive(const std::string& playlistPath, std::vector<std::string> segments, double seconds,
                            std::string ext, int window, std::function<std::string(uint64_t)> prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  live_[playlistPath] = Live{std::move(segments), seconds, std::move(ext), std::max(window, 1), std::move(prefix)};
}

// Returns 0 on failure; while the server is listening, another call just returns the same port.
// Binding to port 0 lets the kernel choose a free one, which getsockname() then reads back.
uint16_t HlsServer::Start() {
  if (listenFd_ >= 0) return port_;
  if (pipe(wakePipe_) != 0) return 0;
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return 0;
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 64) != 0) return 0;
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The live stations count their segments from this moment, so it is set before the first
    // client can be accepted.
    started_ = Clock::now();
  }
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return port_;
}

std::string HlsServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> HlsServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int HlsServer::CountRequests(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                        [&](const std::string& r) { return r.compare(0, prefix.size(), prefix) == 0; }));
}

void HlsServer::Stop() {
  // Only the first call does the work, so the destructor may follow an explicit Stop().
  if (stopping_.exchange(true)) return;
  if (wakePipe_[1] >= 0) {
    const char byte = 1;
    (void)!write(wakePipe_[1], &byte, 1);
  }
  // The accept thread ends first, so no connection can be added after the list is taken below.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : openFds_) shutdown(fd, SHUT_RDWR);
    // The threads are joined outside the lock, since Serve() takes mutex_ before it ends and would
    // otherwise deadlock with this call.
    threads.swap(connections_);
  }
  for (auto& t : threads) t.join();
  if (listenFd_ >= 0) close(listenFd_);
  for (int& fd : wakePipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  listenFd_ = -1;
}

// True only when `fd` has an event, which includes a hang-up or error that the caller's next
// recv() or send() will report. Timeout, poll failure and Stop() all give false, so callers check
// stopping_ to tell them apart.
bool HlsServer::Wait(int fd, short events, int ms) const {
  pollfd fds[2] = {{fd, events, 0}, {wakePipe_[0], POLLIN, 0}};
  const int n = poll(fds, 2, ms);
  if (n <= 0) return false;
  if (fds[1].revents) return false;
  return fds[0].revents != 0;
}

bool HlsServer::SendAll(int fd, const char* data, std::size_t n) const {
  while (n > 0) {
    if (stopping_) return false;
    if (!Wait(fd, POLLOUT, 1000)) {
      if (stopping_) return false;
      continue;
    }
    // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE and by default
    // end the process.
    const ssize_t sent = send(fd, data, n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

void HlsServer::AcceptLoop() {
  while (!stopping_) {
    if (!Wait(listenFd_, POLLIN, 1000)) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      close(fd);
      break;
    }
    openFds_.push_back(fd);
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

// The first match wins: handler, put files, live stations, folder, then 404. The handler is copied
// and called without the lock, so it may itself call Put() or Requests().
Reply HlsServer::Answer(const std::string& path) {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler = handler_;
  }
  Reply reply;
  if (handler && handler(path, &reply)) return reply;
  const std::string bare = path.substr(0, path.find('?'));
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = files_.find(bare); it != files_.end()) return it->second;
  const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
  for (const auto& [playlist, live] : live_) {
    const std::string base = playlist.substr(0, playlist.rfind('.'));
    // The first window is complete at once, then slides by one segment every live.seconds. With a
    // window of 6 and 2-second segments, 5 seconds after the start latest is 5 + 2 = 7 and first
    // is 2.
    const auto latest = static_cast<uint64_t>(live.window - 1) + static_cast<uint64_t>(elapsed / live.seconds);
    if (bare == playlist) {
      const uint64_t first = latest + 1 - static_cast<uint64_t>(live.window);
      std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" +
                         std::to_string(static_cast<int>(std::ceil(live.seconds))) +
                         "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
      // Segment names are relative to the playlist: "/a/live.m3u8" lists "live_7.aac", which a
      // client requests as "/a/live_7.aac" and the branch below recognizes.
      const std::string name = base.substr(base.rfind('/') + 1);
      for (uint64_t n = first; n <= latest; ++n) {
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.6f", live.seconds);
        text += "#EXTINF:" + std::string(duration) + ",\n" + name + "_" + std::to_string(n) + "." + live.ext + "\n";
      }
      reply.body = std::move(text);
      reply.contentType = "application/vnd.apple.mpegurl";
      return reply;
    }
    const std::string start = base + "_";
    if (bare.compare(0, start.size(), start) == 0 && !live.segments.empty()) {
      const std::string number = bare.substr(start.size(), bare.rfind('.') - start.size());
      char* end = nullptr;
      const unsigned long long n = std::strtoull(number.c_str(), &end, 10);
      // Segments that have left the window are still served, and so is the one after the latest;
      // anything further ahead is a 404.
      if (end == number.c_str() || *end != '\0' || n > latest + 1) {
        reply.status = 404;
        return reply;
      }
      if (live.prefix) reply.body = live.prefix(n);
      reply.body += live.segments[n % live.segments.size()];
      return reply;
    }
  }
  // Any ".." rules out the folder, even inside a plain name such as "a..b.ts".
  if (!folder_.empty() && bare.find("..") == std::string::npos) {
    std::ifstream in(folder_ + bare, std::ios::binary);
    if (in) {
      std::ostringstream out;
      out << in.rdbuf();
      reply.body = out.str();
      return reply;
    }
  }
  reply.status = 404;
  reply.body = "not found";
  return reply;
}

void HlsServer::Serve(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    // A timeout only repeats the wait, so a silent client keeps its thread until it leaves or
    // Stop() is called.
    if (!Wait(fd, POLLIN, 1000)) {
      if (stopping_) break;
      continue;
    }
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  std::string path;
  std::string range;
  if (head.find("\r\n\r\n") != std::string::npos) {
    const std::size_t sp1 = head.find(' ');
    const std::size_t sp2 = head.find(' ', sp1 + 1);
    if (sp1 != std::string::npos && sp2 != std::string::npos) path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::size_t r = head.find("\r\nRange: bytes=");
    // 15 is the length of "\r\nRange: bytes=", which is matched with exactly this spelling and
    // case.
    if (r != std::string::npos) range = head.substr(r + 15, head.find("\r\n", r + 15) - r - 15);
  }
  if (!path.empty()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(path);
    }
    Reply reply = Answer(path);
    bool alive = true;
    if (reply.delayMs > 0) {
      pollfd w{wakePipe_[0], POLLIN, 0};
      // The poll serves as a sleep: 0 means the delay has passed in full, anything else drops the
      // reply.
      alive = poll(&w, 1, reply.delayMs) == 0;
    }
    if (alive && reply.hang) {
      // Until the client gives up (or Stop).
      while (!stopping_) {
        // Further bytes from the client are discarded; only a close or an error ends the wait.
        if (Wait(fd, POLLIN, 1000) && recv(fd, buf, sizeof buf, 0) <= 0) break;
      }
      alive = false;
    }
    if (alive && !range.empty() && reply.status == 200) {
      const std::size_t dash = range.find('-');
      const std::size_t from = std::strtoull(range.c_str(), nullptr, 10);
      std::size_t to = dash == std::string::npos ? reply.body.size() - 1
                                                : std::strtoull(range.c_str() + dash + 1, nullptr, 10);
      if (from < reply.body.size()) {
        // Both ends are inclusive: "200-299" of a 1000-byte body gives 299 - 200 + 1 = 100 bytes.
        to = std::min(to, reply.body.size() - 1);
        reply.body = reply.body.substr(from, to - from + 1);
        reply.status = 206;
      }
    }
    if (alive) {
      const std::string type = reply.contentType.empty() ? TypeOf(path) : reply.contentType;
      // Content-Length covers the whole body even when stallAfter holds part of it back, so the
      // client keeps waiting for the rest.
      std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + StatusText(reply.status) +
                             "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                             "\r\nConnection: close\r\n";
      for (const std::string& line : reply.headers) response += line + "\r\n";
      response += "\r\n";
      alive = SendAll(fd, response.data(), response.size());
      std::size_t sent = 0;
      const std::size_t total = std::min(reply.body.size(), reply.stallAfter);
      const auto began = Clock::now();
      while (alive && sent < total) {
        std::size_t chunk = std::min<std::size_t>(total - sent, 16384);
        if (reply.bytesPerSecond > 0) {
          // Each chunk is a twentieth of a second's worth, at least one byte so that rates below
          // 20 still advance. At 16000 bytes per second that is 800 bytes every 50 ms; due times
          // count from `began`, so delays don't add up.
          chunk = std::min<std::size_t>(chunk, static_cast<std::size_t>(std::max(reply.bytesPerSecond / 20, 1)));
          const auto due = began + std::chrono::milliseconds(static_cast<long long>(sent) * 1000 / reply.bytesPerSecond);
          const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
          if (wait > 0) {
            pollfd w{wakePipe_[0], POLLIN, 0};
            if (poll(&w, 1, static_cast<int>(wait)) != 0) break;
          }
        }
        alive = SendAll(fd, reply.body.data() + sent, chunk);
        sent += chunk;
      }
      // With the default stallAfter, total is the full size and this is skipped.
      if (alive && total < reply.body.size()) {
        while (!stopping_) {
          if (Wait(fd, POLLIN, 1000) && recv(fd, buf, sizeof buf, 0) <= 0) break;
        }
      }
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The descriptor leaves openFds_ and is closed under one lock, so Stop() cannot shut down a
  // number the system has already given to something else.
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

}  // namespace hlsserver
