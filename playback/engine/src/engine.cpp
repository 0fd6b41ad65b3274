// The engine's C interface: the handle table, options, per-thread error
// codes, open cancellation and device lifetime.
#include "audio_engine.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "decoder.h"
#include "hls_source.h"
#include "output.h"
#include "source.h"
#include "stream.h"

namespace {

using engine::CancelToken;
using engine::Stream;

thread_local int tError = ENGINE_OK;
thread_local uint32_t tOpenTag = 0;
// The texts a thread was last handed. Not thread_local strings: MinGW-w64
// runs a thread_local's destructor after that thread's storage is gone, so
// a thread that ended with a long text (a failed open's detail) freed a
// stale pointer and corrupted the heap. A thread key's destructor gets its
// pointer itself.
struct ThreadTexts {
  std::string tags;
  std::string openError;
};

pthread_key_t ThreadTextsKey() {
  static const pthread_key_t key = [] {
    pthread_key_t made{};
    if (pthread_key_create(&made, [](void* texts) { delete static_cast<ThreadTexts*>(texts); }) != 0) std::abort();
    return made;
  }();
  return key;
}

ThreadTexts& Texts() {
  const pthread_key_t key = ThreadTextsKey();
  auto* texts = static_cast<ThreadTexts*>(pthread_getspecific(key));
  if (texts == nullptr) {
    auto made = std::make_unique<ThreadTexts>();
    if (pthread_setspecific(key, made.get()) != 0) throw std::bad_alloc();
    texts = made.release();
  }
  return *texts;
}

// What a code means, for the log line of a failed open.
const char* CodeText(int code) {
  switch (code) {
    case ENGINE_ERROR_PARAM: return "bad URL";
    case ENGINE_ERROR_MEMORY: return "out of memory";
    case ENGINE_ERROR_CONNECT: return "no connection";
    case ENGINE_ERROR_TIMEOUT: return "time-out";
    case ENGINE_ERROR_HTTP_STATUS: return "refused";
    case ENGINE_ERROR_NOT_AUDIO: return "not audio";
    case ENGINE_ERROR_FORMAT: return "unknown format";
    case ENGINE_ERROR_PROTOCOL: return "protocol error";
    case ENGINE_ERROR_PLAYLIST: return "playlist";
    case ENGINE_ERROR_HLS: return "HLS";
    case ENGINE_ERROR_INIT: return "not initialised";
    default: return "error";
  }
}

// The URL as a log may show it: no user name or password, no control bytes.
std::string LoggedUrl(const std::string& url) {
  std::string out = url;
  const std::size_t scheme = out.find("://");
  if (scheme != std::string::npos) {
    const std::size_t hostStart = scheme + 3;
    const std::size_t hostEnd = out.find_first_of("/?#", hostStart);
    const std::size_t at = out.rfind('@', hostEnd == std::string::npos ? std::string::npos : hostEnd);
    if (at != std::string::npos && at >= hostStart) out.erase(hostStart, at + 1 - hostStart);
  }
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

// The failed result of any call: 0 or null, whatever the return type.
struct Zero {
  template <typename T>
  operator T() const {  // NOLINT: converts on purpose
    return T{};
  }
};
Zero Fail(int code) {
  tError = code;
  return {};
}

// A failed open: the code for the caller, its text beside it for
// BASS_ErrorGetText, and one line on stderr so a user can tell why a
// station failed. A cancel is no failure of the station: not logged.
Zero FailOpen(const char* url, int code, std::string text) {
  std::string& detail = Texts().openError;
  detail = std::move(text);
  if (code != ENGINE_ERROR_CANCELLED) {
    const std::string line = "sorvela engine: cannot open " + LoggedUrl(url ? url : "") + ": " + CodeText(code) +
                             " (error " + std::to_string(code) + ")" +
                             (detail.empty() ? "" : ": " + detail) + "\n";
    std::fputs(line.c_str(), stderr);  // one call: lines of two threads do not mix
  }
  return Fail(code);
}

struct PendingOpen {
  uint32_t tag;
};

struct Engine {
  std::mutex mutex;  // everything below, except where atomic
  std::condition_variable opensDone;  // also: a free in `freeing` ended
  bool initialised = false;
  // The cancel tree's root, new at each BASS_Init; BASS_Free triggers it.
  std::shared_ptr<CancelToken> root = std::make_shared<CancelToken>();
  // One token per tag while opens carrying it are pending.
  std::map<uint32_t, std::shared_ptr<CancelToken>> tagTokens;
  engine::Output output;
  std::map<uint32_t, std::shared_ptr<Stream>> streams;
  // Out of the table, their Free() still running on some thread: a second
  // free and BASS_Free wait for it.
  std::map<uint32_t, std::shared_ptr<Stream>> freeing;
  std::vector<PendingOpen*> pending;
  std::set<uint32_t> cancelledTags;
  uint32_t nextHandle = 0;
  uint32_t nextSync = 0;

  std::atomic<uint32_t> volume{10000};
  std::atomic<uint32_t> netTimeout{10000};
  std::atomic<uint32_t> netBuffer{5000};
  std::atomic<uint32_t> prebuf{75};
  std::atomic<uint32_t> playlists{0};
  std::atomic<uint32_t> stall{15000};
  std::atomic<uint32_t> hlsBandwidth{0};
  std::mutex proxyMutex;  // guards proxy and caFile
  std::string proxy;
  std::string caFile;

  // Handles count up and skip 0 and live ones, so a freed handle comes back
  // only after four billion opens.
  uint32_t NewHandle() {
    do {
      ++nextHandle;
    } while (nextHandle == 0 || streams.count(nextHandle) || freeing.count(nextHandle));
    return nextHandle;
  }

  // The parent of a new open's token. Under `mutex`.
  std::shared_ptr<CancelToken> OpenParent(uint32_t tag) {
    if (tag == 0) return root;
    auto& token = tagTokens[tag];
    if (!token) token = std::make_shared<CancelToken>(root);
    return token;
  }

  std::shared_ptr<Stream> Find(uint32_t handle) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = streams.find(handle);
    if (it == streams.end()) return nullptr;
    return it->second;
  }
};

Engine& G() {
  static Engine* engine = new Engine;  // never destroyed: threads may outlive static destructors
  return *engine;
}

// A live stream for a call, or null with ENGINE_ERROR_HANDLE set.
std::shared_ptr<Stream> Live(uint32_t handle) {
  auto stream = handle ? G().Find(handle) : nullptr;
  if (!stream || stream->Freed()) {
    tError = ENGINE_ERROR_HANDLE;
    return nullptr;
  }
  return stream;
}

bool InRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

}  // namespace

