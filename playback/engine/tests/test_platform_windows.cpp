/*
 * Gives the tests the same helpers through Win32 and Winsock, and hands ffmpeg runs to a host
 * process on the Linux side. Environment changes go through Put, which keeps two environments in
 * step under one lock. winsock2.h must stay ahead of windows.h, which could otherwise pull in the
 * older winsock.h with clashing declarations.
 */
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "test_host_client.h"
#include "test_platform.h"

namespace enginetest {

namespace {

// The C runtime's environment (SDL and curl read it with getenv) and the
// process's both. Each "name=value" stays alive: a C runtime may keep the
// string _putenv was given, as POSIX putenv does.
void Put(const char* name, const char* value) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<std::string>> strings;
  std::lock_guard<std::mutex> lock(mutex);
  auto text = std::make_unique<std::string>(std::string(name) + "=" + value);
  _putenv(text->c_str());
  // Drops the previous string only after _putenv has taken the new one; freeing it earlier could
  // leave the runtime pointing at released memory.
  strings[name] = std::move(text);
  // An empty value removes the variable from both environments, which UnsetEnv relies on, so
  // SetEnv with "" unsets as well.
  SetEnvironmentVariableA(name, *value ? value : nullptr);
}

}  // namespace

void SetEnv(const char* name, const char* value) { Put(name, value); }

void UnsetEnv(const char* name) { Put(name, ""); }

std::string MakeTempFolder(const std::string& prefix) {
  char base[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof base, base);
  // A result above MAX_PATH is the size needed, not the length of a path written to base.
  if (n == 0 || n > MAX_PATH) return "";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%08x", random());
    std::string path = std::string(base) + prefix + tail;
    if (CreateDirectoryA(path.c_str(), nullptr)) return path;
    // Just a name already taken is worth another random tail; other errors end the search.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return "";
  }
  return "";
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

uint16_t DeadPort() {
  static std::once_flag once;
  // Winsock must be started before the first socket call; once per process is enough.
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
  SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  closesocket(fd);
  return ntohs(addr.sin_port);
}

bool RunFfmpeg(const std::string& path, const std::string& source, const std::string& outputArgs) {
  // The Linux side cannot open a Windows path, so a path without a Unix form fails before the host
  // is called.
  const std::string unixPath = icecastfixture::UnixPath(path);
  if (unixPath.empty()) return false;
  icecastfixture::TestHostClient host;
  std::vector<std::string> answer;
  if (host.Call({"audio", unixPath, source, outputArgs}, &answer)) return true;
  std::fprintf(stderr, "ffmpeg on the Linux side: %s\n", answer.empty() ? "failed" : answer[0].c_str());
  return false;
}

}  // namespace enginetest
