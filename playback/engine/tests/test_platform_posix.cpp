/*
 * Serves the tests' system needs with plain POSIX calls, each function standing alone with no
 * shared state but the process environment.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "test_platform.h"

namespace enginetest {

void SetEnv(const char* name, const char* value) { setenv(name, value, 1); }
void UnsetEnv(const char* name) { unsetenv(name); }

std::string MakeTempFolder(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp needs the six trailing X and overwrites them in place, so pattern holds the created
  // folder's real name afterwards.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : "";
}

int ProcessId() { return getpid(); }

uint16_t DeadPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // sin_port is still 0, which lets the kernel pick a free port; getsockname then reads it back.
  // The socket never listens.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

bool RunFfmpeg(const std::string& path, const std::string& source, const std::string& outputArgs) {
  const char* ffmpeg = std::getenv("SORVELA_FFMPEG");
  const std::string program = ffmpeg && *ffmpeg ? ffmpeg : "ffmpeg";
  // outputArgs stays unquoted so that the shell splits it into separate arguments.
  const std::string command = "'" + program + "' -nostdin -hide_banner -loglevel error -y -f lavfi -i \"" + source +
                              "\" " + outputArgs + " '" + path + "'";
  return std::system(command.c_str()) == 0;
}

}  // namespace enginetest
