// A scripted stand-in for the audio engine, for tests of the worker and of
// the main window: opens follow a queue of scripts, each poll of a stream
// gives the next buffer position, and every call is recorded. One engine
// per process (the table holds plain function pointers); Reset() between
// tests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine_api.h"

namespace fake {

struct Poll {
  uint32_t length;  // what mode 2 gives (0xFFFFFFFF: none)
  int64_t download;
  int64_t current;
};

struct OpenScript {
  uint32_t handle = 0;  // 0: the open fails with `error`
  int error = ENGINE_ERROR_CONNECT;
  // Block inside the open until its tag is cancelled (or Free runs); it then
  // fails with ENGINE_ERROR_CANCELLED, unless returnHandleAnyway.
  bool waitForCancel = false;
  bool returnHandleAnyway = false;
  // The polls of the buffer, in order; the last one repeats.
  std::vector<Poll> polls = {{1000, 800, 0}};
  // Header lines of kind 4 (HTTP) and kind 3 (ICY); absent means null.
  bool hasHttp = true;
  std::vector<std::string> httpLines;
  bool hasIcy = false;
  std::vector<std::string> icyLines;
  bool hasMeta = false;
  std::string meta;
};

struct Sync {
  uint32_t handle;
  EngineSyncProc proc;
  void* user;
};

class FakeEngine {
 public:
  static FakeEngine& Get();
  static EngineApi Api();

  void Reset();

  // ---- script (set before the calls happen; guarded by mutex)
  uint32_t version = ENGINE_VERSION;
  int initResult = 1;
  std::deque<OpenScript> opens;

  // ---- record
  int initCalls = 0;
  int freeCalls = 0;
  std::vector<std::pair<uint32_t, uint32_t>> configs;
  std::vector<uint32_t> freedHandles;   // every StreamFree argument, live or not
  std::vector<uint32_t> cancelledTags;
  std::vector<uint32_t> plays;
  std::vector<Sync> syncs;
  std::vector<std::string> openedUrls;
  int pendingOpens = 0;  // threads inside StreamCreateURL now

  // Waits (bounded) until `pred` holds; pred runs under the mutex.
  template <typename Pred>
  bool WaitFor(Pred pred, int timeoutMs = 10000) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(); });
  }
  // Changes the metadata of a live stream and calls its syncs on the
  // calling thread, as the engine's network thread would.
  void ChangeMeta(uint32_t handle, const std::string& meta);

  std::mutex mutex;
  std::condition_variable changed;

  // ---- internals used by the table's functions
  struct Stream {
    OpenScript script;
    size_t poll = 0;
    bool live = true;
  };
  std::vector<Stream> streams;  // by handle, looked up linearly
  Stream* Find(uint32_t handle);
  bool freed = false;  // Free ran: pending opens end
};

}  // namespace fake
