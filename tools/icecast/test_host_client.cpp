/*
 * Sends a request line over a loopback TCP socket and blocks until one answer line is back,
 * connecting on the first request. Received bytes collect in pending_, from which one line is cut
 * and decoded per call. A failed send or receive closes the socket and empties that buffer, so the
 * next request starts on a fresh connection. Call takes no lock, so threads sharing a client must
 * take turns.
 */
#include "test_host_client.h"

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <mutex>

#include "test_host_wire.h"

namespace icecastfixture {

TestHostClient::~TestHostClient() { Close(); }

void TestHostClient::Close() {
  if (socket_ != -1) closesocket(static_cast<SOCKET>(socket_));
  socket_ = -1;
  // Leftover bytes belong to the old connection and would otherwise be read as the answer to the
  // next request.
  pending_.clear();
}

bool TestHostClient::Connect(std::string* error) {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
  const char* port = std::getenv("SORVELA_TEST_HOST_PORT");
  if (!port || !*port) {
    *error = "SORVELA_TEST_HOST_PORT is not set: scripts/test-windows.sh starts wine-test-host and sets it";
    return false;
  }
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(std::atoi(port)));
  // The socket reaches socket_ only after a successful connect, so a failure leaves -1 there and
  // the next Call tries again.
  if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (s != INVALID_SOCKET) closesocket(s);
    *error = "wine-test-host does not answer on 127.0.0.1:" + std::string(port);
    return false;
  }
  DWORD timeoutMs = 60000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
  socket_ = static_cast<std::intptr_t>(s);
  return true;
}

bool TestHostClient::Call(const std::vector<std::string>& request, std::vector<std::string>* answer) {
  std::string error;
  if (socket_ == -1 && !Connect(&error)) {
    *answer = {error};
    return false;
  }
  const SOCKET s = static_cast<SOCKET>(socket_);
  const std::string line = wire::Join(request);
  for (std::size_t sent = 0; sent < line.size();) {
    int r = send(s, line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (r <= 0) {
      Close();
      *answer = {"the connection to wine-test-host broke"};
      return false;
    }
    sent += static_cast<std::size_t>(r);
  }
  std::size_t end;
  while ((end = pending_.find('\n')) == std::string::npos) {
    char buf[4096];
    int r = recv(s, buf, sizeof buf, 0);
    if (r <= 0) {
      // A receive timeout ends here too. Closing keeps a late answer from being taken for the next
      // request's, but it also makes the host remove the mounts added on this connection.
      Close();
      *answer = {"wine-test-host gave no answer"};
      return false;
    }
    pending_.append(buf, static_cast<std::size_t>(r));
  }
  std::vector<std::string> words;
  bool wellFormed = wire::Split(pending_.substr(0, end), &words);
  pending_.erase(0, end + 1);
  if (!wellFormed || words.empty()) {
    *answer = {"wine-test-host's answer is malformed"};
    return false;
  }
  // The line "6f6b 38303030" decodes to "ok" and "8000"; the first word becomes the result and
  // {"8000"} the answer.
  const bool ok = words[0] == "ok";
  words.erase(words.begin());
  *answer = words;
  return ok;
}

std::string UnixPath(const std::string& windowsPath) {
  // Wine's own export: its path mapping, drive letters and all.
  using ToUnix = char*(CDECL*)(LPCWSTR);
  auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return "";
  // Length -1 counts the terminating null as well, so a four-character path gives n = 5.
  int n = MultiByteToWideChar(CP_UTF8, 0, windowsPath.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, windowsPath.c_str(), -1, wide.data(), n);
  char* unix = toUnix(wide.c_str());
  if (!unix) return "";
  std::string out = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

}  // namespace icecastfixture
