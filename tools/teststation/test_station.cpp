/*
 * Serves scripted HTTP or ICY responses on a loopback socket, in plain text or over TLS.
 * AcceptLoop() starts a thread running Serve() for each accepted connection; Serve() reads the
 * request head, picks a script by path and sends what it dictates, pulling body bytes from a
 * BodyStream and pushing them through a Link. The routes, request log, connection count and thread
 * list are shared under mutex_. Stop() sets stopping_ and wakes the wake pair that blocked waits
 * watch, then joins the threads before closing the listener and the pair. TLS has to be set up
 * before Start(), because connection threads read tls_ without a lock.
 */
#include "test_station.h"

#include "station_socket.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <limits>
#include <memory>

namespace teststation {

namespace {

// Tested before each read, so a head may grow past this by less than one read buffer before it is
// refused.
constexpr std::size_t kMaxRequestHead = 64 * 1024;
// Used separately for the TLS handshake, the wait for the request head and the sending of
// close_notify, so each step gets its own ten seconds.
constexpr int kRequestTimeoutMs = 10000;

using Clock = std::chrono::steady_clock;

// What a connection waits for; every wait also ends on Stop().
using net::Ready;
using net::Socket;
using net::Wait;

// Sleeps, unless Stop() comes first; false then.
bool Pause(Socket wakeFd, int ms) {
  // With no socket to watch, only the timeout or the wake can end the wait. A zero or negative
  // time returns true without looking at the wake, which suits a caller that is already behind
  // schedule.
  return ms <= 0 || Wait(net::kNoSocket, 0, wakeFd, ms) == Ready::kTimeout;
}

// Clamped at 0 because a negative timeout, written -1 in this code, stands for a wait without a
// limit. A remainder under one millisecond also becomes 0, which callers treat as expired.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// OpenSSL's queued reasons, for a message; clears the queue.
std::string OpenSslError() {
  std::string out;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out.empty() ? "unknown error" : out;
}

// One connection's byte channel: the socket, with TLS on top once
// Handshake() has succeeded. Owns and closes the socket.
class Link {
 public:
  Link(Socket fd, Socket wakeFd) : fd_(fd), wake_(wakeFd) {}
  ~Link() {
    if (ssl_) SSL_free(ssl_);
    net::Close(fd_);
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Repeats SSL_accept until it succeeds, fails or uses up one deadline shared by all rounds. From
  // here on a non-null ssl_ routes Send() and Recv() through TLS; after a failure the destructor
  // frees it.
  bool Handshake(SSL_CTX* ctx, int timeoutMs) {
    ssl_ = SSL_new(ctx);
    if (!ssl_ || SSL_set_fd(ssl_, static_cast<int>(fd_)) != 1) return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      // SSL_get_error also looks at this thread's error queue, so an old entry left there could
      // turn a plain "try again" into a fatal error. The same clearing precedes the other SSL
      // calls whose result is examined.
      ERR_clear_error();
      int r = SSL_accept(ssl_);
      if (r == 1) return true;
      int left = MsLeft(deadline);
      if (left == 0 || !Retry(r, left)) return false;
    }
  }

  // Returns true only when all n bytes were handed over. There is no time limit: a client that
  // stops reading blocks this until the socket becomes writable, fails, or Stop() wakes the wait.
  bool Send(const char* data, std::size_t n) {
    while (n > 0) {
      if (ssl_) {
        ERR_clear_error();
        // SSL_write takes an int length, so a large buffer goes out in pieces of at most 1 MiB.
        // After a retryable result, data and n are unchanged and the same bytes are offered again,
        // as OpenSSL requires.
        int r = SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(n, 1 << 20)));
        if (r > 0) {
          data += r;
          n -= static_cast<std::size_t>(r);
        } else if (!Retry(r, -1)) {
          return false;
        }
        continue;
      }
      long sent = net::Send(fd_, data, n);
      if (sent > 0) {
        data += sent;
        n -= static_cast<std::size_t>(sent);
        continue;
      }
      if (sent == 0) {  // would block
        if (Wait(fd_, net::kWritable, wake_, -1) != Ready::kFd) return false;
        continue;
      }
      return false;
    }
    return true;
  }
  bool Send(const std::string& s) { return Send(s.data(), s.size()); }

