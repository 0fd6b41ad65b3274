// One open stream: its network source, its decoder thread, and the channel
// the output mixes. The engine's handle table holds it by shared_ptr, so a
// call in progress keeps it alive while another thread frees it; after
// Free() every query answers "freed" without touching the source.
#pragma once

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
  // Once the response is known: the header block, then what came before it.
  void Headers(const std::vector<std::string>& lines);
  void End();

 private:
  std::mutex mutex_;
  EngineDownloadProc proc_;
  void* user_;
  bool headersFirst_;
  bool headersSent_ = false;
  bool ended_ = false;
  std::string early_;  // data that came before the header block went out
};

class Stream {
 public:
  // Takes an opened source and decoder (the open itself is the engine's).
  Stream(std::unique_ptr<HttpSource> source, std::unique_ptr<Decoder> decoder,
         std::shared_ptr<CancelToken> cancel, int outRate, std::shared_ptr<MetaBoard> meta,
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
  bool Freed() const { return freed_.load(std::memory_order_acquire); }

 private:
  void DecoderLoop();
  void MaybeStartOutput();

  mutable std::mutex mutex_;  // guards source_/decoder_ against Free()
  std::unique_ptr<HttpSource> source_;
  std::unique_ptr<Decoder> decoder_;
  std::shared_ptr<CancelToken> cancel_;
  std::shared_ptr<Channel> channel_;
  ResponseInfo response_;  // copied at open: tags never need the source
  std::shared_ptr<MetaBoard> meta_;
  std::shared_ptr<DownloadRelay> download_;

  Output* output_ = nullptr;
  std::atomic<uint32_t> handle_{0};
  std::atomic<bool> freed_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> playRequested_{false};
  std::atomic<uint32_t> prebuf_{0};
  std::atomic<bool> decoderDone_{false};
  std::thread decoderThread_;
  std::mutex stopMutex_;
  std::condition_variable stopCv_;
  bool freeDone_ = false;  // guarded by stopMutex_
  std::condition_variable freeDoneCv_;
};

}  // namespace engine
