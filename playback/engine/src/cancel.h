// One cancel tree per engine: every wait of a stream or an open checks one
// token, and a token triggers when it is cancelled, when its parent (or any
// ancestor) triggers, or when its own or an ancestor's deadline passes.
//
//   engine root (BASS_Free)
//    ├─ open tag (BASS_CancelOpens)
//    │   └─ one open's life ── its deadline (the whole open, playlists and
//    │        │                format recognition included)
//    │        ├─ network stop  (curl's progress callback, the ring writer)
//    │        └─ decoder stop  (FFmpeg's AVIOInterruptCB, the decoder's waits)
//    └─ a live stream's life (the open's, moved here once the open is done)
//
// Cancel() pushes the trigger down to every descendant at once; a deadline
// is read on each check, so it costs no thread. All members are safe to
// call from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

class CancelToken {
 public:
  using Clock = std::chrono::steady_clock;

  CancelToken();  // a root
  explicit CancelToken(std::shared_ptr<CancelToken> parent);
  ~CancelToken();
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Triggers this token and every descendant, once; `reason` is an
  // ENGINE_ERROR_ code (what an open that ends on it fails with).
  void Cancel(int reason = kCancelled);
  // Triggered, or past the deadline. Lock-free: callable under any lock.
  bool Cancelled() const;
  // ENGINE_OK (0) while not triggered; the trigger's reason, or
  // ENGINE_ERROR_TIMEOUT once a deadline has passed.
  int Reason() const;
  // Waits up to `ms`, or until triggered or the deadline; true when
  // triggered. Takes the tree's lock: never call it under a wake hook's lock.
  bool WaitFor(int ms);

  // From `at` on this token and its descendants count as triggered.
  void SetDeadline(Clock::time_point at);
  // The earliest deadline of this token and its ancestors (max: none).
  Clock::time_point Deadline() const;
  // Moves the token (with its descendants) under `parent`, leaving the old
  // parent's cancel and deadline behind; a trigger already had stays.
  void SetParent(std::shared_ptr<CancelToken> parent);
  // Called once when the token triggers by Cancel() (at once when it has
  // already), under the tree's lock: it must not block or touch any token;
  // it may take a lock under which no token is touched. Clear it (null)
  // before whatever it refers to goes away.
  void SetWake(std::function<void()> wake);

  static constexpr int kCancelled = 18;  // ENGINE_ERROR_CANCELLED
  static constexpr int kTimeout = 11;    // ENGINE_ERROR_TIMEOUT

 private:
  void TriggerLocked(int reason);
  void UpdateDeadlineLocked();

  std::atomic<int> reason_{0};  // 0 until triggered by Cancel()
  std::atomic<int64_t> deadline_;  // effective, in Clock ticks
  // Guarded by the tree's lock.
  int64_t ownDeadline_;
  std::shared_ptr<CancelToken> parent_;
  std::vector<CancelToken*> children_;
  std::function<void()> wake_;
  std::condition_variable cv_;
};

}  // namespace engine
