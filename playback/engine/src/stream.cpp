#include "stream.h"

#include <chrono>

#include "fft.h"

namespace engine {

namespace {
// When the PCM ring is full the decoder sleeps this long; the ring holds
// half a second, so this keeps it full at a few wake-ups per buffer.
constexpr auto kFullWait = std::chrono::milliseconds(10);
}  // namespace

Stream::Stream(std::unique_ptr<HttpSource> source, std::unique_ptr<Decoder> decoder,
               std::shared_ptr<CancelToken> cancel, int outRate, Download download)
    : source_(std::move(source)),
      decoder_(std::move(decoder)),
      cancel_(std::move(cancel)),
      channel_(std::make_shared<Channel>(static_cast<std::size_t>(std::max(outRate, 8000) / 2))),
      download_(download) {
  response_ = source_->Response();
}

Stream::~Stream() { Free(); }

void Stream::Start(uint32_t handle, Output* output) {
  handle_.store(handle, std::memory_order_release);
  output_ = output;
  source_->SetMetaCallback([this](const std::string& text) { OnMeta(text); });
  // Catch up with a title that came before the callback was in place,
  // unless the callback has delivered a newer one meanwhile.
  uint64_t version;
  {
    std::lock_guard<std::mutex> lock(metaMutex_);
    version = metaVersion_;
  }
  const std::string early = source_->MetaText();
  if (!early.empty()) {
    std::lock_guard<std::mutex> lock(metaMutex_);
    if (metaVersion_ == version && meta_.empty()) {
      meta_ = early;
      ++metaVersion_;
    }
  }
  std::string title;
  if (decoder_->TakeTitle(&title)) OnMeta(title);
  decoder_->SetInterrupt([this] {
    MaybeStartOutput();
    return stop_.load(std::memory_order_acquire);
  });
  decoderThread_ = std::thread([this] { DecoderLoop(); });
}

bool Stream::Free() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (freed_.exchange(true, std::memory_order_acq_rel)) return false;
  }
  if (output_) output_->Remove(channel_.get());
  stop_.store(true, std::memory_order_release);
  if (cancel_) cancel_->Cancel();
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
  }
  stopCv_.notify_all();
  if (decoderThread_.joinable()) decoderThread_.join();
  std::unique_ptr<HttpSource> source;
  std::unique_ptr<Decoder> decoder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    source = std::move(source_);
    decoder = std::move(decoder_);
  }
  // The decoder reads the source's ring: it goes first. The source's
  // destructor joins the network thread, which may be in a sync callback
  // that takes our locks, so none is held here.
  decoder.reset();
  source.reset();
  SendDownloadEnd();
  return true;
}

void Stream::SendDownloadEnd() {
  if (download_.proc && !downloadEndSent_.exchange(true)) download_.proc(nullptr, 0, download_.user);
}

uint64_t Stream::FilePosition(uint32_t mode, bool* ok) const {
  std::lock_guard<std::mutex> lock(mutex_);
  *ok = false;
  if (!source_ || mode > ENGINE_FILEPOS_END) return 0xFFFFFFFFu;
  *ok = true;
  ByteRing& ring = source_->Ring();
  switch (mode) {
    case ENGINE_FILEPOS_CURRENT:
      return ring.TotalRead();
    case ENGINE_FILEPOS_DOWNLOAD:
      return ring.TotalWritten();
    default:
      return ring.Capacity();
  }
}

bool Stream::Tags(uint32_t kind, std::string* out) const {
  if (Freed()) return false;
  if (kind == ENGINE_TAG_ICY || kind == ENGINE_TAG_HTTP) {
    if (response_.icyStatus != (kind == ENGINE_TAG_ICY)) return false;
    out->clear();
    for (const auto& line : response_.headers) {
      out->append(line);
      out->push_back('\0');
    }
    out->push_back('\0');
    return true;
  }
  if (kind == ENGINE_TAG_META) {
    std::lock_guard<std::mutex> lock(metaMutex_);
    if (meta_.empty()) return false;
    *out = meta_;
    return true;
  }
  return false;
}

uint32_t Stream::AddSync(uint32_t syncHandle, EngineSyncProc proc, void* user) {
  std::lock_guard<std::mutex> lock(metaMutex_);
  if (Freed()) return 0;
  syncs_.push_back({syncHandle, proc, user});
  return syncHandle;
}

