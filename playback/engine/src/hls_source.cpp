/*
 * Plays a live or finished HLS playlist as one continuous audio stream. HlsSource::Open picks the
 * variant, loads the media playlist and creates the ring on the caller's thread, then starts a
 * network thread on Impl::Run. Run walks the segments by sequence number and reloads the playlist
 * when it has none left to take. Take fetches, decrypts and unpacks one segment, and Deliver
 * writes its audio to the ring. A segment that fails is logged and skipped, while a cancel, an end
 * mark or a playlist that stands still ends the stream.
 */
#include "hls_source.h"

#ifdef __linux__
#include <pthread.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio_engine.h"
#include "hls_fetch.h"
#include "hls_playlist.h"
#include "hls_segment.h"
#include "response_head.h"

extern "C" {
#include <libavutil/aes.h>
#include <libavutil/mem.h>
}

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;

// A segment larger than this is no radio segment (a video variant's ten
// seconds stay well below it).
constexpr std::size_t kMaxSegmentBytes = 32 * 1024 * 1024;
constexpr std::size_t kMaxKeyBytes = 1024;
// A reload comes no sooner than this, whatever a playlist's target says.
constexpr int kMinReloadMs = 100;

std::chrono::milliseconds Ms(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// The URL for a log line: no user name or password, no control bytes.
std::string Logged(const std::string& url) {
  std::string out = url;
  const std::size_t scheme = out.find("://");
  if (scheme != std::string::npos) {
    const std::size_t host = scheme + 3;
    const std::size_t end = out.find_first_of("/?#", host);
    const std::size_t at = out.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= host) out.erase(host, at + 1 - host);
  }
  return Printable(out);
}

void Log(const std::string& url, const std::string& text) {
  const std::string line = "sorvela engine: " + Logged(url) + ": " + text + "\n";
  std::fputs(line.c_str(), stderr);  // one call: lines of two threads do not mix
}

// AES-128-CBC with PKCS#7 padding, in place. False when the length or the
// padding shows a wrong key.
bool Decrypt(std::string* data, const std::string& key, const std::array<uint8_t, 16>& iv) {
  // PKCS#7 adds at least one byte, so a valid ciphertext is never empty, and CBC works on whole
  // 16-byte blocks. The check for empty also keeps back() below valid.
  if (key.size() != 16 || data->empty() || data->size() % 16 != 0) return false;
  AVAES* aes = av_aes_alloc();
  if (!aes) return false;
  // av_aes_crypt overwrites the IV it is given with the last ciphertext block, so it works on a
  // copy of the caller's.
  std::array<uint8_t, 16> chain = iv;
  bool ok = av_aes_init(aes, reinterpret_cast<const uint8_t*>(key.data()), 128, 1) == 0;
  if (ok) {
    auto* p = reinterpret_cast<uint8_t*>(data->data());
    av_aes_crypt(aes, p, p, static_cast<int>(data->size() / 16), chain.data(), 1);
  }
  av_free(aes);
  if (!ok) return false;
  // The last byte gives the padding's length, 1 to 16, and that many bytes must all hold the same
  // value. A 16-byte block ending in 4, 4, 4, 4 leaves 12 bytes of data.
  const auto pad = static_cast<uint8_t>(data->back());
  if (pad == 0 || pad > 16) return false;
  for (std::size_t i = data->size() - pad; i < data->size(); ++i)
    if (static_cast<uint8_t>((*data)[i]) != pad) return false;
  data->resize(data->size() - pad);
  return true;
}

// Gives an #EXTINF title the same form as the text Id3Title returns, so onMeta gets one format
// from both.
std::string Quoted(const std::string& text) { return "StreamTitle='" + text + "';"; }

}  // namespace

// Open fills this on its own thread before it starts the network thread; from then on the
// playlist, the key and init caches and the unpacker belong to Run and take no lock. The ring, the
// stop token and `ended` are what both sides use while the stream runs.
struct HlsSource::Impl {
  SourceConfig config;
  std::string playlistUrl;  // the media playlist
  std::shared_ptr<CancelToken> stop;
  HttpFetcher fetcher;
  HlsMediaPlaylist playlist;
  std::string playlistBody;
  std::size_t startIndex = 0;
  Clock::time_point loadedAt;

