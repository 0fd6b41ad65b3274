#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "audio_engine.h"
#include "curl_shared.h"
#include "hls_playlist.h"
#include "icy.h"
#include "platform.h"
#include "playlist.h"
#include "response_head.h"
#include "source.h"

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;

// Enough of the body to tell a playlist or a page from audio.
constexpr std::size_t kSniffBytes = 512;
// The network thread's longest sleep in curl while nothing arrives; a
// cancel wakes it at once, and it wakes for the open's deadline and the
// stall time-out on time.
constexpr int kMaxPollMs = 1000;
// Open() re-checks the cancel token this often while it waits.
constexpr auto kOpenPoll = std::chrono::milliseconds(20);

// curl_global_init is not thread-safe; run it once before any handle.
void GlobalInit() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}


// Why a token stopped an open, in words.
std::string ReasonText(int reason) {
  return reason == ENGINE_ERROR_TIMEOUT ? "the open's time-out passed" : "the open was cancelled";
}

}  // namespace

struct HttpSource::Impl {
  enum class Phase { kConnecting, kAccepted, kPlaylist, kFailed };

  // `open`: the open's token (its deadline); `owner`: the stop's parent
  // once the response is accepted.
  Impl(const SourceConfig& c, std::shared_ptr<CancelToken> open, std::shared_ptr<CancelToken> stopOwner)
      : config(c),
        owner(std::move(stopOwner)),
        stop(std::make_shared<CancelToken>(std::move(open))),
        onMeta(c.onMeta),
        onData(c.onData) {}

  ~Impl() {
    stop->Cancel();
    {
      // The network thread may be creating the ring right now (see Accept).
      std::lock_guard<std::mutex> lock(mutex);
      if (ring) ring->Close();  // unblocks a write into a full ring
    }
    if (multi) curl_multi_wakeup(multi);
    if (thread.joinable()) thread.join();
    stop->SetWake(nullptr);
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(requestHeaders);
    curl_slist_free_all(aliases);
  }

  bool Setup(int* error);
  void Run();
  bool ShouldAbort();
  int PollMs() const;
  size_t OnHeader(const char* data, size_t n);
  size_t OnBody(const uint8_t* data, size_t n);
  void Decide(bool atEnd);
  void Accept();
  bool Deliver(const uint8_t* data, size_t n);
  void Fail(int error, std::string text);
  void SetPhase(Phase p);

  const SourceConfig config;
  const std::shared_ptr<CancelToken> owner;
  // The network thread's: every wait of the transfer checks it alone.
  const std::shared_ptr<CancelToken> stop;

  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* requestHeaders = nullptr;
  curl_slist* aliases = nullptr;
  std::thread thread;
  char curlError[CURL_ERROR_SIZE] = {};

  // Open() waits on these; the network thread alone writes the phase.
  std::mutex mutex;
  std::condition_variable cv;
  Phase phase = Phase::kConnecting;
  int error = ENGINE_OK;
  std::string errorText;  // why, in curl's or our words

  // Network thread only, until published by the phase change.
  ResponseHead responseHead;
  bool finalSeen = false;  // the final 200 response's headers are complete
  bool decided = false;
  bool collectingPlaylist = false;
  PlaylistKind playlistKind = PlaylistKind::kNone;
  std::string body;  // the body start while undecided, or the whole playlist
  int abortReason = ENGINE_OK;
  Clock::time_point lastByte = Clock::now();
  std::optional<IcyStripper> stripper;

  // Set before kAccepted, read-only afterwards.
  ResponseInfo response;
  std::unique_ptr<ByteRing> ring;

  std::atomic<bool> ended{false};
  mutable std::mutex metaMutex;
  std::string metaText;
  std::mutex callbackMutex;
  MetaCallback onMeta;
  DataCallback onData;
};

void HttpSource::Impl::SetPhase(Phase p) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    phase = p;
  }
  cv.notify_all();
}

void HttpSource::Impl::Fail(int code, std::string text) {
  if (phase != Phase::kConnecting) return;
  error = code;  // published by SetPhase's lock
  errorText = std::move(text);
  SetPhase(Phase::kFailed);
}

