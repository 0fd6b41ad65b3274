// The Windows tests' side of wine-test-host (test_host_wire.h): one
// connection per caller to the port in SORVELA_TEST_HOST_PORT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace icecastfixture {

class TestHostClient {
 public:
  TestHostClient() = default;
  ~TestHostClient();
  TestHostClient(const TestHostClient&) = delete;
  TestHostClient& operator=(const TestHostClient&) = delete;

  // Sends one request and reads its answer (the words after "ok"). False
  // with the reason in *answer's one word when the host said "no" or
  // cannot be reached. Waits at most 60 s for the answer.
  bool Call(const std::vector<std::string>& request, std::vector<std::string>* answer);
  void Close();

 private:
  bool Connect(std::string* error);
  std::intptr_t socket_ = -1;
  std::string pending_;
};

// The Unix path of a path of this process (the host is a Linux program);
// "" when Wine cannot tell.
std::string UnixPath(const std::string& windowsPath);

}  // namespace icecastfixture
