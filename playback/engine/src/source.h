// The network side of one stream, as the rest of the engine sees it: a byte
// ring filled by the network thread and drained by the decoder, the
// response's header lines, and the latest metadata text.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cancel.h"

namespace engine {

// Single-producer single-consumer byte ring with blocking ends.
// Totals count every byte ever written/read (the file positions).
// `headroom` more bytes are held beyond the capacity once OpenHeadroom()
// is called; the capacity stays what fill levels are measured against.
class ByteRing {
 public:
  explicit ByteRing(std::size_t capacity, std::size_t headroom = 0);

  std::size_t Capacity() const { return capacity_; }
  // Lets writes go on into the headroom.
  void OpenHeadroom();
  uint64_t TotalWritten() const;
  uint64_t TotalRead() const;
  std::size_t Available() const;  // bytes waiting to be read

  // Writes all of `n` bytes, waiting while full; returns false when the
  // ring was closed or `cancel` fired before everything was written. The
  // wait sleeps until a read, Close(), Wake() or `cancel`'s deadline.
  bool Write(const uint8_t* data, std::size_t n, const CancelToken& cancel);
  // Reads up to `n` bytes, waiting up to `timeoutMs` while empty, and no
  // longer than until `cancel` (when given) has fired and Wake() is called.
  // Returns the bytes read (0 on time-out or cancel); -1 once closed and drained.
  long Read(uint8_t* data, std::size_t n, int timeoutMs, const CancelToken* cancel = nullptr);
  // No more writes: readers drain what is left, then see the end.
  void Close();
  bool Closed() const;
  // Makes both ends look at their cancel tokens again (a token's wake hook).
  void Wake();

 private:
  const std::size_t capacity_;
  const std::size_t storage_;  // capacity and headroom
  std::vector<uint8_t> data_;
  mutable std::mutex mutex_;
  std::size_t limit_;  // what a write may fill up to
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::size_t head_ = 0;  // next byte to read
  std::size_t size_ = 0;
  uint64_t written_ = 0;
  uint64_t read_ = 0;
  bool closed_ = false;
};

// An HLS playlist met while opening: what the HLS side starts from.
struct HlsStart {
  bool found = false;
  std::string body;                  // the whole playlist
  std::string url;                   // where it came from, after redirects
  std::vector<std::string> headers;  // its response's header lines
};

struct SourceConfig {
  std::string url;
  std::string proxy;            // empty: the system's proxy settings
  std::string caFile;           // PEM CA bundle for HTTPS; empty: the system's CA store
  bool resolvePlaylists = false;
  // The whole open (every request of a playlist chain) must be done by
  // `deadline`; left at its default, by connectTimeoutMs from Open().
  int connectTimeoutMs = 10000;
  CancelToken::Clock::time_point deadline{};
  int stallTimeoutMs = 15000;    // no byte for this long ends the download
  int bufferMs = 5000;           // ring capacity at the stream's bit rate
  // Taken beyond the capacity once the stream plays (ByteRing::OpenHeadroom):
  // a server's burst larger than the buffer then waits in the ring rather
  // than in the socket, where it would hold back the titles behind it.
  int headroomMs = 2000;
  int maxRedirects = 8;
  // Optional; the same as SetMetaCallback/SetDataCallback, but in place
  // before the first byte arrives, so nothing is missed. Network thread.
  std::function<void(const std::string& meta)> onMeta;
  std::function<void(const uint8_t* data, std::size_t n)> onData;
  // The accepted stream's download ended (after its last onData); network
  // thread, once. Not called for a playlist's request or a failed open.
  std::function<void()> onEnd;
  // When set, an HLS playlist (reached directly, through a redirect or as a
  // .pls/.m3u entry) ends the open with ENGINE_ERROR_HLS and is handed out
  // here, for the HLS side to play; when null it fails as before.
  HlsStart* hls = nullptr;
};

// What the network side knows about the final response.
struct ResponseInfo {
  bool icyStatus = false;             // "ICY 200 OK" rather than HTTP/1.x
  std::vector<std::string> headers;   // header lines, without status line and CR LF
  std::string contentType;            // lower-cased, parameters dropped
  std::string finalUrl;
};

// What the decoder and the stream read, whichever way the bytes come.
class Source {
 public:
  virtual ~Source() = default;
  virtual const ResponseInfo& Response() const = 0;
  virtual ByteRing& Ring() = 0;
  // True once the download has ended (server closed, reset, stall, cancel).
  virtual bool Ended() const = 0;
};

// One HTTP/HTTPS stream download on a thread of its own.
class HttpSource : public Source {
 public:
  // Metadata text changed; runs on the network thread.
  using MetaCallback = std::function<void(const std::string& meta)>;
  // Raw audio bytes as received (metadata removed); runs on the network thread.
  using DataCallback = std::function<void(const uint8_t* data, std::size_t n)>;

  // Blocks until the final response's headers are in and accepted
  // (status 200, not text, playlists resolved when asked), or fails.
  // On failure returns null and sets *error to an ENGINE_ERROR_ code and
  // *detail (when given) to why: curl's text, or the server's answer.
  // The download goes on in the background into Ring() from then on.
  // The network thread's stop is a child of `cancel`: while opening under
  // the open's deadline as well, afterwards under `cancel` alone.
  static std::unique_ptr<HttpSource> Open(const SourceConfig& config,
                                          std::shared_ptr<CancelToken> cancel,
                                          int* error, std::string* detail = nullptr);
  ~HttpSource() override;  // aborts the transfer and joins the thread

  const ResponseInfo& Response() const override;
  ByteRing& Ring() override;
  std::string MetaText() const;  // latest metadata text, empty until the first
  void SetMetaCallback(MetaCallback cb);
  void SetDataCallback(DataCallback cb);
  bool Ended() const override;

  struct Impl;

 private:
  explicit HttpSource(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