bool HttpSource::Impl::Setup(int* err) {
  const std::string& url = config.url;
  if (url.empty()) {
    *err = ENGINE_ERROR_PARAM;
    return false;
  }
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) {
    *err = ENGINE_ERROR_PROTOCOL;
    return false;
  }
  GlobalInit();
  easy = curl_easy_init();
  multi = curl_multi_init();
  requestHeaders = curl_slist_append(nullptr, "Icy-MetaData: 1");
  aliases = curl_slist_append(nullptr, "ICY");
  if (!easy || !multi || !requestHeaders || !aliases) {
    *err = ENGINE_ERROR_MEMORY;
    return false;
  }
  auto header = +[](char* data, size_t size, size_t count, void* self) {
    return static_cast<Impl*>(self)->OnHeader(data, size * count);
  };
  auto write = +[](char* data, size_t size, size_t count, void* self) {
    return static_cast<Impl*>(self)->OnBody(reinterpret_cast<const uint8_t*>(data), size * count);
  };
  auto progress = +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
    return static_cast<Impl*>(self)->ShouldAbort() ? 1 : 0;
  };
  long redirects = std::clamp(config.maxRedirects, 0, 8);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stop->Deadline() - Clock::now()).count();
  const long connectMs = static_cast<long>(std::clamp<long long>(left, 1, 600000));
  bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_MAXREDIRS, redirects) == CURLE_OK &&
            // Shoutcast servers answer "ICY 200 OK"; never let curl fall
            // back to HTTP/0.9, which would pour the headers into the audio.
            curl_easy_setopt(easy, CURLOPT_HTTP200ALIASES, aliases) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HTTP09_ALLOWED, 0L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, requestHeaders) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curlError) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, header) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HEADERDATA, this) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  // Empty proxy: leave it unset, so curl reads the proxy environment.
  if (ok && !config.proxy.empty()) ok = curl_easy_setopt(easy, CURLOPT_PROXY, config.proxy.c_str()) == CURLE_OK;
  // A CA file replaces the system's store altogether, the built-in CA
  // folder included. Peer and host verification stay curl's default: on.
  if (ok && !config.caFile.empty())
    ok = curl_easy_setopt(easy, CURLOPT_CAINFO, config.caFile.c_str()) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  else if (ok && SystemTrustOptions() != 0)
    ok = curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, SystemTrustOptions()) == CURLE_OK;
  if (!ok || curl_multi_add_handle(multi, easy) != CURLM_OK) {
    *err = ENGINE_ERROR_PARAM;
    return false;
  }
  // A cancel wakes the network thread out of curl's poll at once.
  stop->SetWake([m = multi] { curl_multi_wakeup(m); });
  return true;
}

// Until the next check is due: the open's deadline, or the stall time-out.
int HttpSource::Impl::PollMs() const {
  const auto now = Clock::now();
  auto until = stop->Deadline();
  if (phase == Phase::kAccepted) until = std::min(until, lastByte + std::chrono::milliseconds(config.stallTimeoutMs));
  if (until <= now) return 1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
  return static_cast<int>(std::min<long long>(left, kMaxPollMs));
}

// Called from curl's progress callback and between polls.
bool HttpSource::Impl::ShouldAbort() {
  if (abortReason != ENGINE_OK) return true;
  if (stop->Cancelled()) {
    abortReason = stop->Reason();  // cancelled, freed, or the open's deadline
  } else if (phase == Phase::kAccepted && Clock::now() - lastByte > std::chrono::milliseconds(config.stallTimeoutMs)) {
    abortReason = ENGINE_ERROR_TIMEOUT;  // stalled
  }
  return abortReason != ENGINE_OK;
}

size_t HttpSource::Impl::OnHeader(const char* data, size_t n) {
  switch (responseHead.Feed(std::string_view(data, n))) {
    case ResponseHead::Step::kMore:
      return n;
    case ResponseHead::Step::kFailed:
      Fail(responseHead.Error(), responseHead.ErrorText());
      return 0;
    case ResponseHead::Step::kFinal:
      break;
  }
  finalSeen = true;
  response.icyStatus = responseHead.Icy();
  response.headers = responseHead.Headers();
  response.contentType = responseHead.ContentType();
  char* effective = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) response.finalUrl = effective;
  lastByte = Clock::now();
  // Audio types are taken at once; anything else needs a look at the body.
  if (IsAudioType(response.contentType) && PlaylistKindFromUrl(response.finalUrl) == PlaylistKind::kNone) {
    decided = true;
    Accept();
  }
  return n;
}

