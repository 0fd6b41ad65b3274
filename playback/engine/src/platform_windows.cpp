/*
 * Puts the engine's sleep and wake on a 32-bit word on top of the Win32 address wait, and adds the
 * Windows answers for certificate trust and thread names.
 */
#include "platform.h"

#include <curl/curl.h>
#include <windows.h>

#include <string>

namespace engine {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "WaitOnAddress compares the atomic's own four bytes");

void WaitWhile(const std::atomic<uint32_t>& word, uint32_t seen) {
  // The cast only fits the parameter's non-const pointer: the wait compares the word with seen and
  // returns at once when they already differ.
  auto* address = const_cast<std::atomic<uint32_t>*>(&word);
  WaitOnAddress(address, &seen, sizeof seen, INFINITE);
}

void WakeAll(std::atomic<uint32_t>& word) { WakeByAddressAll(&word); }

long SystemTrustOptions() { return CURLSSLOPT_NATIVE_CA; }

void NameThisThread(const char* name) {
  // Windows 10 1607 and later; elsewhere the thread keeps no name.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (!set) return;
  std::wstring wide(name, name + std::char_traits<char>::length(name));  // ASCII names only
  set(GetCurrentThread(), wide.c_str());
}

}  // namespace engine
