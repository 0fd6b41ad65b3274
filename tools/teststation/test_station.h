// A loopback HTTP/ICY stream server for tests: each connection gets a
// scripted response, so tests can produce what a real streaming server
// will not (an ICY status line, odd icy-metaint values, metadata split
// across reads, resets and stalls mid-stream, garbage, endless headers).
//
// Usage:
//   teststation::TestStation station;
//   teststation::StationScript s;
//   s.headers = {"content-type:audio/mpeg", "icy-metaint:100"};
//   s.body = someBytes; s.metaint = 100; s.titles = {{0, "StreamTitle='A';"}};
//   station.Route("/live", s);
//   uint16_t port = station.Start();          // 127.0.0.1, a free port
//   ... open station.Url("/live") ...
//   station.Stop();                            // also done by the destructor
//
// With EnableTls() before Start(), every connection first does a TLS
// handshake (OpenSSL) and then gets the same scripted behaviour, and Url()
// gives https URLs. MakeSelfSignedCert() makes a certificate to serve and
// to trust in the client.
//
// POSIX sockets or Winsock (station_socket.h); one accept thread and one thread per connection.
// Every wait also watches Stop(), so Stop() returns promptly (it closes
// every connection and joins every thread), whatever a script is doing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct ssl_ctx_st;  // OpenSSL's SSL_CTX, kept out of this header

namespace teststation {

// Writes a fresh self-signed certificate (PEM; EC P-256, valid from a
// minute ago for a day, CN and subjectAltName both `ip`) and its
// unencrypted private key (PEM). The certificate is its own CA, so a
// client trusts the server by taking `certPath` as its CA file. On
// failure returns false with the reason in *error.
bool MakeSelfSignedCert(const std::string& certPath, const std::string& keyPath, std::string* error,
                        const std::string& ip = "127.0.0.1");

struct StationScript {
  // Sent as is, followed by CR LF; anything goes ("garbage" too).
  std::string statusLine = "ICY 200 OK";
  // Header lines without CR LF, e.g. "icy-name:Test", "content-type:audio/mpeg".
  std::vector<std::string> headers;
  // After `headers`, keep sending filler header lines forever (until the
  // client gives up): a hostile server with an endless header block.
  bool endlessHeaders = false;

  // The audio bytes; with loopBody they repeat until the client closes,
  // otherwise the connection is closed after one pass.
  std::string body;
  bool loopBody = true;

  // When > 0, a metadata block follows every `metaint` audio bytes: a
  // length byte L and 16*L bytes. The station does not add an
  // icy-metaint header by itself; put it in `headers` (it may lie).
  int metaint = 0;
  // (audio byte offset, text): from that offset on, the text is the
  // current title. A block carries the text when it differs from the one
  // sent last (or every block with repeatTitles), else L = 0. The text is
  // NUL-padded to a multiple of 16.
  std::vector<std::pair<uint64_t, std::string>> titles;
  bool repeatTitles = false;
  // When non-empty, every metadata block is exactly this: L = ceil(size/16)
  // and the bytes, NUL-padded only up to 16*L (a multiple of 16 with no
  // NUL gives a block without terminator). Overrides `titles`.
  std::string rawMetaBlock;

  // Split the bytes after the header block into send() calls of these
  // sizes, cycled ({1} = byte by byte). Empty = as large as is handy.
  std::vector<std::size_t> writeSizes;
  int writeDelayMs = 0;    // pause after each send()
  int bytesPerSecond = 0;  // pace the bytes after the header block; 0 = no pacing

  // After this many bytes following the header block (audio and metadata
  // alike; -1 = never): close normally, reset (RST), or stop sending but
  // keep the socket open until the client closes it.
  int64_t closeAfter = -1;
  int64_t resetAfter = -1;
  int64_t stallAfter = -1;

  // Accept, read the request, never send anything.
  bool neverAnswer = false;
  // When non-empty: answer "HTTP/1.1 302 Found" with this Location and close.
  std::string redirectTo;
};

class TestStation {
 public:
  TestStation();
  ~TestStation();
  TestStation(const TestStation&) = delete;
  TestStation& operator=(const TestStation&) = delete;

  // Serve TLS with this certificate (chain) and key, both PEM files.
  // Call before Start(). False, with OpenSSL's reason in *error, when the
  // files do not load or do not match.
  bool EnableTls(const std::string& certPemPath, const std::string& keyPemPath, std::string* error);
  // TLS mode: accept the TCP connection and read what the client sends,
  // but never answer its hello, so the handshake never completes. The
  // connection stays open until the client closes it.
  void StallTlsHandshakes(bool stall) { stallHandshakes_ = stall; }
  bool Tls() const { return tls_ != nullptr; }

  // Listens on 127.0.0.1 at a free port and returns it (0 on failure).
  uint16_t Start();
  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" + path, "https://..." in TLS mode.
  std::string Url(const std::string& path) const;

  // The script for requests to `path` (matched with the query string
  // first, then without it); path "*" is the fallback. A request that
  // matches nothing gets "HTTP/1.0 404 Not Found". May be called while
  // running; a connection uses the script routed when it arrived. A client
  // that uses the station as its HTTP proxy sends the absolute URL, so
  // route "http://some.host/path" to play a proxy.
  void Route(const std::string& path, const StationScript& script);

  // Every request head received so far (request line and header lines,
  // CR LF as sent), in order of arrival.
  std::vector<std::string> Requests() const;
  // Connections accepted so far.
  int Connections() const;

  // Closes every socket and joins every thread. Safe to call twice.
  void Stop();

 private:
  void AcceptLoop();
  void Serve(std::intptr_t fd);
  bool FindScript(const std::string& path, StationScript* out) const;

  std::intptr_t listenFd_ = -1;        // net::Socket
  std::intptr_t wakePipe_[2] = {-1, -1};  // written on Stop(); every poll watches it
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::map<std::string, StationScript> routes_;
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  int connectionCount_ = 0;
  ssl_ctx_st* tls_ = nullptr;
  std::atomic<bool> stallHandshakes_{false};
};

}  // namespace teststation
