// wine-test-host: the Linux side of the Windows tests under Wine. Starts
// the test Icecast server, listens on 127.0.0.1 at a free port, prints
// "port <n>" on stdout, and serves the requests of test_host_wire.h (mounts
// fed by ffmpeg, titles, tone files made with ffmpeg) until SIGTERM,
// SIGINT or SIGHUP; then stops everything it started. Requests are served
// one at a time on the main thread, which starts every feeder: the
// feeders' parent-death signal is tied to the thread that started them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "icecast_server.h"
#include "test_host_wire.h"

namespace {

using icecastfixture::Codec;
namespace wire = icecastfixture::wire;

// On an unknown name *codec stays untouched, so callers must check the result before using it.
bool ParseCodec(const std::string& name, Codec* codec) {
  static const std::map<std::string, Codec> codecs = {
      {"mp3", Codec::Mp3}, {"aac", Codec::Aac}, {"vorbis", Codec::Vorbis}, {"opus", Codec::Opus}, {"flac", Codec::Flac}};
  auto it = codecs.find(name);
  if (it == codecs.end()) return false;
  *codec = it->second;
  return true;
}

struct Client {
  std::string pending;           // bytes of a line not yet ended
  std::set<std::string> mounts;  // added through this connection
};

// Each branch checks the exact word count before it indexes w, so a request that is too short or
// too long falls through to "bad request". An "add" needs 5 words: the command, mount, codec, tone
// and station name.
std::vector<std::string> Serve(icecastfixture::IcecastServer& ice, Client& client,
                               const std::vector<std::string>& w) {
  const std::vector<std::string> ok = {"ok"}, no = {"no"};
  const std::string& command = w.empty() ? "" : w[0];
  if (command == "icecast" && w.size() == 1) return {"ok", std::to_string(ice.Port())};
  if (command == "add" && w.size() == 5) {
    Codec codec;
    if (!ParseCodec(w[2], &codec)) return {"no", "unknown codec " + w[2]};
    std::string error;
    if (!ice.AddMount(w[1], codec, std::atoi(w[3].c_str()), w[4], &error)) return {"no", error};
    // Recorded only after success. If a client's "add" fails because another client holds the
    // name, its later "reset" must not remove that other mount.
    client.mounts.insert(w[1]);
    return ok;
  }
  // The wait blocks the only serving thread, so other clients and a stop signal are held up until
  // it returns.
  if (command == "live" && w.size() == 3) return ice.WaitMountLive(w[1], std::atoi(w[2].c_str())) ? ok : no;
  if (command == "remove" && w.size() == 2) {
    client.mounts.erase(w[1]);
    return ice.RemoveMount(w[1]) ? ok : no;
  }
  if (command == "title" && w.size() == 3) return ice.SetTitle(w[1], w[2]) ? ok : no;
  if (command == "audio" && w.size() == 4) {
    const char* ffmpeg = std::getenv("SORVELA_FFMPEG");
    const std::string program = ffmpeg && *ffmpeg ? ffmpeg : "ffmpeg";
    const std::string run = "'" + program + "' -nostdin -hide_banner -loglevel error -y -f lavfi -i \"" + w[2] +
                            "\" " + w[3] + " '" + w[1] + "'";
    return std::system(run.c_str()) == 0 ? ok : std::vector<std::string>{"no", "ffmpeg failed: " + run};
  }
  if (command == "reset" && w.size() == 1) {
    for (const std::string& mount : client.mounts) ice.RemoveMount(mount);
    // Without this, the disconnect would remove the same names again, perhaps after another client
    // had added them anew.
    client.mounts.clear();
    return ok;
  }
  return {"no", "bad request"};
}

// Covers clients that disconnect without a "reset". The set is not cleared because the caller
// erases the client next.
void Drop(icecastfixture::IcecastServer& ice, Client& client) {
  for (const std::string& mount : client.mounts) ice.RemoveMount(mount);
}

}  // namespace

int main() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  // Blocked signals stay pending for the signalfd instead of ending the process. This precedes
  // Start so that threads created later inherit the mask.
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);

  icecastfixture::IcecastServer ice;
  std::string error;
  if (stopFd < 0 || !ice.Start(&error)) {
    std::fprintf(stderr, "wine-test-host: %s\n", error.c_str());
    return 1;
  }
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // sin_port is still 0, so the kernel picks a free port; getsockname writes it back into addr for
  // the line printed below.
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("wine-test-host");
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>(ntohs(addr.sin_port)));
  // Stdout is fully buffered on a pipe, so without the flush a script waiting for the port would
  // see nothing while the loop runs.
  std::fflush(stdout);

  std::map<int, Client> clients;
  for (;;) {
    // Slots 0 and 1 are fixed and clients begin at 2. The list is rebuilt each round, so a client
    // accepted now is first read in the next one.
    std::vector<pollfd> fds = {{stopFd, POLLIN, 0}, {listener, POLLIN, 0}};
    for (const auto& [fd, client] : clients) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents & POLLIN) break;
    if (fds[1].revents & POLLIN) {
      int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) clients[fd];
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      // Hangups and errors pass this test as well as data; the read below then fails or returns 0
      // and the client is dropped.
      if (!fds[i].revents) continue;
      const int fd = fds[i].fd;
      Client& client = clients[fd];
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        // Drop must come before the erase, which destroys the object client refers to.
        Drop(ice, client);
        clients.erase(fd);
        close(fd);
        continue;
      }
      client.pending.append(buf, static_cast<std::size_t>(n));
      std::size_t end;
      // One read may hold several requests or part of one. Complete lines are answered in order,
      // and the rest waits in pending for more bytes.
      while ((end = client.pending.find('\n')) != std::string::npos) {
        std::vector<std::string> words;
        const std::string line = client.pending.substr(0, end);
        client.pending.erase(0, end + 1);
        // A malformed line is answered too, so the client is not left waiting for its timeout.
        std::vector<std::string> answer =
            wire::Split(line, &words) ? Serve(ice, client, words) : std::vector<std::string>{"no", "malformed"};
        const std::string out = wire::Join(answer);
        for (std::size_t sent = 0; sent < out.size();) {
          ssize_t r = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
          // This leaves only the send loop; a broken connection is cleaned up when a later read
          // fails.
          if (r <= 0) break;
          sent += static_cast<std::size_t>(r);
        }
      }
    }
  }
  for (auto& [fd, client] : clients) close(fd);
  ice.Stop();
  return 0;
}
