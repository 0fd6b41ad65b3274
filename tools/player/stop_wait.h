// sorvela-play's platform edge: stop requests and wake-ups for its waiting
// threads. A stop request is SIGINT or SIGTERM on POSIX (read through a
// signalfd, so no handler runs on an engine thread), and Ctrl+C,
// Ctrl+Break or the console window's close on Windows. The POSIX side is
// stop_wait_posix.cpp, the Windows side stop_wait_windows.cpp.
#pragma once

#include <string>

namespace play {

// Line-buffered standard output, and the stop requests taken from their
// default action. Call before any thread starts. False with the reason in
// *error.
bool SetUpConsole(std::string* error);
// Called as the program is about to end: a console that is being closed
// waits (a few seconds at most) until then, so the stream is freed first.
void ConsoleDone();

// A wake-up that one thread sleeps on and any thread sets; Set never
// blocks, so an engine callback may call it.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  bool Ok() const;
  void Set();

  enum class Woke { kStop, kWake, kTimeout };
  // Waits up to timeoutMs (-1: no limit) for a stop request or Set(). A
  // wake is used up by the wait that sees it; a stop request stays, so
  // every later wait, on any Waker, returns kStop at once.
  Woke Wait(int timeoutMs);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace play