extern "C" {

uint32_t BASS_GetVersion() {
  tError = ENGINE_OK;
  return ENGINE_VERSION;
}

int BASS_ErrorGetCode() { return tError; }

const char* BASS_ErrorGetText() { return Texts().openError.c_str(); }

int BASS_Init(int device, uint32_t freq, uint32_t flags, void* /*window*/, const void* /*clsid*/) {
  Engine& g = G();
  if (device != -1 || flags != 0 || !InRange(freq, 8000, 192000)) return Fail(ENGINE_ERROR_PARAM);
  std::lock_guard<std::mutex> lock(g.mutex);
  // A BASS_Free still finishing on another thread counts as initialised.
  if (g.initialised || g.output.IsOpen()) return Fail(ENGINE_ERROR_ALREADY);
  int error = ENGINE_OK;
  if (!g.output.Open(static_cast<int>(freq), &error)) return Fail(error);
  g.output.SetVolume(g.volume.load());
  g.root = std::make_shared<CancelToken>();
  g.initialised = true;
  tError = ENGINE_OK;
  return 1;
}

int BASS_Free() {
  Engine& g = G();
  std::map<uint32_t, std::shared_ptr<Stream>> streams;
  // Out of the table, their Free() still running on some thread: a second
  // free and BASS_Free wait for it.
  std::map<uint32_t, std::shared_ptr<Stream>> freeing;
  {
    std::unique_lock<std::mutex> lock(g.mutex);
    if (!g.initialised) return Fail(ENGINE_ERROR_INIT);
    g.initialised = false;
    g.root->Cancel();  // every pending open, every stream
    streams.swap(g.streams);
    g.freeing.insert(streams.begin(), streams.end());
  }
  for (auto& [handle, stream] : streams) stream->Free();
  std::unique_lock<std::mutex> lock(g.mutex);
  for (auto& [handle, stream] : streams) g.freeing.erase(handle);
  streams.clear();
  // Cancelled opens return promptly; each frees what it had half made.
  // Frees running on other threads still use the device.
  g.opensDone.wait(lock, [&] { return g.pending.empty() && g.freeing.empty(); });
  if (!g.initialised) g.output.Close();
  tError = ENGINE_OK;
  return 1;
}

int BASS_SetConfig(uint32_t option, uint32_t value) {
  Engine& g = G();
  switch (option) {
    case ENGINE_CONFIG_STREAM_VOLUME:
      if (value > 10000) return Fail(ENGINE_ERROR_PARAM);
      g.volume = value;
      g.output.SetVolume(value);
      break;
    case ENGINE_CONFIG_NET_TIMEOUT:
      if (!InRange(value, 100, 600000)) return Fail(ENGINE_ERROR_PARAM);
      g.netTimeout = value;
      break;
    case ENGINE_CONFIG_NET_BUFFER:
      if (!InRange(value, 100, 600000)) return Fail(ENGINE_ERROR_PARAM);
      g.netBuffer = value;
      break;
    case ENGINE_CONFIG_NET_PREBUF:
      if (value > 100) return Fail(ENGINE_ERROR_PARAM);
      g.prebuf = value;
      break;
    case ENGINE_CONFIG_NET_PLAYLIST:
      if (value > 1) return Fail(ENGINE_ERROR_PARAM);
      g.playlists = value;
      break;
    case ENGINE_CONFIG_NET_STALL:
      if (!InRange(value, 100, 600000)) return Fail(ENGINE_ERROR_PARAM);
      g.stall = value;
      break;
    case ENGINE_CONFIG_HLS_BANDWIDTH:
      g.hlsBandwidth = value;
      break;
    default:
      return Fail(ENGINE_ERROR_PARAM);
  }
  tError = ENGINE_OK;
  return 1;
}

uint32_t BASS_GetConfig(uint32_t option) {
  Engine& g = G();
  tError = ENGINE_OK;
  switch (option) {
    case ENGINE_CONFIG_STREAM_VOLUME:
      return g.volume;
    case ENGINE_CONFIG_NET_TIMEOUT:
      return g.netTimeout;
    case ENGINE_CONFIG_NET_BUFFER:
      return g.netBuffer;
    case ENGINE_CONFIG_NET_PREBUF:
      return g.prebuf;
    case ENGINE_CONFIG_NET_PLAYLIST:
      return g.playlists;
    case ENGINE_CONFIG_NET_STALL:
      return g.stall;
    case ENGINE_CONFIG_HLS_BANDWIDTH:
      return g.hlsBandwidth;
    default:
      tError = ENGINE_ERROR_PARAM;
      return 0xFFFFFFFFu;
  }
}

int BASS_SetConfigPtr(uint32_t option, const void* value) {
  Engine& g = G();
  if (option != ENGINE_CONFIG_NET_PROXY && option != ENGINE_CONFIG_NET_CAFILE) return Fail(ENGINE_ERROR_PARAM);
  std::lock_guard<std::mutex> lock(g.proxyMutex);
  (option == ENGINE_CONFIG_NET_PROXY ? g.proxy : g.caFile) = value ? static_cast<const char*>(value) : "";
  tError = ENGINE_OK;
  return 1;
}

uint32_t BASS_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags, EngineDownloadProc proc,
                              void* user) {
  Engine& g = G();
  if (!url || offset != 0 || (flags & ~ENGINE_STREAM_STATUS) != 0) {
    return FailOpen(url, ENGINE_ERROR_PARAM, "no URL, an offset or unknown flags");
  }

  engine::SourceConfig config;
  config.url = url;
  {
    std::lock_guard<std::mutex> lock(g.proxyMutex);
    config.proxy = g.proxy;
    config.caFile = g.caFile;
  }
  config.resolvePlaylists = g.playlists.load() != 0;
  config.connectTimeoutMs = static_cast<int>(g.netTimeout.load());
  config.stallTimeoutMs = static_cast<int>(g.stall.load());
  config.bufferMs = static_cast<int>(g.netBuffer.load());
  // In place before the first byte arrives, so no early title or data is lost.
  auto meta = std::make_shared<engine::MetaBoard>();
  auto relay = std::make_shared<engine::DownloadRelay>(proc, user, (flags & ENGINE_STREAM_STATUS) != 0);
  config.onMeta = [meta](const std::string& text) { meta->Post(text); };
  if (proc) {
    config.onData = [relay](const uint8_t* data, std::size_t n) { relay->Data(data, n); };
    config.onEnd = [relay] { relay->End(); };
  }
  // One deadline for the whole open: every request of a playlist chain and
  // the format's recognition.
  config.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(config.connectTimeoutMs);

  PendingOpen open{tOpenTag};
  std::shared_ptr<CancelToken> life;  // the stream's token, under the tag's while opening
  int outRate = 0;
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    if (!g.initialised) return FailOpen(url, ENGINE_ERROR_INIT, "BASS_Init has not run");
    if (open.tag != 0 && g.cancelledTags.count(open.tag)) {
      return FailOpen(url, ENGINE_ERROR_CANCELLED, "the open's tag was cancelled");
    }
    life = std::make_shared<CancelToken>(g.OpenParent(open.tag));
    g.pending.push_back(&open);
    outRate = g.output.Rate();
  }
  // Whatever happens below, this open leaves the pending list.
  struct Unregister {
    Engine& g;
    PendingOpen* open;
    ~Unregister() {
      std::lock_guard<std::mutex> lock(g.mutex);
      g.pending.erase(std::remove(g.pending.begin(), g.pending.end(), open), g.pending.end());
      if (open->tag != 0 && std::none_of(g.pending.begin(), g.pending.end(),
                                         [&](const PendingOpen* p) { return p->tag == open->tag; })) {
        g.tagTokens.erase(open->tag);
      }
      g.opensDone.notify_all();
    }
  };
  std::shared_ptr<Stream> stream;
  {
    Unregister unregister{g, &open};
    int error = ENGINE_OK;
    std::string detail;
    engine::HlsStart hls;
    config.hls = &hls;
    std::unique_ptr<engine::Source> source = engine::HttpSource::Open(config, life, &error, &detail);
    if (!source && hls.found && !life->Cancelled()) {
      source = engine::HlsSource::Open(config, hls, g.hlsBandwidth.load(), life, &error, &detail);
    }
    if (!source) {
      if (life->Cancelled()) return FailOpen(url, life->Reason(), "the open was cancelled");
      return FailOpen(url, error, std::move(detail));
    }

    relay->Headers(source->Response().headers);

    // The format must show itself by the open's deadline too, so that a
    // server trickling garbage cannot hold the open forever.
    auto recognise = std::make_shared<CancelToken>(life);
    recognise->SetDeadline(config.deadline);
    auto decoder = engine::Decoder::Open(
        source->Ring(), source->Response().contentType, outRate, [recognise] { return recognise->Cancelled(); },
        &error, &detail);
    if (!decoder) {
      if (recognise->Cancelled()) {
        const int reason = recognise->Reason();
        return FailOpen(url, reason,
                        reason == ENGINE_ERROR_TIMEOUT ? "the open's time-out passed before the format showed"
                                                       : "the open was cancelled");
      }
      return FailOpen(url, error, std::move(detail));
    }
    stream = std::make_shared<Stream>(std::move(source), std::move(decoder), life, outRate, meta, relay);

    {
      std::lock_guard<std::mutex> lock(g.mutex);
      if (!life->Cancelled() && g.initialised) {
        // Open: from now on only a free (or BASS_Free) ends the stream.
        life->SetParent(g.root);
        const uint32_t handle = g.NewHandle();
        g.streams[handle] = stream;
        stream->Start(handle, &g.output);
        Texts().openError.clear();
        tError = ENGINE_OK;
        return handle;
      }
    }
    // Cancelled at the last moment: free what was made, outside the lock
    // but while still pending, so that BASS_Free waits for it.
    stream->Free();
  }
  return FailOpen(url, ENGINE_ERROR_CANCELLED, "the open was cancelled");
}

