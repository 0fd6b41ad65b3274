#include "output.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include "audio_engine.h"

namespace engine {

void PlayedHistory::Push(const float* mono, std::size_t n) {
  if (n > kSize) {
    mono += n - kSize;
    n = kSize;
  }
  const uint32_t seq = seq_.load(std::memory_order_relaxed);
  seq_.store(seq + 1, std::memory_order_relaxed);
  // Release on every sample (free on x86): a reader that sees one new sample
  // also sees the odd sequence number, without fences ThreadSanitizer cannot model.
  uint32_t pos = pos_.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < n; ++i) {
    ring_[pos].store(mono[i], std::memory_order_release);
    pos = (pos + 1) % kSize;
  }
  pos_.store(pos, std::memory_order_release);
  seq_.store(seq + 2, std::memory_order_release);
}

uint32_t PlayedHistory::Snapshot(float* out) const {
  // The writer runs once per device buffer (~50 ms), so a retry is rare;
  // after a few, a slightly torn picture is acceptable for a spectrum.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const uint32_t before = seq_.load(std::memory_order_acquire);
    if (before & 1u) {
      std::this_thread::yield();
      continue;
    }
    const uint32_t pos = pos_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < kSize; ++i) out[i] = ring_[(pos + i) % kSize].load(std::memory_order_acquire);
    if (seq_.load(std::memory_order_relaxed) == before) return before;
  }
  return 1;
}

uint32_t Output::OpenDevice(int rate) {
  JoinCloser();  // SDL's audio subsystem comes up only once the last one is down
  // SDL would otherwise take SIGINT and SIGTERM and turn them into a quit
  // event nobody reads: the host program decides what ends it.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  // About 50 ms (the power of two nearest a twentieth of a second): twice
  // the 24 ms SDL picks for some back ends, which is too little for a
  // player sharing the machine with everything else; more would delay the
  // first sound, as the sound server holds about as much again. The PCM
  // ring's half second rides out the decoder's own hiccups.
  uint16_t samples = 256;
  while (samples < 16384 && samples * 40 <= rate) samples = static_cast<uint16_t>(samples * 2);
  want.samples = samples;
  want.callback = &Output::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No allowed changes: SDL converts to the device, we always mix float stereo.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
  }
  // Opened paused: the callback does not run until it is unpaused.
  const std::size_t frames = std::max<std::size_t>(have.samples, samples);
  if (mono_.size() < frames) {
    scratch_.assign(frames * 2, 0.0f);
    mono_.assign(frames, 0.0f);
  }
  closing_.store(false, std::memory_order_release);
  return device;
}

void Output::CloseDevice() {
  if (device_ == 0) return;
  // Closing waits for the back end's next request for data (with
  // PulseAudio up to a few hundred milliseconds): a thread of its own does
  // it, so that Stop returns at once. Its callbacks touch nothing of ours
  // from here on.
  SDL_LockAudioDevice(device_);
  closing_.store(true, std::memory_order_release);
  SDL_UnlockAudioDevice(device_);
  const uint32_t device = device_;
  device_ = 0;
  auto close = [device] {
    SDL_CloseAudioDevice(device);  // waits for the callback to return
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ReleaseThreadState();
  };
  try {
    closer_ = std::thread(close);
  } catch (const std::system_error&) {
    close();
  }
}

void Output::ReleaseThreadState() { SDL_TLSCleanup(); }

void Output::JoinCloser() {
  if (closer_.joinable()) closer_.join();
}

bool Output::Open(int rate, int* error) {
  std::lock_guard<std::mutex> lock(lifeMutex_);
  JoinCloser();
  // A sound system that does not come up now is an error for the caller
  // now, not a silent stream later; the device itself opens at play.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *error = ENGINE_ERROR_DEVICE;
    return false;
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  channels_.reserve(16);
  rate_.store(rate, std::memory_order_release);
  return true;
}

void Output::Close() {
  std::lock_guard<std::mutex> lock(lifeMutex_);
  CloseDevice();
  JoinCloser();
  channels_.clear();
  rate_.store(0, std::memory_order_release);
}

bool Output::DeviceOpen() const {
  std::lock_guard<std::mutex> lock(lifeMutex_);
  return device_ != 0;
}

