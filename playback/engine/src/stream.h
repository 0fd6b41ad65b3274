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

class Stream {
 public:
  struct Download {
    EngineDownloadProc proc = nullptr;
    void* user = nullptr;
    bool headersFirst = false;  // ENGINE_STREAM_STATUS
  };

  // Takes an opened source and decoder (the open itself is the engine's).
  Stream(std::unique_ptr<HttpSource> source, std::unique_ptr<Decoder> decoder,
         std::shared_ptr<CancelToken> cancel, int outRate, Download download);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Starts the decoder thread; `handle` is what callbacks receive.
  void Start(uint32_t handle, Output* output);
  // Stops output and network, joins every thread of the stream. Returns
  // false when it had been freed already.
  bool Free();

  uint64_t FilePosition(uint32_t mode, bool* ok) const;
  // Header list or metadata text for `kind`; false when there is none.
  bool Tags(uint32_t kind, std::string* out) const;
  uint32_t AddSync(uint32_t syncHandle, EngineSyncProc proc, void* user);
  bool Play(uint32_t prebufPercent);
  uint32_t Active() const;
  bool Spectrum(float* out512) const;
  bool Freed() const { return freed_.load(std::memory_order_acquire); }

 private:
  struct Sync {
    uint32_t handle;
    EngineSyncProc proc;
    void* user;
  };

  void DecoderLoop();
  void MaybeStartOutput();
  void OnMeta(const std::string& text);
  void SendDownloadEnd();

  mutable std::mutex mutex_;  // guards source_/decoder_ against Free()
  std::unique_ptr<HttpSource> source_;
  std::unique_ptr<Decoder> decoder_;
  std::shared_ptr<CancelToken> cancel_;
  std::shared_ptr<Channel> channel_;
  ResponseInfo response_;  // copied at open: tags never need the source
  Download download_;
  std::atomic<bool> downloadEndSent_{false};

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

  mutable std::mutex metaMutex_;
  std::string meta_;
  uint64_t metaVersion_ = 0;
  std::vector<Sync> syncs_;
};

}  // namespace engine