  ResponseInfo response;
  std::unique_ptr<ByteRing> ring;
  std::thread thread;
  std::atomic<bool> ended{false};

  explicit Impl(const SourceConfig& c)
      : config(c), fetcher(HttpFetcher::Options{c.proxy, c.caFile, c.stallTimeoutMs}) {}

  // The media playlist, loaded afresh; false with *error/*detail.
  bool Load(const std::shared_ptr<CancelToken>& token, HlsMediaPlaylist* out, std::string* body, int* error,
            std::string* detail) {
    HttpFetcher::Result r = fetcher.Get(playlistUrl, nullptr, kMaxHlsPlaylistBytes, token, TimeLimitMs());
    if (r.error != ENGINE_OK) {
      *error = r.error;
      *detail = "the playlist: " + r.detail;
      return false;
    }
    // After a redirect the final URL becomes the base that relative segment URIs resolve against,
    // and the address the next reload asks for.
    if (!r.finalUrl.empty()) playlistUrl = r.finalUrl;
    if (!ParseHlsMedia(r.body, playlistUrl, out, detail)) {
      *error = ENGINE_ERROR_PROTOCOL;
      return false;
    }
    *body = std::move(r.body);
    return true;
  }

  // How long one request of the running stream may take: a segment that
  // needs longer than three of its kind to arrive cannot keep the stream up.
  int TimeLimitMs() const {
    // The stall time-out is the lower bound. With a target of 6 s and a stall time-out of 10000 ms
    // the limit is 18000 ms; with a target of 2 s it is 10000 ms.
    return std::max(static_cast<int>(3000 * playlist.targetDuration), config.stallTimeoutMs);
  }

  // Each of the two tries gets the full TimeLimitMs, so a dead server can hold the caller for
  // twice that. Keys and init sections go through here as well as segments.
  HttpFetcher::Result Fetch(const std::string& url, const HlsByteRange* range, std::size_t max,
                            const std::shared_ptr<CancelToken>& token) {
    HttpFetcher::Result r = fetcher.Get(url, range, max, token, TimeLimitMs());
    if (r.error != ENGINE_OK && !token->Cancelled()) r = fetcher.Get(url, range, max, token, TimeLimitMs());  // once more
    return r;
  }

  // One segment fetched (tried twice), decrypted and unpacked into *es and
  // its titles; false with *why when it gives no audio.
  bool Take(const HlsSegment& seg, const std::shared_ptr<CancelToken>& token, std::string* es,
            std::vector<std::string>* titles, std::string* why);

  // Segment state that carries over from one to the next.
  SegmentUnpacker unpacker;
  // The last key and init section fetched, each with the name it was fetched under, so that
  // consecutive segments sharing them cost no further request. The name changes only together with
  // its data.
  std::string keyUri, key;
  std::string mapKey, init;
  // The start segment, taken while opening: its audio goes first.
  bool prefetched = false;
  std::string prefetchedEs;
  std::vector<std::string> prefetchedTitles;
  std::string prefetchedWhy;

  // Hands the audio to onData before the ring, where the write may wait for room. False means the
  // stream is stopping and Run must leave its loop; empty audio counts as delivered.
  bool Deliver(const std::string& es) {
    if (es.empty()) return true;
    const auto* p = reinterpret_cast<const uint8_t*>(es.data());
    if (config.onData) config.onData(p, es.size());
    return ring->Write(p, es.size(), *stop) && !stop->Cancelled();
  }

  void Run();
};

