// icecast-fixture-run [--codec mp3|aac|vorbis|opus|flac] [--tone HZ]
//                     [--mount NAME] [--name STATION] [--title-every SECONDS]
// Starts the test Icecast server with one mount, prints the mount's URL on
// the first line of stdout once it is live, and runs until SIGTERM or
// SIGINT; then stops everything it started and exits 0. With --title-every
// (Mp3 and Aac mounts) the title changes through the admin API every
// SECONDS: "Title 1", "Title 2", ... Without it, each SIGUSR1 sets the
// next title at once and prints it on stdout once the server has taken it.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "icecast_server.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: icecast-fixture-run [--codec mp3|aac|vorbis|opus|flac] [--tone HZ] "
               "[--mount NAME] [--name STATION] [--title-every SECONDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using icecastfixture::Codec;
  Codec codec = Codec::Mp3;
  int tone = 440;
  std::string mount = "live";
  std::string name = "Sorvela Test Tone";
  int titleEvery = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string value = argv[++i];
    if (arg == "--codec") {
      if (value == "mp3") codec = Codec::Mp3;
      else if (value == "aac") codec = Codec::Aac;
      else if (value == "vorbis") codec = Codec::Vorbis;
      else if (value == "opus") codec = Codec::Opus;
      else if (value == "flac") codec = Codec::Flac;
      else return Usage();
    } else if (arg == "--tone") {
      tone = std::atoi(value.c_str());
    } else if (arg == "--mount") {
      mount = value;
    } else if (arg == "--name") {
      name = value;
    } else if (arg == "--title-every") {
      titleEvery = std::atoi(value.c_str());
      if (titleEvery < 1) return Usage();
    } else {
      return Usage();
    }
  }

  // Blocked before any thread or child exists; the children get an empty
  // mask back in the fixture.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  sigset_t waited = stopSignals;
  sigaddset(&waited, SIGUSR1);
  sigprocmask(SIG_BLOCK, &waited, nullptr);

  icecastfixture::IcecastServer server;
  std::string error;
  if (!server.Start(&error) || !server.AddMount(mount, codec, tone, name, &error)) {
    std::fprintf(stderr, "icecast-fixture-run: %s\n", error.c_str());
    return 1;
  }
  if (!server.WaitMountLive(mount, 15000)) {
    std::fprintf(stderr, "icecast-fixture-run: the mount did not go live\n");
    return 1;
  }
  std::printf("%s\n", server.Url(mount).c_str());
  std::fflush(stdout);

  if (titleEvery > 0) {
    const timespec every{titleEvery, 0};
    for (unsigned long n = 1; sigtimedwait(&stopSignals, nullptr, &every) < 0; ++n) {
      if (!server.SetTitle(mount, "Title " + std::to_string(n))) {
        std::fprintf(stderr, "icecast-fixture-run: title %lu was not taken\n", n);
      }
    }
  } else {
    int sig = 0;
    for (unsigned long n = 1; sigwait(&waited, &sig) == 0 && sig == SIGUSR1; ++n) {
      const std::string title = "Title " + std::to_string(n);
      if (server.SetTitle(mount, title)) {
        std::printf("%s\n", title.c_str());
        std::fflush(stdout);
      } else {
        std::fprintf(stderr, "icecast-fixture-run: title %lu was not taken\n", n);
      }
    }
  }
  server.Stop();
  return 0;
}
