#include <windows.h>

#include <cstdio>

#include "stop_wait.h"

namespace play {

namespace {

HANDLE g_stop = nullptr;  // manual reset: set once, seen by every wait
HANDLE g_done = nullptr;  // set by ConsoleDone

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  SetEvent(g_stop);
  // The process ends as this returns from a close, log-off or shut-down:
  // give the main thread the time to free the stream first.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    WaitForSingleObject(g_done, 4000);
  }
  return TRUE;
}

std::string LastError() {
  char text[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                 sizeof text, nullptr);
  return text;
}

}  // namespace

bool SetUpConsole(std::string* error) {
  // The C runtime has no line buffering: _IOLBF is full buffering there.
  setvbuf(stdout, nullptr, _IONBF, 0);
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!g_stop || !g_done || !SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
    *error = LastError();
    return false;
  }
  return true;
}

void ConsoleDone() {
  if (g_done) SetEvent(g_done);
}

struct Waker::Impl {
  HANDLE event = nullptr;  // auto reset: a wait uses the wake up
};

Waker::Waker() : impl_(new Impl) { impl_->event = CreateEventW(nullptr, FALSE, FALSE, nullptr); }

Waker::~Waker() {
  if (impl_->event) CloseHandle(impl_->event);
  delete impl_;
}

bool Waker::Ok() const { return impl_->event != nullptr; }

void Waker::Set() { SetEvent(impl_->event); }

Waker::Woke Waker::Wait(int timeoutMs) {
  HANDLE handles[2] = {g_stop, impl_->event};
  DWORD r = WaitForMultipleObjects(2, handles, FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
  if (r == WAIT_OBJECT_0 + 1) return Woke::kWake;
  if (r == WAIT_TIMEOUT) return Woke::kTimeout;
  return Woke::kStop;
}

}  // namespace play