// Each step runs only while `why` is empty, so the first failure is the one reported. Called by
// Open for the start segment and by Run for the others, never at the same time, since Run's thread
// starts after Open's call returns.
bool HlsSource::Impl::Take(const HlsSegment& seg, const std::shared_ptr<CancelToken>& token, std::string* es,
                           std::vector<std::string>* titles, std::string* whyOut) {
  std::string& why = *whyOut;
  HttpFetcher::Result r = Fetch(seg.uri, &seg.range, kMaxSegmentBytes, token);
  if (token->Cancelled()) return false;
  if (r.error != ENGINE_OK) why = r.detail;
  if (why.empty() && seg.key.method == HlsKey::Method::kUnsupported) why = seg.key.methodName + " encryption";
  if (why.empty() && seg.key.method == HlsKey::Method::kAes128) {
    if (seg.key.uri != keyUri) {
      HttpFetcher::Result k = Fetch(seg.key.uri, nullptr, kMaxKeyBytes, token);
      // On failure the cached key and its URI stay as they were, so the next segment that names
      // the new URI asks for it again.
      if (k.error == ENGINE_OK && k.body.size() == 16) {
        keyUri = seg.key.uri;
        key = std::move(k.body);
      } else {
        why = "its key: " + (k.error != ENGINE_OK ? k.detail : "not 16 bytes");
      }
    }
    // Without an IV in the playlist the segment's sequence number serves as one, big-endian in the
    // last 8 of the 16 bytes. Sequence 258 gives iv[14] = 1 and iv[15] = 2, the rest 0.
    std::array<uint8_t, 16> iv = seg.key.iv;
    if (!seg.key.hasIv) {
      iv.fill(0);
      for (std::size_t i = 0; i < 8; ++i) iv[15 - i] = static_cast<uint8_t>(seg.sequence >> (8 * i));
    }
    if (why.empty() && !Decrypt(&r.body, key, iv)) why = "it does not decrypt with its key";
  }
  if (why.empty() && !seg.mapUri.empty()) {
    // The byte range is part of the cache's name, because one file can hold several init sections
    // under the same URI.
    const std::string want =
        seg.mapUri + "@" + std::to_string(seg.mapRange.offset) + "+" + std::to_string(seg.mapRange.length);
    if (want != mapKey) {
      HttpFetcher::Result m = Fetch(seg.mapUri, &seg.mapRange, kMaxHlsPlaylistBytes, token);
      if (m.error == ENGINE_OK) {
        mapKey = want;
        init = std::move(m.body);
      } else {
        why = "its #EXT-X-MAP: " + m.detail;
      }
    }
  }
  // The result is not checked: what counts is whether *es received audio, so a segment that gave
  // some is still played.
  if (why.empty()) unpacker.Unpack(r.body, seg.mapUri.empty() ? nullptr : &init, es, titles, &why);
  // The playlist's title is a fallback, used only when the segment gave audio but no title of its
  // own.
  if (!es->empty() && titles->empty() && !seg.title.empty()) {
    const std::string title = HlsExtinfTitle(seg.title);
    if (!title.empty()) titles->push_back(Quoted(title));
  }
  return !es->empty();
}

