/*
 * Spreads a stop through a tree of tokens, either as an explicit reason pushed down to the
 * children or as a deadline each token compares with the clock. Changes and waits take one shared
 * mutex, while the queries read atomics without it. A child owns its parent through a shared
 * pointer and the parent lists its children by raw pointer, so a token must leave that list before
 * it dies or moves.
 */
#include "cancel.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "audio_engine.h"

namespace engine {

static_assert(CancelToken::kCancelled == ENGINE_ERROR_CANCELLED && CancelToken::kTimeout == ENGINE_ERROR_TIMEOUT);

namespace {

// Means no deadline, and as the largest value it drops out of every std::min.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// One lock for the shape of every tree: triggers and moves are rare, and
// one lock makes a trigger reach a child that is being moved.
std::mutex& TreeMutex() {
  static std::mutex* mutex = new std::mutex;  // outlives static destructors
  return *mutex;
}

int64_t Ticks(CancelToken::Clock::time_point t) { return t.time_since_epoch().count(); }

}  // namespace

CancelToken::CancelToken() : deadline_(kNever), ownDeadline_(kNever) {}

CancelToken::CancelToken(std::shared_ptr<CancelToken> parent) : CancelToken() {
  if (parent) SetParent(std::move(parent));
}

CancelToken::~CancelToken() {
  std::shared_ptr<CancelToken> parent;  // released after the unlock: it may be the last reference
  {
    std::lock_guard<std::mutex> lock(TreeMutex());
    parent.swap(parent_);
    if (parent) {
      auto& siblings = parent->children_;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    // Children keep their parent alive, so there are none left here.
  }
}

void CancelToken::Cancel(int reason) {
  std::lock_guard<std::mutex> lock(TreeMutex());
  TriggerLocked(reason);
}

void CancelToken::TriggerLocked(int reason) {
  // The first reason wins. Stopping here skips no child, since SetParent hands a triggered
  // parent's reason to late arrivals.
  if (reason_.load(std::memory_order_relaxed) != 0) return;
  reason_.store(reason, std::memory_order_release);
  // Runs with the tree lock held, so the callback must not call Cancel, SetDeadline or anything
  // else here that locks.
  if (wake_) wake_();
  cv_.notify_all();
  for (CancelToken* child : children_) child->TriggerLocked(reason);
}

bool CancelToken::Cancelled() const {
  if (reason_.load(std::memory_order_acquire) != 0) return true;
  const int64_t deadline = deadline_.load(std::memory_order_acquire);
  // Expiry is never stored in reason_, so a later SetDeadline can still extend it.
  return deadline != kNever && Ticks(Clock::now()) >= deadline;
}

int CancelToken::Reason() const {
  if (const int reason = reason_.load(std::memory_order_acquire)) return reason;
  return Cancelled() ? kTimeout : ENGINE_OK;
}

// True means cancelled or past the deadline, false that ms ran out first; a negative ms counts as
// 0.
bool CancelToken::WaitFor(int ms) {
  std::unique_lock<std::mutex> lock(TreeMutex());
  const auto until = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
  while (!Cancelled()) {
    const auto now = Clock::now();
    if (now >= until) return false;
    cv_.wait_until(lock, std::min(until, Deadline()));
  }
  return true;
}

void CancelToken::SetDeadline(Clock::time_point at) {
  std::lock_guard<std::mutex> lock(TreeMutex());
  ownDeadline_ = Ticks(at);
  UpdateDeadlineLocked();
}

CancelToken::Clock::time_point CancelToken::Deadline() const {
  return Clock::time_point(Clock::duration(deadline_.load(std::memory_order_acquire)));
}

void CancelToken::SetParent(std::shared_ptr<CancelToken> parent) {
  std::shared_ptr<CancelToken> old;  // released after the unlock
  std::lock_guard<std::mutex> lock(TreeMutex());
  old.swap(parent_);
  if (old) {
    auto& siblings = old->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = std::move(parent);
  if (parent_) {
    parent_->children_.push_back(this);
    // A reason taken over here stays after a move to another parent.
    if (const int reason = parent_->reason_.load(std::memory_order_relaxed)) TriggerLocked(reason);
  }
  UpdateDeadlineLocked();
}

void CancelToken::UpdateDeadlineLocked() {
  // With an own deadline at 10 s and the parent's at 4 s the result is 4 s; a move to a parent
  // without one gives 10 s again.
  const int64_t inherited = parent_ ? parent_->deadline_.load(std::memory_order_relaxed) : kNever;
  deadline_.store(std::min(ownDeadline_, inherited), std::memory_order_release);
  cv_.notify_all();  // waiters recompute how long to sleep
  for (CancelToken* child : children_) child->UpdateDeadlineLocked();
}

void CancelToken::SetWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(TreeMutex());
  wake_ = std::move(wake);
  // A trigger that came before the callback was set still reaches it.
  if (wake_ && reason_.load(std::memory_order_relaxed) != 0) wake_();
}

}  // namespace engine