  // Bytes read (> 0), or 0: closed, failed, timed out or stopped.
  long Recv(char* buf, std::size_t n, int timeoutMs) {
    for (;;) {
      // TLS reads before it waits, the reverse of the plain path: OpenSSL may already hold
      // decrypted bytes, and a wait on the socket would not notice them.
      if (ssl_) {
        ERR_clear_error();
        int r = SSL_read(ssl_, buf, static_cast<int>(std::min<std::size_t>(n, INT_MAX)));
        if (r > 0) return r;
        if (!Retry(r, timeoutMs)) return 0;
        continue;
      }
      if (Wait(fd_, net::kReadable, wake_, timeoutMs) != Ready::kFd) return 0;
      bool closed = false;
      long r = net::Recv(fd_, buf, n, &closed);
      if (r > 0) return r;
      if (r == 0 && !closed) continue;  // would block
      return 0;
    }
  }

  // An orderly end: TLS close_notify (the client's is not awaited), then FIN.
  void Finish() {
    if (ssl_) {
      auto deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
      for (;;) {
        ERR_clear_error();
        int r = SSL_shutdown(ssl_);
        int left = MsLeft(deadline);
        // A result of 0 means close_notify went out but the peer's has not come, which is enough
        // here. Only a full send buffer leads to another round.
        if (r >= 0 || left == 0 || SSL_get_error(ssl_, r) != SSL_ERROR_WANT_WRITE ||
            Wait(fd_, net::kWritable, wake_, left) != Ready::kFd)
          break;
      }
    }
    net::ShutdownWrite(fd_);
  }

  // Makes the close send RST; in TLS mode without close_notify.
  void ResetOnClose() {
    net::ResetOnClose(fd_);
  }

 private:
  // After an SSL call returned `ret`: waits for the socket as OpenSSL asks.
  // True when the call should be tried again.
  bool Retry(int ret, int timeoutMs) {
    switch (SSL_get_error(ssl_, ret)) {
      case SSL_ERROR_WANT_READ:
        return Wait(fd_, net::kReadable, wake_, timeoutMs) == Ready::kFd;
      case SSL_ERROR_WANT_WRITE:
        return Wait(fd_, net::kWritable, wake_, timeoutMs) == Ready::kFd;
      default:
        return false;
    }
  }

  const Socket fd_;
  const Socket wake_;
  SSL* ssl_ = nullptr;
};

// Keeps a connection open without sending, until the client closes it.
void HoldUntilClientCloses(Link& link) {
  char buf[4096];
  while (link.Recv(buf, sizeof buf, -1) > 0) {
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
      // Checked before the end of the body, so a body that ends exactly on a metadata boundary
      // still gets its last block. With metaint 100 and a 100-byte body sent once, the output is
      // 100 audio bytes, one block, then the end.
      if (s_.metaint > 0 && sinceMeta_ == static_cast<std::size_t>(s_.metaint)) {
        out += MetaBlock();
        sinceMeta_ = 0;
        continue;
      }
      if (bodyPos_ == s_.body.size()) {
        // The test for an empty body keeps a looping script without audio from spinning here
        // forever.
        if (!s_.loopBody || s_.body.empty()) break;
        bodyPos_ = 0;
      }
      std::size_t n = std::min(want - out.size(), s_.body.size() - bodyPos_);
      // Stops the copy at the next metadata boundary. With metaint 100 and 70 bytes since the last
      // block, at most 30 are taken.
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
    // Rounds up to units of 16, capped because the length must fit in one byte. A 17-byte text
    // gives length 2 and a block of 33 bytes, the last 15 of them NUL; text beyond 255 * 16 = 4080
    // bytes is cut off.
    std::size_t len = std::min<std::size_t>((text.size() + 15) / 16, 255);
    std::string block(1, static_cast<char>(len));
    block += text.substr(0, len * 16);
    block.resize(1 + len * 16, '\0');
    return block;
  }

  // The last entry in list order whose offset has been reached wins, so titles should be listed by
  // rising offset. With metaint 100 and titles A at 0 and B at 150, the block after 100 bytes
  // carries A, the one after 200 carries B, and the one after 300 is a single zero byte unless
  // repeatTitles is set.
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

  // Held by reference, so the script must outlive the stream.
  const StationScript& s_;
  std::size_t bodyPos_ = 0;
  std::size_t sinceMeta_ = 0;
  // Counts audio only and does not go back to 0 when the body loops, so title offsets run on
  // across passes: with a 50-byte body, offset 150 is the start of the fourth pass.
  uint64_t audioPos_ = 0;
  bool sentAny_ = false;
  std::string lastSent_;
};

