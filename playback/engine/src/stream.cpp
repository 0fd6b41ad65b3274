#include "stream.h"

#ifdef __linux__
#include <pthread.h>
#endif
#include <algorithm>
#include <chrono>

#include "fft.h"

namespace engine {

namespace {
// While the output has not started (pre-buffering, or a device that failed
// to open), a decoder with a full PCM ring looks again this often.
constexpr auto kNotStartedWait = std::chrono::milliseconds(10);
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
  if (endPending_) {
    ended_ = true;
    proc_(nullptr, 0, user_);
  }
}

void DownloadRelay::End() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!proc_ || ended_) return;
  // The end mark never comes before the header block.
  if (headersFirst_ && !headersSent_) {
    endPending_ = true;
    return;
  }
  ended_ = true;
  proc_(nullptr, 0, user_);
}

Stream::Stream(std::unique_ptr<Source> source, std::unique_ptr<Decoder> decoder,
               std::shared_ptr<CancelToken> life, int outRate, std::shared_ptr<MetaBoard> meta,
               std::shared_ptr<DownloadRelay> download)
    : source_(std::move(source)),
      decoder_(std::move(decoder)),
      life_(std::move(life)),
      decoderStop_(std::make_shared<CancelToken>(life_)),
      channel_(std::make_shared<Channel>(static_cast<std::size_t>(std::max(outRate, 8000) / 2))),
      meta_(std::move(meta)),
      download_(std::move(download)) {
  response_ = source_->Response();
  decoderStop_->SetWake([this, ring = &source_->Ring(), channel = channel_.get()] {
    // Taken so that a decoder between its check and its wait cannot miss it.
    { std::lock_guard<std::mutex> lock(stateMutex_); }
    stateCv_.notify_all();
    ring->Wake();           // a read of the empty network ring
    channel->WakeWriter();  // a wait for room in the PCM ring
  });
}

Stream::~Stream() { Free(); }

Stream::Activity Stream::SetActivity(Activity next) {
  Activity before;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    before = activity_.load(std::memory_order_relaxed);
    if (before != Activity::kFreed) activity_.store(next, std::memory_order_release);
  }
  stateCv_.notify_all();
  return before;
}

void Stream::Start(uint32_t handle, Output* output) {
  handle_.store(handle, std::memory_order_release);
  output_ = output;
  meta_->SetChannel(handle);
  std::string title;
  if (decoder_->TakeTitle(&title)) meta_->Post(title);
  decoder_->SetInterrupt(
      [this] {
        MaybeStartOutput();
        return Stopping();
      },
      decoderStop_.get());
  decoderThread_ = std::thread([this] {
#ifdef __linux__
    pthread_setname_np(pthread_self(), "decoder");  // tells the threads apart in top and /proc
#endif
    DecoderLoop();
    Output::ReleaseThreadState();
  });
}

bool Stream::Free() {
  bool already = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    already = SetActivity(Activity::kFreed) == Activity::kFreed;
  }
  if (already) {
    std::unique_lock<std::mutex> lock(stateMutex_);
    freeDoneCv_.wait(lock, [this] { return freeDone_; });
    return false;
  }
  if (output_) output_->Remove(channel_.get());
  life_->Cancel();  // the network and the decoder stop with it
  if (decoderThread_.joinable()) decoderThread_.join();
  decoderStop_->SetWake(nullptr);
  std::unique_ptr<Source> source;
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
    std::lock_guard<std::mutex> lock(stateMutex_);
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
  if (activity_.load(std::memory_order_acquire) != Activity::kOpened) return true;  // asked already
  prebuf_.store(prebufPercent, std::memory_order_relaxed);
  // Pre-buffering is over: the fill is no longer watched, and a burst
  // beyond the buffer may now be taken off the socket.
  if (source_) source_->Ring().OpenHeadroom();
  output_->Add(channel_);
  // The decoder starts the device once it has sound for it.
  SetActivity(prebufPercent == 0 ? Activity::kPlaying : Activity::kBuffering);
  return true;
}

// Decoder thread only: the source outlives it, no lock needed.
void Stream::MaybeStartOutput() {
  const Activity activity = activity_.load(std::memory_order_acquire);
  if (channel_->started.load(std::memory_order_acquire) ||
      (activity != Activity::kBuffering && activity != Activity::kPlaying)) {
    return;
  }
  if (activity == Activity::kBuffering) {
    ByteRing& ring = source_->Ring();
    const uint64_t fill = ring.TotalWritten() - ring.TotalRead();
    const bool ready = fill * 100 >= static_cast<uint64_t>(prebuf_.load(std::memory_order_relaxed)) * ring.Capacity() ||
                       ring.Closed() || source_->Ended();
    if (!ready) return;
  }
  // The device's first callbacks must find sound, not the decoder still
  // starting up: a busy machine would make that an audible gap. With the
  // server's burst this is a few milliseconds of decoding.
  if (channel_->pcm.AvailableFrames() < channel_->pcm.CapacityFrames() / 2) return;
  int error = ENGINE_OK;
  if (!output_->Start(channel_.get(), &error)) return;  // tried again at the decoder's next turn
  if (activity == Activity::kBuffering) SetActivity(Activity::kPlaying);
}