// Body of the network thread. `next` is the lowest sequence number still wanted; it stays valid
// across reloads, where an index into the segment list would shift as old segments drop out.
void HlsSource::Impl::Run() {
  uint64_t next = playlist.segments.empty() ? playlist.mediaSequence : playlist.segments[startIndex].sequence;
  bool first = true;
  Clock::time_point lastGrowth = Clock::now(), lastChange = Clock::now();
  bool changedOnLoad = true;
  std::string endText;
  while (!stop->Cancelled()) {
    const HlsSegment* found = nullptr;
    // Takes the first segment at or after `next`, not an exact match, so the stream goes on when
    // the wanted one has already left the playlist.
    for (const HlsSegment& s : playlist.segments) {
      if (s.sequence >= next) {
        found = &s;
        break;
      }
    }
    if (found) {
      const HlsSegment seg = *found;
      if (!first && seg.sequence > next) {
        Log(playlistUrl, "segments " + std::to_string(next) + " to " + std::to_string(seg.sequence - 1) +
                             " left the playlist before they were fetched");
      }
      // Moved on before the fetch, so a segment that fails is passed over and not tried again on
      // the next round.
      next = seg.sequence + 1;
      // The first segment needs no restart: nothing came before it, and its init state may already
      // come from Open's prefetch.
      if (seg.discontinuity && !first) unpacker.Restart();
      first = false;
      std::string es, why;
      std::vector<std::string> titles;
      // Open prefetches the start segment, which is the first one this loop finds. If that fetch
      // failed, its reason is logged below and the segment is not fetched a second time.
      if (prefetched && seg.sequence == next - 1) {
        es.swap(prefetchedEs);
        titles.swap(prefetchedTitles);
        why.swap(prefetchedWhy);
        prefetched = false;
      } else {
        Take(seg, stop, &es, &titles, &why);
      }
      if (es.empty() && why.empty()) why = "no audio";
      if (stop->Cancelled()) break;
      if (!why.empty() && es.empty()) {
        // The stream goes on with the next one: a jump the listener hears,
        // and a stall only when the buffer runs dry meanwhile.
        Log(playlistUrl, "segment " + std::to_string(seg.sequence) + " skipped: " + why);
        continue;
      }
      // Titles go out before the audio of their segment, since Deliver may wait a long time for
      // room in the ring.
      for (const std::string& t : titles)
        if (config.onMeta) config.onMeta(t);
      if (!Deliver(es)) break;
      continue;
    }
    // Checked only once no segment is left to take, so a finished playlist plays to its last
    // segment.
    if (playlist.endList) break;
    // Reload at the target duration from the last load's start; half of it
    // after a load that brought nothing new.
    const auto due = loadedAt + Ms(playlist.targetDuration * (changedOnLoad ? 1.0 : 0.5));
    const auto wait = std::max<long long>(
        kMinReloadMs, std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count());
    if (stop->WaitFor(static_cast<int>(wait))) break;
    // Taken before the request, so a slow reload does not push the following ones back.
    loadedAt = Clock::now();
    HlsMediaPlaylist fresh;
    std::string body;
    int error = ENGINE_OK;
    std::string detail;
    const bool loaded = Load(stop, &fresh, &body, &error, &detail);
    if (stop->Cancelled()) break;
    changedOnLoad = loaded && body != playlistBody;
    if (changedOnLoad) lastChange = loadedAt;
    if (loaded) {
      const uint64_t oldEnd = playlist.segments.empty() ? 0 : playlist.segments.back().sequence + 1;
      const uint64_t newEnd = fresh.segments.empty() ? 0 : fresh.segments.back().sequence + 1;
      if (newEnd > oldEnd || fresh.endList) lastGrowth = loadedAt;
      if (newEnd + 1 < next) {
        // The sequence went back: the server started over. Its live edge
        // is where the listener was.
        Log(playlistUrl, "the media sequence went back from " + std::to_string(next) + " to " + std::to_string(newEnd));
        next = fresh.segments[HlsLiveStart(fresh)].sequence;
      }
      playlist = std::move(fresh);
      playlistBody = std::move(body);
    } else {
      Log(playlistUrl, "reload failed: " + detail);
    }
    // Two clocks run against three target durations, 18 s for a target of 6 s. Failed loads and
    // unchanged text leave lastChange behind and end as a time-out; text that changes without
    // adding a segment leaves only lastGrowth behind and ends as a protocol error.
    const auto window = Ms(3 * playlist.targetDuration);
    if (loadedAt - lastChange >= window) {
      endText = "the playlist has not changed for " + std::to_string(window.count() / 1000) +
                " s: stall time-out (error " + std::to_string(ENGINE_ERROR_TIMEOUT) + ")";
      break;
    }
    if (loadedAt - lastGrowth >= window) {
      endText = "the playlist's segment list has not grown for " + std::to_string(window.count() / 1000) +
                " s: protocol error (error " + std::to_string(ENGINE_ERROR_PROTOCOL) + ")";
      break;
    }
  }
  if (!endText.empty() && !stop->Cancelled()) Log(playlistUrl, endText);
  // onEnd reports only an end the stream came to by itself, not one caused by a cancel.
  if (!stop->Cancelled() && config.onEnd) config.onEnd();
  // Set before the ring closes, so a reader that finds the ring closed also finds Ended() true.
  ended.store(true, std::memory_order_release);
  ring->Close();
}