// Reads the request head (up to the empty line); empty on failure.
std::string ReadRequestHead(Link& link) {
  std::string head;
  auto deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  char buf[2048];
  // The head may arrive in several pieces, so the whole buffer is searched again after each read;
  // this also finds a terminator split between two reads.
  while (head.find("\r\n\r\n") == std::string::npos) {
    int left = MsLeft(deadline);
    if (left == 0 || head.size() > kMaxRequestHead) return {};
    long r = link.Recv(buf, sizeof buf, left);
    if (r == 0) return {};
    head.append(buf, static_cast<std::size_t>(r));
  }
  return head;
}

// Takes what lies between the first two spaces: "GET /live?x=1 HTTP/1.1" gives "/live?x=1".
// Without two spaces the result is empty, which can still match the "*" route.
std::string RequestPath(const std::string& head) {
  std::size_t a = head.find(' ');
  if (a == std::string::npos) return {};
  std::size_t b = head.find(' ', a + 1);
  if (b == std::string::npos) return {};
  return head.substr(a + 1, b - a - 1);
}

}  // namespace

TestStation::TestStation() = default;

TestStation::~TestStation() {
  // Connection threads use tls_, so they have to be joined before it is freed.
  Stop();
  SSL_CTX_free(tls_);
}

bool TestStation::EnableTls(const std::string& certPemPath, const std::string& keyPemPath, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  if (listenFd_ >= 0) return fail("EnableTls after Start");
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) return fail("SSL_CTX_new: " + OpenSslError());
  // Writes may stop short and resume from a moved buffer: Link::Send
  // retries from wherever the last record ended.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_use_certificate_chain_file(ctx, certPemPath.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, keyPemPath.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    // Read before the cleanup, so the message holds the reasons queued by the failed load.
    std::string why = OpenSslError();
    SSL_CTX_free(ctx);
    return fail(certPemPath + ", " + keyPemPath + ": " + why);
  }
  // The former context is replaced only after the new files have loaded and matched, so a failed
  // call leaves the earlier setup in force.
  SSL_CTX_free(tls_);
  tls_ = ctx;
  return true;
}

