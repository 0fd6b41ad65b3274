// Play's background half: OpenStreamWorker on its own thread, its reports to
// the main window, and the title handover of the engine's metadata callback.
//
// Threads. The owner (the main window) calls every method on the
// user-interface thread. Each worker runs on a detached thread of its own and
// hands each report over synchronously: it posts the report to the
// user-interface thread and waits until the window has handled it, or until
// the report was discarded (cancel or shutdown). The metadata callback, on
// an engine thread, posts a copy of the title and never waits, because the
// user-interface thread may be inside BASS_StreamFree of that very stream.
//
// Cancelling. Every worker has a generation (1, 2, ...), used as its engine
// open tag. CancelWorker() marks the live worker cancelled and aborts its
// open (BASS_CancelOpens) and drops the report the worker may be waiting on;
// it never waits for the worker. A cancelled worker sends nothing more (and
// so never waits for the window again), never writes StreamHandle, frees
// any stream it got and ends by itself. The window only accepts reports stamped with the current
// generation, so a report already on its way when the cancel came is
// dropped too.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine_api.h"
#include "player_reports.h"

// The title in the current metadata of `handle` (BASS_ChannelGetTags kind 5),
// or nullopt when there is no metadata or no "StreamTitle=" in it.
std::optional<std::string> ReadStreamTitle(const EngineApi& engine, uint32_t handle);

class StreamOpener {
 public:
  StreamOpener(const EngineApi& engine, PlayerReportSink& sink);
  // Shutdown(), then drops the report relay; workers still running end on
  // their own without touching the window.
  ~StreamOpener();
  StreamOpener(const StreamOpener&) = delete;
  StreamOpener& operator=(const StreamOpener&) = delete;

  // Starts OpenStreamWorker(url) with its own copy of the URL and returns its
  // generation, which OpenerThread() gives until the worker ends or is
  // cancelled. The caller checks OpenerThread() == 0 first.
  uint32_t Start(const std::string& url);

  // Cancels the live worker, if any, and stops accepting the reports and
  // titles of the current generation. Returns at once.
  void CancelWorker();

  // The generation whose reports the window acts on (0: none).
  uint32_t AcceptedGeneration() const;

  // The engine handle of the current stream (0: none). Written by the worker
  // once per open; read by Stop, the spectrum feed and the title reader.
  uint32_t StreamHandle() const;
  // Non-zero (the generation) while an uncancelled worker runs.
  uint32_t OpenerThread() const;

  // From now on no report and no title reaches the window; the live worker
  // is cancelled. Reports that are waiting are discarded and their senders
  // released. Call before BASS_Free.
  void Shutdown();

  const EngineApi& Engine() const { return engine_; }

  // Waits, at most `limit`, until no worker thread of this process runs any
  // more. main() calls it after the window is gone, so the process does not
  // end under a worker that is just returning from the engine.
  static bool WaitForWorkers(std::chrono::milliseconds limit);

  // Runs `run` on a detached thread of its own, throwing std::system_error
  // when the system has no thread to give (as std::thread does). Replaceable
  // so tests can see what a refused thread leaves; nullptr: std::thread.
  using ThreadStarter = void (*)(std::function<void()> run);
  static void SetThreadStarter(ThreadStarter starter);

  struct Shared;

 private:
  const EngineApi& engine_;
  std::shared_ptr<Shared> shared_;
};