void Output::Add(std::shared_ptr<Channel> channel) {
  std::lock_guard<std::mutex> lock(lifeMutex_);
  if (!IsOpen() || std::find(channels_.begin(), channels_.end(), channel) != channels_.end()) return;
  if (device_ != 0) SDL_LockAudioDevice(device_);
  channels_.push_back(std::move(channel));
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

bool Output::Start(const Channel* channel, int* error) {
  std::lock_guard<std::mutex> lock(lifeMutex_);
  auto it = std::find_if(channels_.begin(), channels_.end(), [&](const auto& c) { return c.get() == channel; });
  if (it == channels_.end()) return false;
  if (device_ == 0) {
    // A device that just failed is not retried at every decoder turn.
    const auto now = std::chrono::steady_clock::now();
    if (lastFailure_ != std::chrono::steady_clock::time_point{} && now - lastFailure_ < std::chrono::seconds(1)) {
      *error = ENGINE_ERROR_DEVICE;
      return false;
    }
    device_ = OpenDevice(rate_.load(std::memory_order_acquire));
    if (device_ == 0) {
      lastFailure_ = now;
      *error = ENGINE_ERROR_DEVICE;
      return false;
    }
    lastFailure_ = {};
    (*it)->started.store(true, std::memory_order_release);
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }
  (*it)->started.store(true, std::memory_order_release);
  return true;
}

void Output::Remove(const Channel* channel) {
  std::shared_ptr<Channel> keep;  // released after the unlock
  std::lock_guard<std::mutex> lock(lifeMutex_);
  auto it = std::find_if(channels_.begin(), channels_.end(), [&](const auto& c) { return c.get() == channel; });
  if (it == channels_.end()) return;
  if (device_ != 0) SDL_LockAudioDevice(device_);
  keep = std::move(*it);
  channels_.erase(it);
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
  const bool anyStarted = std::any_of(channels_.begin(), channels_.end(),
                                      [](const auto& c) { return c->started.load(std::memory_order_acquire); });
  if (!anyStarted) CloseDevice();
}

void Output::Callback(void* user, uint8_t* stream, int len) {
  auto* self = static_cast<Output*>(user);
  if (self->closing_.load(std::memory_order_acquire)) {
    std::memset(stream, 0, static_cast<std::size_t>(len));
    return;
  }
  const auto frames = static_cast<std::size_t>(len) / (2 * sizeof(float));
  self->Mix(reinterpret_cast<float*>(stream), frames);
}

void Output::Mix(float* out, std::size_t frames) {
  std::fill(out, out + frames * 2, 0.0f);
  const float gain = static_cast<float>(volume_.load(std::memory_order_relaxed)) / 10000.0f;
  // Split in slices the size of the scratch buffers (the device may ask for
  // more than it said).
  const std::size_t slice = std::max<std::size_t>(mono_.size(), 1);
  for (const auto& channel : channels_) {
    if (!channel->started.load(std::memory_order_acquire)) continue;
    bool shortRead = false;
    for (std::size_t done = 0; done < frames; done += slice) {
      const std::size_t want = std::min(slice, frames - done);
      const std::size_t got = channel->pcm.Read(scratch_.data(), want);
      const std::size_t room = channel->pcm.FreeFrames();
      const std::size_t half = channel->pcm.CapacityFrames() / 2;
      if (got > 0 && room >= half && room - got < half) channel->WakeWriter();
      if (got < want) {
        shortRead = true;
        std::fill(scratch_.begin() + static_cast<std::ptrdiff_t>(got * 2),
                  scratch_.begin() + static_cast<std::ptrdiff_t>(want * 2), 0.0f);
      }
      float* dst = out + done * 2;
      for (std::size_t i = 0; i < want; ++i) {
        const float l = scratch_[2 * i];
        const float r = scratch_[2 * i + 1];
        dst[2 * i] += l * gain;
        dst[2 * i + 1] += r * gain;
        // The spectrum shows the music, not the loudspeaker: muting must
        // not flatten it.
        mono_[i] = 0.5f * (l + r);
      }
      channel->history.Push(mono_.data(), want);
    }
    channel->underrun.store(shortRead, std::memory_order_release);
  }
  for (std::size_t i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace engine