bool MakeSelfSignedCert(const std::string& certPath, const std::string& keyPath, std::string* error,
                        const std::string& ip) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + OpenSslError();
    return false;
  };
  ERR_clear_error();
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key) return fail("key");
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!cert) return fail("certificate");
  X509_NAME* name = X509_get_subject_name(cert.get());
  // The mask keeps the serial number non-negative and within 31 bits. Using the subject name as
  // issuer too is what makes the certificate self-issued. The public key must be set here, before
  // the "hash" extension below is computed from it.
  bool ok = X509_set_version(cert.get(), X509_VERSION_3) == 1 &&
            ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), Clock::now().time_since_epoch().count() & 0x7FFFFFFF) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600) != nullptr &&
            X509_set_pubkey(cert.get(), key.get()) == 1 &&
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(ip.c_str()), -1, -1, 0) == 1 &&
            X509_set_issuer_name(cert.get(), name) == 1;
  if (!ok) return fail("certificate fields");
  X509V3_CTX v3;
  X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
  const std::pair<int, std::string> extensions[] = {
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_subject_key_identifier, "hash"},
      {NID_subject_alt_name, "IP:" + ip},
  };
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &v3, nid, value.c_str());
    ok = ext != nullptr && X509_add_ext(cert.get(), ext, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed whether or not it was added; freeing null
    // does nothing.
    X509_EXTENSION_free(ext);
    if (!ok) return fail("extension " + value);
  }
  // Signing comes last because the signature covers the fields and extensions set above.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return fail("signing");

  auto write = [&](const std::string& path, auto&& pem) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool written = pem(f);
    // The file is closed even when the PEM write failed, and the close counts too: buffered data
    // may only reach the disk then, so a full disk can first show up here.
    return std::fclose(f) == 0 && written;
  };
  if (!write(keyPath, [&](std::FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1; }))
    return fail("writing " + keyPath);
  if (!write(certPath, [&](std::FILE* f) { return PEM_write_X509(f, cert.get()) == 1; })) return fail("writing " + certPath);
  return true;
}

// A second call while running just returns the current port. The wake pair is made first because
// the accept thread waits on it from its first moment, and it is closed again if listening fails.
uint16_t TestStation::Start() {
  if (listenFd_ >= 0) return port_;
  if (!net::MakeWakePair(wakePipe_)) return 0;
  listenFd_ = net::ListenLoopback(&port_);
  if (listenFd_ < 0) {
    net::Close(wakePipe_[0]);
    net::Close(wakePipe_[1]);
    wakePipe_[0] = wakePipe_[1] = -1;
    return 0;
  }
  // Cleared before the thread starts, so that a station can be started again after Stop().
  stopping_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return port_;
}

std::string TestStation::Url(const std::string& path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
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
  // Set before the wake. A connection whose sends never block does not look at the wake pair, and
  // this flag is what ends its loop.
  stopping_ = true;
  // Never read: the pipe stays readable, so every later poll sees it too.
  net::Wake(wakePipe_[1]);
  // Joined before the list is taken, so no connection thread can be added afterwards.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moved out under the lock but joined outside it: Serve() takes mutex_ itself, and joining
    // while holding it could deadlock.
    threads.swap(connections_);
  }
  for (auto& t : threads) t.join();
  // Closed only now that no thread is left to wait on these descriptors.
  net::Close(listenFd_);
  net::Close(wakePipe_[0]);
  net::Close(wakePipe_[1]);
  listenFd_ = -1;
  wakePipe_[0] = wakePipe_[1] = -1;
}

