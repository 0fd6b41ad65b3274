// Bounded waits for tests: a condition that never comes true fails the
// test after the limit instead of hanging it.
#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

// Runs this thread's Qt events until `done` holds; false after `limit`.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15));

// Runs this thread's Qt events for `span`.
void PumpFor(std::chrono::milliseconds span);

// Runs the application's own event loop (QCoreApplication::exec), as the
// program does, until `done` holds (returns kLoopDone) or `limit` passes
// (kLoopTimedOut); whatever ends the loop first gives its status instead
// (a handler that quits the program: 0).
inline constexpr int kLoopDone = 7;
inline constexpr int kLoopTimedOut = 99;
int RunAppLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Polls `done` every 20 ms without an event loop (for other processes'
// state); false after `limit`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace testsupport
