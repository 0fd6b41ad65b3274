// One open stream: its network source, its decoder thread, and the channel
// the output mixes. The engine's handle table holds it by shared_ptr, so a
// call in progress keeps it alive while another thread frees it; after
// Free() every query answers "freed" without touching the source.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_engine.h"
#include "decoder.h"
#include "output.h"
#include "source.h"

namespace engine {

// The metadata text of one stream and the syncs waiting for its changes.
// Made before the network side starts, so no early title is missed.
class MetaBoard {
 public:
  // A new text (network thread for ICY, decoder thread for Ogg tags):
  // when it differs from the last, every sync is called, outside the lock.
  void Post(const std::string& text);
  bool Text(std::string* out) const;  // false until the first text
  bool AddSync(uint32_t syncHandle, EngineSyncProc proc, void* user);
  void SetChannel(uint32_t handle) { channel_.store(handle, std::memory_order_release); }

 private:
  struct Sync {
    uint32_t handle;
    EngineSyncProc proc;
    void* user;
  };
  mutable std::mutex mutex_;
  std::string text_;
  std::vector<Sync> syncs_;
  std::atomic<uint32_t> channel_{0};
};

// Hands the downloaded bytes to the caller's download callback, the
// response header block first when asked, and the end mark once.
class DownloadRelay {
 public:
  DownloadRelay(EngineDownloadProc proc, void* user, bool headersFirst)
      : proc_(proc), user_(user), headersFirst_(headersFirst) {}
  void Data(const uint8_t* data, std::size_t n);  // network thread
  // Once the response is known: the header block, then what came before it
  // (and the end mark, when the download ended that early).
  void Headers(const std::vector<std::string>& lines);
  void End();  // network thread at the end of the download, or Free()

 private:
  std::mutex mutex_;
  EngineDownloadProc proc_;
  void* user_;
  bool headersFirst_;
  bool headersSent_ = false;
  bool ended_ = false;
  bool endPending_ = false;  // ended before the header block went out
  std::string early_;  // data that came before the header block went out
};

class Stream {
 public:
  // What the stream is doing; changed only by SetActivity.
  enum class Activity {
    kOpened,     // open done; the decoder keeps still until Play
    kBuffering,  // Play asked; the output waits for the pre-buffer
    kPlaying,    // the output takes the decoded audio
    kDraining,   // the input ended; the output plays out what is left
    kFreed,      // final
  };

  // Takes an opened source and decoder (the open itself is the engine's).
  // `life` is the stream's token in the cancel tree: the source's stop is
  // its child already, the decoder's stop becomes one.
  Stream(std::unique_ptr<Source> source, std::unique_ptr<Decoder> decoder,
         std::shared_ptr<CancelToken> life, int outRate, std::shared_ptr<MetaBoard> meta,
         std::shared_ptr<DownloadRelay> download);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Starts the decoder thread; `handle` is what callbacks receive.
  void Start(uint32_t handle, Output* output);
  // Stops output and network, joins every thread of the stream. Returns
  // false when it had been freed already; a free still running on another
  // thread is waited for, so no callback comes after either returns.
  bool Free();

  uint64_t FilePosition(uint32_t mode, bool* ok) const;
  // Header list or metadata text for `kind`; false when there is none.
  bool Tags(uint32_t kind, std::string* out) const;
  bool AddSync(uint32_t syncHandle, EngineSyncProc proc, void* user);
  bool Play(uint32_t prebufPercent);
  uint32_t Active() const;
  bool Spectrum(float* out512) const;
  bool Freed() const { return activity_.load(std::memory_order_acquire) == Activity::kFreed; }

 private:
  // The one place the activity changes: wakes the decoder thread; nothing
  // leaves kFreed. Returns the activity it replaced.
  Activity SetActivity(Activity next);
  void DecoderLoop();
  void MaybeStartOutput();
  // The input ended: what is decoded plays, however little it is.
  void StartDraining();
  // Sleeps until the PCM ring has room for `frames` (or half of it), or
  // the stream stops; while the output has not started, only briefly.
  void WaitForRoom(std::size_t frames);
  bool Stopping() const { return decoderStop_->Cancelled(); }

  mutable std::mutex mutex_;  // guards source_/decoder_ against Free()
  std::unique_ptr<Source> source_;
  std::unique_ptr<Decoder> decoder_;
  std::shared_ptr<CancelToken> life_;
  std::shared_ptr<CancelToken> decoderStop_;  // child of life_
  std::shared_ptr<Channel> channel_;
  ResponseInfo response_;  // copied at open: tags never need the source
  std::shared_ptr<MetaBoard> meta_;
  std::shared_ptr<DownloadRelay> download_;

  Output* output_ = nullptr;
  std::atomic<uint32_t> handle_{0};
  std::atomic<Activity> activity_{Activity::kOpened};  // written under stateMutex_
  std::atomic<uint32_t> prebuf_{0};
  std::thread decoderThread_;
  // The decoder thread's waits and the activity's changes. A leaf lock:
  // nothing under it touches another lock but through lock-free reads.
  std::mutex stateMutex_;
  std::condition_variable stateCv_;
  bool freeDone_ = false;  // guarded by stateMutex_
  std::condition_variable freeDoneCv_;
  // The last spectrum and the played samples' version it was made of: the
  // window asks 50 times a second, the device plays a new buffer about 20
  // times, so most asks need no transform.
  mutable std::mutex spectrumMutex_;
  mutable uint32_t spectrumVersion_ = 1;  // odd: none yet
  mutable std::array<float, 512> spectrum_{};
};

}  // namespace engine
