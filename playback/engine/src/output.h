// The sound device (SDL2) and the per-stream state that its callback reads.
// The callback only copies from pre-filled rings: no blocking lock of ours,
// no allocation, no decoding; the channel list changes only while SDL's
// device lock keeps the callback out.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pcm_ring.h"

namespace engine {

// The last kSize mono samples of one stream handed to the device, before
// the volume (silence where the stream ran short). Written by the callback,
// read by any thread without making the callback wait (a sequence lock; a
// reader retries instead).
class PlayedHistory {
 public:
  static constexpr std::size_t kSize = 1024;
  void Push(const float* mono, std::size_t n);  // callback only
  void Snapshot(float* out) const;              // kSize values, oldest first

 private:
  std::atomic<uint32_t> seq_{0};
  std::atomic<uint32_t> pos_{0};  // next slot to write
  std::array<std::atomic<float>, kSize> ring_{};
};

// What the callback knows of one stream.
struct Channel {
  explicit Channel(std::size_t frames) : pcm(frames) {}
  PcmRing pcm;
  std::atomic<bool> started{false};   // the callback takes from pcm
  std::atomic<bool> underrun{false};  // the last callback found pcm short
  PlayedHistory history;
};

class Output {
 public:
  // Opens the default device at `rate`, stereo float, ~100 ms buffer, and
  // starts the callback. False with *error = ENGINE_ERROR_DEVICE.
  bool Open(int rate, int* error);
  void Close();
  bool IsOpen() const { return device_ != 0; }
  int Rate() const { return rate_; }

  void Add(std::shared_ptr<Channel> channel);
  void Remove(const Channel* channel);

  void SetVolume(uint32_t volume) { volume_.store(volume, std::memory_order_relaxed); }

  // Mixes `frames` stereo frames of every started channel into `out`.
  // Public for tests; the device calls it from its own thread.
  void Mix(float* out, std::size_t frames);

 private:
  static void Callback(void* user, uint8_t* stream, int len);

  uint32_t device_ = 0;
  int rate_ = 0;
  std::vector<std::shared_ptr<Channel>> channels_;
  std::vector<float> scratch_;  // sized at Open: the callback never allocates
  std::vector<float> mono_;
  std::atomic<uint32_t> volume_{10000};
};

}  // namespace engine