void Stream::OnMeta(const std::string& text) {
  std::vector<Sync> syncs;
  {
    std::lock_guard<std::mutex> lock(metaMutex_);
    if (text.empty() || text == meta_) return;
    meta_ = text;
    ++metaVersion_;
    syncs = syncs_;
  }
  const uint32_t handle = handle_.load(std::memory_order_acquire);
  // Outside the lock: a callback may ask for the tags at once.
  for (const auto& sync : syncs) sync.proc(sync.handle, handle, 0, sync.user);
}

bool Stream::Play(uint32_t prebufPercent) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Freed() || !output_) return false;
  prebuf_.store(prebufPercent, std::memory_order_relaxed);
  playRequested_.store(true, std::memory_order_release);
  output_->Add(channel_);
  if (prebufPercent == 0) channel_->started.store(true, std::memory_order_release);
  return true;
}

void Stream::MaybeStartOutput() {
  if (!playRequested_.load(std::memory_order_acquire) || channel_->started.load(std::memory_order_acquire)) return;
  bool ready = decoderDone_.load(std::memory_order_acquire);
  if (!ready) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!source_) return;
    ByteRing& ring = source_->Ring();
    const uint64_t fill = ring.TotalWritten() - ring.TotalRead();
    ready = fill * 100 >= static_cast<uint64_t>(prebuf_.load(std::memory_order_relaxed)) * ring.Capacity() ||
            ring.Closed() || source_->Ended();
  }
  if (ready) channel_->started.store(true, std::memory_order_release);
}

void Stream::DecoderLoop() {
  std::vector<float> pcm;
  std::size_t offset = 0;  // samples of pcm already in the ring
  bool inputEnded = false;
  while (!stop_.load(std::memory_order_acquire)) {
    MaybeStartOutput();
    if (offset < pcm.size()) {
      const std::size_t frames = (pcm.size() - offset) / PcmRing::kChannels;
      offset += channel_->pcm.Write(pcm.data() + offset, frames) * PcmRing::kChannels;
      if (offset < pcm.size()) {
        std::unique_lock<std::mutex> lock(stopMutex_);
        stopCv_.wait_for(lock, kFullWait, [this] { return stop_.load(std::memory_order_acquire); });
        continue;
      }
    }
    pcm.clear();
    offset = 0;
    const bool more = decoder_->Next(&pcm);
    std::string title;
    if (decoder_->TakeTitle(&title)) OnMeta(title);
    if (!more && pcm.empty()) {
      inputEnded = !stop_.load(std::memory_order_acquire);
      break;
    }
  }
  // Whatever is still in pcm when the input ended is written out first.
  while (inputEnded && offset < pcm.size() && !stop_.load(std::memory_order_acquire)) {
    offset += channel_->pcm.Write(pcm.data() + offset, (pcm.size() - offset) / PcmRing::kChannels) *
              PcmRing::kChannels;
    std::unique_lock<std::mutex> lock(stopMutex_);
    stopCv_.wait_for(lock, kFullWait, [this] { return stop_.load(std::memory_order_acquire); });
  }
  decoderDone_.store(true, std::memory_order_release);
  MaybeStartOutput();
  if (inputEnded) {
    bool ended = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended = source_ && (source_->Ended() || source_->Ring().Closed());
    }
    if (ended) SendDownloadEnd();
  }
}

uint32_t Stream::Active() const {
  if (Freed() || !playRequested_.load(std::memory_order_acquire)) return ENGINE_ACTIVE_STOPPED;
  if (decoderDone_.load(std::memory_order_acquire) && channel_->pcm.AvailableFrames() == 0) {
    return ENGINE_ACTIVE_STOPPED;
  }
  if (!channel_->started.load(std::memory_order_acquire) || channel_->underrun.load(std::memory_order_acquire)) {
    return ENGINE_ACTIVE_STALLED;
  }
  return ENGINE_ACTIVE_PLAYING;
}

bool Stream::Spectrum(float* out512) const {
  if (Freed()) return false;
  // One transform context per calling thread: set up once, no lock.
  thread_local Fft1024 fft;
  float samples[PlayedHistory::kSize];
  channel_->history.Snapshot(samples);
  fft.Magnitudes(samples, out512);
  return true;
}

}  // namespace engine