void TestStation::AcceptLoop() {
  while (Wait(listenFd_, net::kReadable, wakePipe_[0], -1) == Ready::kFd) {
    Socket fd = net::Accept(listenFd_);
    if (fd == net::kNoSocket) continue;
    // Held across the count and the thread's creation, so the two agree for Connections(). A
    // finished thread stays in the list until Stop() joins it.
    std::lock_guard<std::mutex> lock(mutex_);
    ++connectionCount_;
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

bool TestStation::FindScript(const std::string& path, StationScript* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = routes_.find(path);
  // For "/live?x=1" the full text is tried first, then "/live", then "*". Without a '?' the same
  // key is simply looked up twice.
  if (it == routes_.end()) it = routes_.find(path.substr(0, path.find('?')));
  if (it == routes_.end()) it = routes_.find("*");
  if (it == routes_.end()) return false;
  *out = it->second;
  return true;
}

void TestStation::Serve(std::intptr_t fd) {
  net::IgnoreBrokenPipeOnThisThread();

  // Takes over fd, so each return below closes the connection through the destructor.
  Link link(fd, wakePipe_[0]);
  if (tls_ != nullptr) {
    // The link has no TLS object yet, so the client's hello is read as raw bytes and dropped.
    if (stallHandshakes_) {
      HoldUntilClientCloses(link);
      return;
    }
    if (!link.Handshake(tls_, kRequestTimeoutMs)) return;
  }
  std::string head = ReadRequestHead(link);
  if (head.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the route lookup, so requests answered with 404 are logged as well.
    requests_.push_back(head);
  }
  // A private copy, so a later Route() for the same path cannot change a response already under
  // way.
  StationScript s;
  if (!FindScript(RequestPath(head), &s)) {
    if (link.Send("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>not here</html>")) link.Finish();
    return;
  }
  // The special answers are tested in a fixed order: neverAnswer comes before redirectTo, and both
  // before endlessHeaders.
  if (s.neverAnswer) {
    HoldUntilClientCloses(link);
    return;
  }
  if (!s.redirectTo.empty()) {
    if (link.Send("HTTP/1.1 302 Found\r\nLocation: " + s.redirectTo +
                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"))
      link.Finish();
    return;
  }

  std::string top = s.statusLine + "\r\n";
  for (const auto& h : s.headers) top += h + "\r\n";
  // The empty line that would end the header block is never sent in this mode. The loop runs until
  // a send fails or the station stops.
  if (s.endlessHeaders) {
    bool ok = link.Send(top);
    for (uint64_t i = 0; ok && !stopping_; ++i)
      ok = link.Send("X-Filler-" + std::to_string(i) + ": " + std::string(100, 'x') + "\r\n");
    return;
  }
  top += "\r\n";
  if (!link.Send(top)) return;

  enum class End { kClose, kReset, kStall };
  int64_t limit = std::numeric_limits<int64_t>::max();
  End atLimit = End::kClose;
  // Keeps the smallest limit that is not negative. With resetAfter 5000 and stallAfter 3000 the
  // stream stalls at 3000. On a tie the one considered first stays, so close beats reset and reset
  // beats stall. A limit of 0 ends the response before any body byte.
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
  // Paced output goes in about 50 pieces a second: 16000 bytes per second gives 320 bytes each.
  // Rates below 50 still send one byte at a time.
  std::size_t defaultPiece = s.bytesPerSecond > 0 ? static_cast<std::size_t>(std::max(1, s.bytesPerSecond / 50)) : 16384;
  auto start = Clock::now();
  const Socket wake = wakePipe_[0];
  int64_t sent = 0;
  std::size_t piece = 0;
  End end = End::kClose;
  bool ok = true;
  while (ok && !stopping_) {
    if (sent >= limit) {
      end = atLimit;
      break;
    }
    // A size of 0 is raised to 1, because an empty result from Next() is taken below as the end of
    // the body.
    std::size_t want = s.writeSizes.empty() ? defaultPiece : std::max<std::size_t>(s.writeSizes[piece++ % s.writeSizes.size()], 1);
    want = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(want), limit - sent));
    std::string bytes = stream.Next(want);
    if (bytes.empty()) break;  // a body sent once, done
    ok = link.Send(bytes);
    sent += static_cast<int64_t>(bytes.size());
    if (ok && s.writeDelayMs > 0) ok = Pause(wake, s.writeDelayMs);
    if (ok && s.bytesPerSecond > 0) {
      // The due time comes from the total sent since the start, so delays do not add up: at 16000
      // bytes per second, 32000 bytes are due at 2000 ms. When sending is late the wait is
      // negative and Pause() returns at once.
      auto due = start + std::chrono::milliseconds(sent * 1000 / s.bytesPerSecond);
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
      ok = Pause(wake, static_cast<int>(wait));
    }
  }
  // After a failed send or a stop there is no orderly ending; the link's destructor just closes
  // the socket. A body that ran out by itself leaves end at kClose and finishes normally.
  if (ok && !stopping_) {
    if (end == End::kStall) {
      HoldUntilClientCloses(link);
    } else if (end == End::kReset) {
      link.ResetOnClose();
    } else {
      link.Finish();
    }
  }
}

}  // namespace teststation
