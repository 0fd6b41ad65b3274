// Decoded audio between a stream's decoder thread (the one writer) and the
// SDL callback (the one reader). Lock-free, so the callback never waits.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace engine {

// Interleaved stereo float frames.
class PcmRing {
 public:
  static constexpr std::size_t kChannels = 2;

  explicit PcmRing(std::size_t frames) : frames_(frames), data_(frames * kChannels) {}

  std::size_t CapacityFrames() const { return frames_; }
  std::size_t AvailableFrames() const {
    // Read position first: it never passes the write position read after it.
    const std::size_t r = read_.load(std::memory_order_acquire);
    return std::min(frames_, written_.load(std::memory_order_acquire) - r);
  }
  std::size_t FreeFrames() const { return frames_ - AvailableFrames(); }

  // Writer side: copies as many frames as fit, returns how many.
  std::size_t Write(const float* in, std::size_t frames) {
    const std::size_t w = written_.load(std::memory_order_relaxed);
    const std::size_t r = read_.load(std::memory_order_acquire);
    const std::size_t n = std::min(frames, frames_ - (w - r));
    CopyIn(in, n, w % frames_);
    written_.store(w + n, std::memory_order_release);
    return n;
  }

  // Reader side: copies up to `frames` frames out, returns how many.
  std::size_t Read(float* out, std::size_t frames) {
    const std::size_t r = read_.load(std::memory_order_relaxed);
    const std::size_t w = written_.load(std::memory_order_acquire);
    const std::size_t n = std::min(frames, w - r);
    CopyOut(out, n, r % frames_);
    read_.store(r + n, std::memory_order_release);
    return n;
  }

 private:
  // A copy of n frames to or from ring position `at`, in at most two parts.
  void CopyIn(const float* in, std::size_t n, std::size_t at) {
    const std::size_t first = std::min(n, frames_ - at);
    std::memcpy(data_.data() + at * kChannels, in, first * kChannels * sizeof(float));
    std::memcpy(data_.data(), in + first * kChannels, (n - first) * kChannels * sizeof(float));
  }
  void CopyOut(float* out, std::size_t n, std::size_t at) {
    const std::size_t first = std::min(n, frames_ - at);
    std::memcpy(out, data_.data() + at * kChannels, first * kChannels * sizeof(float));
    std::memcpy(out + first * kChannels, data_.data(), (n - first) * kChannels * sizeof(float));
  }

  const std::size_t frames_;
  std::vector<float> data_;
  std::atomic<std::size_t> written_{0};
  std::atomic<std::size_t> read_{0};
};

}  // namespace engine
