// The sound device (SDL2) and the per-stream state that its callback reads.
// The callback only copies from pre-filled rings: no blocking lock of ours,
// no allocation, no decoding; the channel list changes only while SDL's
// device lock keeps the callback out.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pcm_ring.h"
#include "platform.h"

namespace engine {

// The last kSize mono samples of one stream handed to the device, before
// the volume (silence where the stream ran short). Written by the callback,
// read by any thread without making the callback wait (a sequence lock; a
// reader retries instead).
class PlayedHistory {
 public:
  static constexpr std::size_t kSize = 1024;
  void Push(const float* mono, std::size_t n);  // callback only
  // kSize values, oldest first. Returns the even version it copied, which
  // changes with every Push, or an odd number for a picture torn by one.
  uint32_t Snapshot(float* out) const;
  uint32_t Version() const { return seq_.load(std::memory_order_acquire); }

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
  // Bumped when the callback's reads make half of pcm free, and by a stop;
  // the decoder sleeps on it (WakeAll: the callback never blocks).
  std::atomic<uint32_t> space{0};
  void WakeWriter() {
    space.fetch_add(1, std::memory_order_release);
    WakeAll(space);
  }
};

// The sound device is open only while a started channel is in the mix: a
// player that is stopped keeps no client at the sound server and wakes no
// thread. SDL's audio subsystem comes and goes with the device, because
// some back ends (PulseAudio) keep a server connection of their own for it.
class Output {
 public:
  // Checks that the sound system comes up; the device opens later, at
  // `rate`, stereo float, with a ~50 ms buffer. False with *error =
  // ENGINE_ERROR_DEVICE.
  bool Open(int rate, int* error);
  // Closes the device and drops every channel.
  void Close();
  // Between Open and Close (the device itself may be closed).
  bool IsOpen() const { return rate_.load(std::memory_order_acquire) != 0; }
  int Rate() const { return rate_.load(std::memory_order_acquire); }
  bool DeviceOpen() const;
  // For a thread of ours that called into SDL (a decoder starting the
  // device), as it ends: SDL keeps per-thread state it frees only for its
  // own threads.
  static void ReleaseThreadState();

  // Puts a channel in the mix, not started yet.
  void Add(std::shared_ptr<Channel> channel);
  // Starts a channel of the mix, opening the device for it when it is
  // closed. False when the channel is not (or no longer) in the mix, or
  // with *error = ENGINE_ERROR_DEVICE when the device does not open.
  bool Start(const Channel* channel, int* error);
  // Takes a channel out; the device closes after the last one.
  void Remove(const Channel* channel);

  void SetVolume(uint32_t volume) { volume_.store(volume, std::memory_order_relaxed); }

  // Mixes `frames` stereo frames of every started channel into `out`.
  // Public for tests; the device calls it from its own thread.
  void Mix(float* out, std::size_t frames);

 private:
  static void Callback(void* user, uint8_t* stream, int len);
  // All with lifeMutex_ held.
  uint32_t OpenDevice(int rate);
  void CloseDevice();  // returns before the device is closed
  void JoinCloser();   // until it is

  mutable std::mutex lifeMutex_;  // the device's life and channels_' changes; never taken by the callback
  uint32_t device_ = 0;
  std::atomic<int> rate_{0};
  std::chrono::steady_clock::time_point lastFailure_{};
  std::thread closer_;                 // closes the last device
  std::atomic<bool> closing_{false};  // the device's callbacks play silence
  std::vector<std::shared_ptr<Channel>> channels_;
  std::vector<float> scratch_;  // sized before the device starts: the callback never allocates
  std::vector<float> mono_;
  std::atomic<uint32_t> volume_{10000};
};

}  // namespace engine