void HttpSource::Impl::Accept() {
  {
    // Under the lock the destructor closes the ring with: a ring made after
    // that stop starts closed, so no write can block on it.
    std::lock_guard<std::mutex> lock(mutex);
    ring = std::make_unique<ByteRing>(RingCapacity(response.headers, config.bufferMs),
                                      config.headroomMs > 0 ? RingCapacity(response.headers, config.headroomMs) : 0);
    if (stop->Cancelled()) ring->Close();
  }
  // The open's deadline ends here; what stops the download from now on is
  // its owner's cancel.
  stop->SetParent(owner);
  // A cancel also ends a write waiting for room in the ring.
  stop->SetWake([m = multi, r = ring.get()] {
    curl_multi_wakeup(m);
    r->Wake();
  });
  auto metaint = HeaderValue(response.headers, "icy-metaint");
  stripper.emplace(metaint ? ParseMetaInt(*metaint) : 0);
  SetPhase(Phase::kAccepted);
}

void HttpSource::Impl::Decide(bool atEnd) {
  decided = true;
  playlistKind = DetectPlaylist(response.contentType, response.finalUrl, body);
  if (playlistKind == PlaylistKind::kNone) {
    if (StartsWithNoCase(response.contentType, "text/")) {
      Fail(ENGINE_ERROR_NOT_AUDIO, "the response is " + Printable(response.contentType) + ", not audio");
      return;
    }
    Accept();
    std::string head;
    head.swap(body);
    Deliver(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    return;
  }
  // HLS is a stream that comes as a playlist: it plays whatever the
  // setting for .pls and .m3u says.
  if (!config.resolvePlaylists && !(playlistKind == PlaylistKind::kHls && config.hls)) {
    Fail(ENGINE_ERROR_NOT_AUDIO, "the response is a playlist, and playlists are not resolved");
    return;
  }
  collectingPlaylist = true;
  if (atEnd) SetPhase(Phase::kPlaylist);
}

bool HttpSource::Impl::Deliver(const uint8_t* data, size_t n) {
  bool ok = true;
  stripper->Feed(
      data, n,
      [&](const uint8_t* audio, size_t len) {
        if (!ok) return;
        {
          std::lock_guard<std::mutex> lock(callbackMutex);
          if (onData) onData(audio, len);
        }
        ok = ring->Write(audio, len, *stop) && !stop->Cancelled();
      },
      [&](const std::string& text) {
        {
          std::lock_guard<std::mutex> lock(metaMutex);
          metaText = text;
        }
        std::lock_guard<std::mutex> lock(callbackMutex);
        if (onMeta) onMeta(text);
      });
  lastByte = Clock::now();  // after a wait on a full ring too: that is no stall
  return ok;
}

size_t HttpSource::Impl::OnBody(const uint8_t* data, size_t n) {
  if (!finalSeen) return n;  // a redirect's or error's body
  if (phase == Phase::kAccepted) return Deliver(data, n) ? n : 0;
  if (phase != Phase::kConnecting) return 0;
  lastByte = Clock::now();
  body.append(reinterpret_cast<const char*>(data), n);
  if (collectingPlaylist) {
    // An .m3u8 may turn out to be HLS only past its first lines.
    const bool mayBeHls = config.hls && (playlistKind == PlaylistKind::kHls || playlistKind == PlaylistKind::kM3u);
    const std::size_t limit = mayBeHls ? kMaxHlsPlaylistBytes : kMaxPlaylistBytes;
    if (body.size() > limit) {
      Fail(playlistKind == PlaylistKind::kHls ? ENGINE_ERROR_PROTOCOL : ENGINE_ERROR_PLAYLIST,
           "the playlist is over " + std::to_string(limit / 1024) + " KiB");
      return 0;
    }
    return n;
  }
  if (body.size() >= kSniffBytes) Decide(false);
  return phase == Phase::kFailed ? 0 : n;
}

void HttpSource::Impl::Run() {
  int running = 1;
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    if (ShouldAbort()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, PollMs(), nullptr);
  }

  if (phase == Phase::kConnecting) {
    if (result == CURLE_OK && finalSeen && !decided) Decide(true);
    if (result == CURLE_OK && collectingPlaylist && phase == Phase::kConnecting) SetPhase(Phase::kPlaylist);
    if (phase == Phase::kConnecting) {
      int code = ENGINE_ERROR_PROTOCOL;
      std::string text = curlError[0] ? Printable(curlError) : curl_easy_strerror(result);
      if (result == CURLE_OK) text = "the response ended before it could be told apart from a page";
      if (result == CURLE_ABORTED_BY_CALLBACK && abortReason != ENGINE_OK) code = abortReason;
      else if (result == CURLE_OUT_OF_MEMORY && !finalSeen) {
        // curl says "out of memory" for a header line over its limit.
        code = ENGINE_ERROR_PROTOCOL;
        text = "a response header line over " + std::to_string(CURL_MAX_HTTP_HEADER / 1024) + " KiB";
      }
      else if (result != CURLE_OK && result != CURLE_WRITE_ERROR) code = MapCurlError(result);
      if (stop->Cancelled()) code = stop->Reason();
      if (code == ENGINE_ERROR_CANCELLED || (code == ENGINE_ERROR_TIMEOUT && result == CURLE_ABORTED_BY_CALLBACK)) {
        text = ReasonText(code);
      }
      Fail(code, std::move(text));
    }
  }
  // Only the stream's own download ends: not a playlist's, nor a failed open's.
  if (phase == Phase::kAccepted && config.onEnd) config.onEnd();
  // Ended before the ring closes: whoever sees the end of the data sees it.
  ended.store(true, std::memory_order_release);
  if (ring) ring->Close();
}