void BASS_SetThreadOpenTag(uint32_t tag) {
  tOpenTag = tag;
  tError = ENGINE_OK;
}

void BASS_CancelOpens(uint32_t tag) {
  tError = ENGINE_OK;
  if (tag == 0) return;
  Engine& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  g.cancelledTags.insert(tag);
  if (auto it = g.tagTokens.find(tag); it != g.tagTokens.end()) it->second->Cancel();
}

int BASS_StreamFree(uint32_t handle) {
  Engine& g = G();
  std::shared_ptr<Stream> stream;
  bool mine = false;
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    if (handle == 0) return Fail(ENGINE_ERROR_HANDLE);
    if (auto it = g.streams.find(handle); it != g.streams.end()) {
      stream = it->second;
      g.freeing[handle] = std::move(it->second);
      g.streams.erase(it);
      mine = true;
    } else if (auto f = g.freeing.find(handle); f != g.freeing.end()) {
      stream = f->second;  // another thread frees it: wait for that below
    } else {
      return Fail(ENGINE_ERROR_HANDLE);
    }
  }
  stream->Free();
  if (!mine) return Fail(ENGINE_ERROR_HANDLE);
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    g.freeing.erase(handle);
  }
  g.opensDone.notify_all();
  tError = ENGINE_OK;
  return 1;
}

