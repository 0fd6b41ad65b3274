#include "stream.h"

#include <chrono>

#include "fft.h"

namespace engine {

namespace {
// When the PCM ring is full the decoder sleeps this long; the ring holds
// half a second, so this keeps it full at a few wake-ups per buffer.
constexpr auto kFullWait = std::chrono::milliseconds(10);
}  // namespace

void MetaBoard::Post(const std::string& text) {
  std::vector<Sync> syncs;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (text.empty() || text == text_) return;
    text_ = text;
    syncs = syncs_;
  }
  const uint32_t channel = channel_.load(std::memory_order_acquire);
  // Outside the lock: a callback may ask for the tags at once.
  for (const auto& sync : syncs) sync.proc(sync.handle, channel, 0, sync.user);
}

bool MetaBoard::Text(std::string* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (text_.empty()) return false;
  *out = text_;
  return true;
}

bool MetaBoard::AddSync(uint32_t syncHandle, EngineSyncProc proc, void* user) {
  std::lock_guard<std::mutex> lock(mutex_);
  syncs_.push_back({syncHandle, proc, user});
  return true;
}

void DownloadRelay::Data(const uint8_t* data, std::size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!proc_ || ended_) return;
  if (headersFirst_ && !headersSent_) {
    early_.append(reinterpret_cast<const char*>(data), n);
    return;
  }
  proc_(data, static_cast<uint32_t>(n), user_);
}

void DownloadRelay::Headers(const std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!proc_ || headersSent_) return;
  headersSent_ = true;
  if (headersFirst_) {
    std::string block;
    for (const auto& line : lines) {
      block.append(line);
      block.push_back('\0');
    }
    block.push_back('\0');
    proc_(block.data(), static_cast<uint32_t>(block.size()), user_);
  }
  if (!early_.empty()) proc_(early_.data(), static_cast<uint32_t>(early_.size()), user_);
  std::string().swap(early_);
}

void DownloadRelay::End() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!proc_ || ended_) return;
  ended_ = true;
  proc_(nullptr, 0, user_);
}

Stream::Stream(std::unique_ptr<HttpSource> source, std::unique_ptr<Decoder> decoder,
               std::shared_ptr<CancelToken> cancel, int outRate, std::shared_ptr<MetaBoard> meta,
               std::shared_ptr<DownloadRelay> download)
    : source_(std::move(source)),
      decoder_(std::move(decoder)),
      cancel_(std::move(cancel)),
      channel_(std::make_shared<Channel>(static_cast<std::size_t>(std::max(outRate, 8000) / 2))),
      meta_(std::move(meta)),
      download_(std::move(download)) {
  response_ = source_->Response();
}

Stream::~Stream() { Free(); }

void Stream::Start(uint32_t handle, Output* output) {
  handle_.store(handle, std::memory_order_release);
  output_ = output;
  meta_->SetChannel(handle);
  std::string title;
  if (decoder_->TakeTitle(&title)) meta_->Post(title);
  decoder_->SetInterrupt([this] {
    MaybeStartOutput();
    return stop_.load(std::memory_order_acquire);
  });
  decoderThread_ = std::thread([this] { DecoderLoop(); });
}

bool Stream::Free() {
  bool already = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    already = freed_.exchange(true, std::memory_order_acq_rel);
  }
  if (already) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    freeDoneCv_.wait(lock, [this] { return freeDone_; });
    return false;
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
  if (download_) download_->End();
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    freeDone_ = true;
  }
  freeDoneCv_.notify_all();
  return true;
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
      // Once the download is over, what is buffered is all there will be:
      // the buffer counts as full, or there is no length left to fill.
      if (ring.Closed()) {
        const std::size_t left = ring.Available();
        return left > 0 ? left : 0xFFFFFFFFu;
      }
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
  if (kind == ENGINE_TAG_META) return meta_->Text(out);
  return false;
}

bool Stream::AddSync(uint32_t syncHandle, EngineSyncProc proc, void* user) {
  if (Freed()) return false;
  return meta_->AddSync(syncHandle, proc, user);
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
    // Decoder thread only: the source outlives it, no lock needed.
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
        // Not playing yet, or playing slower than the network: the download
        // may end meanwhile, and the download callback hears of it now.
        if (download_ && source_->Ended()) download_->End();
        std::unique_lock<std::mutex> lock(stopMutex_);
        stopCv_.wait_for(lock, kFullWait, [this] { return stop_.load(std::memory_order_acquire); });
        continue;
      }
    }
    pcm.clear();
    offset = 0;
    const bool more = decoder_->Next(&pcm);
    std::string title;
    if (decoder_->TakeTitle(&title)) meta_->Post(title);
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
    if (download_ && (source_->Ended() || source_->Ring().Closed())) download_->End();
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
