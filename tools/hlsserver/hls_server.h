// A loopback HTTP server for HTTP Live Streaming tests: it serves a folder
// (where `ffmpeg -f hls` or `-f segment` writes a live station's playlist
// and segments), files put in by the test, and a live station emulated from
// a finished set of segments (a window that slides on in real time, the
// media sequence counting up, the segments looping); any request may be
// answered by the test's own handler instead (a 404 segment, a stalled
// playlist, a hang).
//
// Usage:
//   hlsserver::HlsServer server(folder);
//   server.Put("/list.m3u8", "#EXTM3U\n...");         // a hand-made file
//   server.EmulateLive("/live.m3u8", segments, 1.0);  // a sliding window
//   uint16_t port = server.Start();                   // 127.0.0.1, a free port
//   ... open server.Url("/live.m3u8") ...
//   server.Stop();                                    // also the destructor's
//
// POSIX sockets; one accept thread and one thread per connection (each
// request is answered with "Connection: close"). Every wait also watches
// Stop(), so Stop() returns promptly, whatever a handler asked for.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hlsserver {

struct Reply {
  int status = 200;
  std::string contentType;  // empty: from the path's extension
  std::string body;
  std::vector<std::string> headers;  // more header lines ("Location: /x")
  int delayMs = 0;          // before the status line
  bool hang = false;        // read the request, answer nothing until the client goes
  // Send this many body bytes, then nothing more until the client goes.
  std::size_t stallAfter = static_cast<std::size_t>(-1);
  int bytesPerSecond = 0;   // pace the body; 0 = at once
};

class HlsServer {
 public:
  // `folder`: files under it are served by their path ("" = none).
  explicit HlsServer(std::string folder = "");
  ~HlsServer();
  HlsServer(const HlsServer&) = delete;
  HlsServer& operator=(const HlsServer&) = delete;

  // Called for every request path (query string included) before anything
  // else; return true with *reply filled to answer it.
  using Handler = std::function<bool(const std::string& path, Reply* reply)>;
  void SetHandler(Handler handler);

  // Serves `body` at `path` (replacing what was there).
  void Put(const std::string& path, std::string body, std::string contentType = "");

  // A live media playlist at `playlistPath` made of `segments` (their
  // bytes, each `seconds` long), played from `Start()` on in real time:
  // `window` segments at a time, the media sequence counting from 0, the
  // segment with sequence n being segments[n % size] at "<playlistPath
  // without .m3u8>_<n>.<ext>". `prefix` is put into each segment before its
  // bytes (an ID3 tag, say) when given: called with the sequence number.
  void EmulateLive(const std::string& playlistPath, std::vector<std::string> segments, double seconds,
                   std::string ext = "aac", int window = 6,
                   std::function<std::string(uint64_t sequence)> prefix = nullptr);

  uint16_t Start();
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const;
  // Every request path so far, in order of arrival.
  std::vector<std::string> Requests() const;
  // How many requests so far had a path starting with `prefix`.
  int CountRequests(const std::string& prefix) const;
  void Stop();

 private:
  struct Live {
    std::vector<std::string> segments;
    double seconds;
    std::string ext;
    int window;
    std::function<std::string(uint64_t)> prefix;
  };
  void AcceptLoop();
  void Serve(int fd);
  Reply Answer(const std::string& path);
  bool Wait(int fd, short events, int ms) const;
  bool SendAll(int fd, const char* data, std::size_t n) const;

  std::string folder_;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  Handler handler_;
  std::map<std::string, Reply> files_;
  std::map<std::string, Live> live_;
  std::chrono::steady_clock::time_point started_;
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  std::vector<int> openFds_;
};

// The bytes of a file, or "" when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace hlsserver