void Stream::StartDraining() {
  if (channel_->started.load(std::memory_order_acquire)) return;
  int error = ENGINE_OK;
  output_->Start(channel_.get(), &error);
}

void Stream::WaitForRoom(std::size_t frames) {
  MaybeStartOutput();
  if (!channel_->started.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> lock(stateMutex_);
    stateCv_.wait_for(lock, kNotStartedWait, [this] { return Stopping(); });
    return;
  }
  // The callback wakes us when its reads free half the ring: a few
  // wake-ups a second, with a quarter second still to play.
  const std::size_t need = std::min(frames, channel_->pcm.CapacityFrames() / 2);
  for (;;) {
    const uint32_t seen = channel_->space.load(std::memory_order_acquire);
    if (Stopping() || channel_->pcm.FreeFrames() >= need) return;
    channel_->space.wait(seen, std::memory_order_acquire);
  }
}

void Stream::DecoderLoop() {
  {
    // Until Play the decoder takes nothing more than the open needed to
    // recognise the format, so the buffer fill only rises while buffering.
    std::unique_lock<std::mutex> lock(stateMutex_);
    stateCv_.wait(lock, [this] { return activity_.load(std::memory_order_acquire) != Activity::kOpened || Stopping(); });
  }
  std::vector<float> pcm;
  std::size_t offset = 0;  // samples of pcm already in the ring
  bool inputEnded = false;
  while (!Stopping()) {
    MaybeStartOutput();
    if (offset < pcm.size()) {
      const std::size_t frames = (pcm.size() - offset) / PcmRing::kChannels;
      offset += channel_->pcm.Write(pcm.data() + offset, frames) * PcmRing::kChannels;
      if (offset < pcm.size()) {
        // Waiting for the pre-buffer, or playing slower than the network.
        WaitForRoom((pcm.size() - offset) / PcmRing::kChannels);
        continue;
      }
    }
    pcm.clear();
    offset = 0;
    const bool more = decoder_->Next(&pcm);
    std::string title;
    if (decoder_->TakeTitle(&title)) meta_->Post(title);
    if (!more && pcm.empty()) {
      inputEnded = !Stopping();
      break;
    }
  }
  // Whatever is still in pcm when the input ended is written out first.
  while (inputEnded && offset < pcm.size() && !Stopping()) {
    offset += channel_->pcm.Write(pcm.data() + offset, (pcm.size() - offset) / PcmRing::kChannels) *
              PcmRing::kChannels;
    if (offset < pcm.size()) {
      StartDraining();  // nothing more will come
      WaitForRoom((pcm.size() - offset) / PcmRing::kChannels);
    }
  }
  if (inputEnded) {
    StartDraining();
    SetActivity(Activity::kDraining);
  }
}

uint32_t Stream::Active() const {
  const bool underrun = channel_->underrun.load(std::memory_order_acquire);
  switch (activity_.load(std::memory_order_acquire)) {
    case Activity::kOpened:
    case Activity::kFreed:
      return ENGINE_ACTIVE_STOPPED;
    case Activity::kBuffering:
      return ENGINE_ACTIVE_STALLED;
    case Activity::kPlaying:
      return underrun ? ENGINE_ACTIVE_STALLED : ENGINE_ACTIVE_PLAYING;
    case Activity::kDraining:
      if (channel_->pcm.AvailableFrames() == 0) return ENGINE_ACTIVE_STOPPED;
      return underrun ? ENGINE_ACTIVE_STALLED : ENGINE_ACTIVE_PLAYING;
  }
  return ENGINE_ACTIVE_STOPPED;
}

bool Stream::Spectrum(float* out512) const {
  if (Freed()) return false;
  static_assert(std::tuple_size_v<decltype(spectrum_)> == Fft1024::kBins);
  std::lock_guard<std::mutex> lock(spectrumMutex_);
  if (channel_->history.Version() != spectrumVersion_) {
    // One transform context per calling thread: set up once.
    thread_local Fft1024 fft;
    float samples[PlayedHistory::kSize];
    spectrumVersion_ = channel_->history.Snapshot(samples);
    fft.Magnitudes(samples, spectrum_.data());
  }
  std::copy(spectrum_.begin(), spectrum_.end(), out512);
  return true;
}

}  // namespace engine