HlsSource::HlsSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The cancel and the closed ring release whatever the network thread waits on, so the join can
// finish. The wake callback holds a bare pointer to the ring and must be cleared before the ring
// is destroyed.
HlsSource::~HlsSource() {
  if (impl_->stop) impl_->stop->Cancel();
  if (impl_->ring) impl_->ring->Close();
  if (impl_->thread.joinable()) impl_->thread.join();
  if (impl_->stop) impl_->stop->SetWake(nullptr);
}

const ResponseInfo& HlsSource::Response() const { return impl_->response; }
ByteRing& HlsSource::Ring() { return *impl_->ring; }
bool HlsSource::Ended() const { return impl_->ended.load(std::memory_order_acquire); }

std::unique_ptr<HlsSource> HlsSource::Open(const SourceConfig& config, const HlsStart& start, uint64_t maxBandwidth,
                                           std::shared_ptr<CancelToken> cancel, int* error, std::string* detail) {
  auto impl = std::make_unique<Impl>(config);
  // A child token for the opening alone: it carries the deadline and also follows the caller's
  // cancel.
  auto open = std::make_shared<CancelToken>(cancel);
  open->SetDeadline(config.deadline != Clock::time_point{}
                        ? config.deadline
                        : Clock::now() + std::chrono::milliseconds(std::max(config.connectTimeoutMs, 1)));
  // Once the token has fired, its reason replaces the code passed in, so a request broken off by
  // the deadline is reported as a time-out and not as a network error.
  auto failed = [&](int code, std::string text) -> std::unique_ptr<HlsSource> {
    if (open->Cancelled()) code = open->Reason();
    *error = code;
    *detail = std::move(text);
    return nullptr;
  };
  std::vector<std::string> extra;
  std::string title;
  uint64_t bandwidth = 0;
  impl->playlistUrl = start.url;
  std::string body = start.body;
  if (HlsKindOf(body) == HlsKind::kMultivariant) {
    HlsMultivariant list;
    std::string why;
    if (!ParseHlsMultivariant(body, start.url, &list, &why)) return failed(ENGINE_ERROR_PROTOCOL, why);
    HlsChoice choice;
    if (!ChooseHlsVariant(list, maxBandwidth, &choice)) return failed(ENGINE_ERROR_PROTOCOL, "no variant to play");
    title = list.title;
    // A rendition's bit rate is not in its variant's, which counts the video.
    if (!choice.audio) bandwidth = choice.variant->bandwidth;
    std::string line = "x-hls-variant:BANDWIDTH=" + std::to_string(choice.variant->bandwidth);
    if (!choice.variant->codecs.empty()) line += " CODECS=" + choice.variant->codecs;
    if (choice.audio) line += " AUDIO=" + choice.audio->groupId + "/" + choice.audio->name;
    line += " " + choice.uri;
    extra.push_back(Printable(line));
    // Set before the fetch as the base URL, and replaced by the final one if the server redirects.
    impl->playlistUrl = choice.uri;
    HttpFetcher::Result r = impl->fetcher.Get(choice.uri, nullptr, kMaxHlsPlaylistBytes, open);
    if (r.error != ENGINE_OK) return failed(r.error, "the variant's playlist: " + r.detail);
    if (!r.finalUrl.empty()) impl->playlistUrl = r.finalUrl;
    body = std::move(r.body);
  }
  std::string why;
  if (!ParseHlsMedia(body, impl->playlistUrl, &impl->playlist, &why)) return failed(ENGINE_ERROR_PROTOCOL, why);
  impl->loadedAt = Clock::now();
  // A live playlist with no segment yet gets until three target durations
  // (and the open's deadline) to show one.
  const auto givenUp = Clock::now() + Ms(3 * impl->playlist.targetDuration);
  while (impl->playlist.segments.empty()) {
    if (impl->playlist.endList) return failed(ENGINE_ERROR_PROTOCOL, "the playlist has no segment");
    if (Clock::now() >= givenUp) return failed(ENGINE_ERROR_PROTOCOL, "the playlist's segment list never grows");
    // Polls at half the target duration, but no faster than kMinReloadMs; the wait ends early when
    // the open is cancelled or its deadline passes.
    if (open->WaitFor(static_cast<int>(std::max<long long>(kMinReloadMs, Ms(impl->playlist.targetDuration / 2).count()))))
      return failed(open->Reason(), "cancelled while waiting for the playlist's first segment");
    int code = ENGINE_OK;
    impl->loadedAt = Clock::now();
    if (!impl->Load(open, &impl->playlist, &body, &code, &why)) return failed(code, why);
  }
  impl->playlistBody = body;
  // The media playlist's own title wins over the multivariant one's.
  if (impl->playlist.title.size() > 0) title = impl->playlist.title;
  impl->startIndex = HlsLiveStart(impl->playlist);
  // Encryption that cannot be read fails the open if the start segment has it. Met later in the
  // stream, it only makes Take skip that segment.
  const HlsKey& key = impl->playlist.segments[impl->startIndex].key;
  if (key.method == HlsKey::Method::kUnsupported)
    return failed(ENGINE_ERROR_FORMAT, "segments encrypted with " + Printable(key.methodName));

  // Without a BANDWIDTH to size the buffer by, the first segment tells the
  // bit rate (and, fetched now, it is in the buffer when the decoder starts).
  uint64_t measuredKbps = 0;
  if (bandwidth == 0) {
    const HlsSegment& first = impl->playlist.segments[impl->startIndex];
    impl->prefetched = true;
    // A failure here does not fail the open: the reason stays in prefetchedWhy for Run to log, and
    // the stream goes on with the next segment.
    impl->Take(first, open, &impl->prefetchedEs, &impl->prefetchedTitles, &impl->prefetchedWhy);
    if (open->Cancelled()) return failed(open->Reason(), "cancelled while fetching the first segment");
    // 160000 bytes of audio over 10 s give 128 kbit/s. Segments of half a second or less are not
    // measured, which also rules out a division by zero.
    if (first.duration > 0.5 && !impl->prefetchedEs.empty())
      measuredKbps = static_cast<uint64_t>(static_cast<double>(impl->prefetchedEs.size()) * 8 / first.duration / 1000);
  }

  // The header lines the window reads: the playlist's own, and what HLS
  // says in place of icy-br and icy-name.
  ResponseInfo& response = impl->response;
  response.headers = start.headers;
  // Rounded to the nearest kbit/s: a BANDWIDTH of 127600 becomes 128. A header the server sent
  // itself is kept.
  if (bandwidth > 0 && !HeaderValue(response.headers, "icy-br"))
    response.headers.push_back("icy-br:" + std::to_string((bandwidth + 500) / 1000));
  if (!title.empty() && !HeaderValue(response.headers, "icy-name"))
    response.headers.push_back("icy-name:" + Printable(title));
  response.headers.insert(response.headers.end(), extra.begin(), extra.end());
  response.finalUrl = impl->playlistUrl;
  // The measured rate only sizes the ring and is not added to the response's headers.
  std::vector<std::string> sizing = response.headers;
  if (measuredKbps > 0) sizing = {"icy-br:" + std::to_string(measuredKbps)};
  impl->ring = std::make_unique<ByteRing>(RingCapacity(sizing, config.bufferMs),
                                          config.headroomMs > 0 ? RingCapacity(sizing, config.headroomMs) : 0);

  if (open->Cancelled()) return failed(open->Reason(), "cancelled");
  // A child of `cancel`, not of `open`: the open's deadline must not stop a stream that is already
  // running.
  impl->stop = std::make_shared<CancelToken>(cancel);
  // A cancel must also wake a write that waits for room in the ring.
  impl->stop->SetWake([r = impl->ring.get()] { r->Wake(); });
  // The Impl stays at the same address when its unique_ptr moves into the HlsSource below, so the
  // thread can keep this pointer. The destructor joins the thread before the Impl goes.
  Impl* p = impl.get();
  impl->thread = std::thread([p] {
#ifdef __linux__
    pthread_setname_np(pthread_self(), "network");
#endif
    p->Run();
  });
  *error = ENGINE_OK;
  detail->clear();
  return std::unique_ptr<HlsSource>(new HlsSource(std::move(impl)));
}

}  // namespace engine