uint64_t BASS_StreamGetFilePosition(uint32_t handle, uint32_t mode) {
  auto stream = Live(handle);
  if (!stream) return 0xFFFFFFFFu;
  bool ok = false;
  const uint64_t pos = stream->FilePosition(mode, &ok);
  if (!ok) {
    tError = mode > ENGINE_FILEPOS_END ? ENGINE_ERROR_PARAM : ENGINE_ERROR_HANDLE;
    return 0xFFFFFFFFu;
  }
  tError = ENGINE_OK;
  return pos;
}

const char* BASS_ChannelGetTags(uint32_t handle, uint32_t kind) {
  auto stream = Live(handle);
  if (!stream) return nullptr;
  std::string tags;
  if (!stream->Tags(kind, &tags)) {
    tError = stream->Freed() ? ENGINE_ERROR_HANDLE : ENGINE_ERROR_UNKNOWN;
    return nullptr;
  }
  std::string& kept = Texts().tags;
  kept = std::move(tags);
  tError = ENGINE_OK;
  return kept.c_str();
}

uint32_t BASS_ChannelSetSync(uint32_t handle, uint32_t type, uint64_t param, EngineSyncProc proc, void* user) {
  auto stream = Live(handle);
  if (!stream) return 0;
  if (type != ENGINE_SYNC_META || param != 0 || !proc) return Fail(ENGINE_ERROR_PARAM);
  uint32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    do {
      id = ++G().nextSync;
    } while (id == 0);
  }
  if (!stream->AddSync(id, proc, user)) return Fail(ENGINE_ERROR_HANDLE);
  tError = ENGINE_OK;
  return id;
}

int BASS_ChannelPlay(uint32_t handle, int /*restart*/) {
  auto stream = Live(handle);
  if (!stream) return 0;
  if (!stream->Play(G().prebuf.load())) return Fail(ENGINE_ERROR_HANDLE);
  tError = ENGINE_OK;
  return 1;
}

uint32_t BASS_ChannelIsActive(uint32_t handle) {
  auto stream = Live(handle);
  if (!stream) return ENGINE_ACTIVE_STOPPED;
  tError = ENGINE_OK;
  return stream->Active();
}

uint32_t BASS_ChannelGetData(uint32_t handle, void* buffer, uint32_t length) {
  auto stream = Live(handle);
  if (!stream) return 0xFFFFFFFFu;
  if (length != ENGINE_DATA_FFT1024 || !buffer) {
    tError = ENGINE_ERROR_PARAM;
    return 0xFFFFFFFFu;
  }
  float magnitudes[512];
  if (!stream->Spectrum(magnitudes)) {
    tError = ENGINE_ERROR_HANDLE;
    return 0xFFFFFFFFu;
  }
  std::memcpy(buffer, magnitudes, sizeof magnitudes);
  tError = ENGINE_OK;
  return sizeof magnitudes;
}

}  // extern "C"