// ------------------------------------------------------------ HttpSource

HttpSource::HttpSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpSource::~HttpSource() = default;

namespace {

std::unique_ptr<HttpSource::Impl> OpenOne(const SourceConfig& config, const std::shared_ptr<CancelToken>& open,
                                          const std::shared_ptr<CancelToken>& owner, int* error, std::string* detail) {
  if (open->Cancelled()) {
    *error = open->Reason();
    *detail = ReasonText(*error);
    return nullptr;
  }
  auto impl = std::make_unique<HttpSource::Impl>(config, open, owner);
  if (!impl->Setup(error)) {
    *detail = *error == ENGINE_ERROR_PROTOCOL ? "only http:// and https:// URLs can be opened" : "the request cannot be made";
    return nullptr;
  }
  impl->thread = std::thread([p = impl.get()] {
    NameThisThread("network");
    p->Run();
  });
  std::unique_lock<std::mutex> lock(impl->mutex);
  while (impl->phase == HttpSource::Impl::Phase::kConnecting) {
    if (open->Cancelled()) {
      *error = open->Reason();
      *detail = ReasonText(*error);
      lock.unlock();
      return nullptr;  // the destructor aborts and joins
    }
    impl->cv.wait_for(lock, kOpenPoll);
  }
  if (impl->phase == HttpSource::Impl::Phase::kFailed) {
    *error = impl->error;
    *detail = impl->errorText;
    lock.unlock();
    return nullptr;
  }
  *error = ENGINE_OK;
  return impl;
}

// Requests one open may make in all, playlists and their entries included:
// entries that are playlists again would otherwise multiply at every level.
constexpr int kMaxRequestsPerOpen = 32;

// Opens `url`; a playlist found at `depth` has its entries tried in order.
// `requestsLeft` and the deadline in `open` are shared by the whole chain.
std::unique_ptr<HttpSource::Impl> OpenAt(SourceConfig config, const std::shared_ptr<CancelToken>& open,
                                         const std::shared_ptr<CancelToken>& owner, int depth, int* requestsLeft,
                                         int* error, std::string* detail) {
  if (*requestsLeft <= 0) {
    *error = ENGINE_ERROR_PLAYLIST;
    *detail = "the playlists lead to more than " + std::to_string(kMaxRequestsPerOpen) + " requests";
    return nullptr;
  }
  --*requestsLeft;
  auto impl = OpenOne(config, open, owner, error, detail);
  if (!impl || impl->phase == HttpSource::Impl::Phase::kAccepted) return impl;
  // A playlist, its whole body in.
  impl->thread.join();
  if (depth >= kMaxPlaylistDepth) {
    *error = ENGINE_ERROR_PLAYLIST;
    *detail = "playlists nested more than " + std::to_string(kMaxPlaylistDepth) + " deep";
    return nullptr;
  }
  if (config.hls && HlsKindOf(impl->body) != HlsKind::kNone) {
    config.hls->found = true;
    config.hls->body = std::move(impl->body);
    config.hls->url = impl->response.finalUrl;
    config.hls->headers = impl->response.headers;
    *error = ENGINE_ERROR_HLS;
    *detail = "an HLS playlist";
    return nullptr;
  }
  if (impl->body.size() > kMaxPlaylistBytes) {
    *error = ENGINE_ERROR_PLAYLIST;
    *detail = "the playlist is over " + std::to_string(kMaxPlaylistBytes / 1024) + " KiB";
    return nullptr;
  }
  auto entries = ParsePlaylist(impl->body, impl->response.finalUrl, impl->playlistKind);
  impl.reset();
  if (entries.error != ENGINE_OK) {
    *error = entries.error;
    *detail = entries.error == ENGINE_ERROR_HLS ? "an HLS playlist" : "the playlist has no http or https entry";
    return nullptr;
  }
  for (const auto& url : entries.urls) {
    config.url = url;
    auto entry = OpenAt(config, open, owner, depth + 1, requestsLeft, error, detail);
    if (entry || (config.hls && config.hls->found)) return entry;
    // Out of time or cancelled: no further entry gets a try.
    if (open->Cancelled()) {
      *error = open->Reason();
      *detail = ReasonText(*error) + " while opening the entry " + Printable(url);
      return nullptr;
    }
  }
  *error = ENGINE_ERROR_PLAYLIST;  // no entry could be opened
  *detail = "no entry of the playlist could be opened; the last: " + *detail;
  return nullptr;
}

}  // namespace

