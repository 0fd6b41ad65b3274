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

// Polls `done` every 20 ms without an event loop (for other processes'
// state); false after `limit`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace testsupport