std::unique_ptr<HttpSource> HttpSource::Open(const SourceConfig& config, std::shared_ptr<CancelToken> cancel,
                                             int* error, std::string* detail) {
  int dummy = 0;
  std::string ignored;
  if (error == nullptr) error = &dummy;
  if (detail == nullptr) detail = &ignored;
  detail->clear();
  if (!cancel) cancel = std::make_shared<CancelToken>();
  auto open = std::make_shared<CancelToken>(cancel);
  open->SetDeadline(config.deadline != Clock::time_point{}
                        ? config.deadline
                        : Clock::now() + std::chrono::milliseconds(std::max(config.connectTimeoutMs, 1)));
  int requestsLeft = kMaxRequestsPerOpen;
  auto impl = OpenAt(config, open, cancel, 0, &requestsLeft, error, detail);
  if (!impl) return nullptr;
  return std::unique_ptr<HttpSource>(new HttpSource(std::move(impl)));
}

const ResponseInfo& HttpSource::Response() const { return impl_->response; }

ByteRing& HttpSource::Ring() { return *impl_->ring; }

std::string HttpSource::MetaText() const {
  std::lock_guard<std::mutex> lock(impl_->metaMutex);
  return impl_->metaText;
}

void HttpSource::SetMetaCallback(MetaCallback cb) {
  std::lock_guard<std::mutex> lock(impl_->callbackMutex);
  impl_->onMeta = std::move(cb);
}

void HttpSource::SetDataCallback(DataCallback cb) {
  std::lock_guard<std::mutex> lock(impl_->callbackMutex);
  impl_->onData = std::move(cb);
}

bool HttpSource::Ended() const { return impl_->ended.load(std::memory_order_acquire); }

}  // namespace engine
