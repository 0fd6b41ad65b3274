// Serves finished segments as a live HLS station, for trying the player by
// hand and for the benchmarks:
//   hlsstation [--seconds S] [--window N] [--title TEXT] [--folder DIR] SEGMENT...
// Each SEGMENT file lasts S seconds (default 2); the live playlist is
// /live.m3u8, its window N segments (default 6), the segments looping;
// with --title every segment starts with an ID3 tag whose TIT2 is TEXT.
// With --folder, files under DIR are served too (a live `ffmpeg -f hls`).
// Prints the playlist's URL, runs until interrupted.
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hls_server.h"

namespace {
volatile std::sig_atomic_t interrupted = 0;
void OnSignal(int) { interrupted = 1; }
}  // namespace

int main(int argc, char** argv) {
  double seconds = 2;
  int window = 6;
  std::string folder;
  std::vector<std::string> segments;
  std::string ext = "aac";
  std::string title;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--window" && i + 1 < argc) {
      window = std::atoi(argv[++i]);
    } else if (arg == "--title" && i + 1 < argc) {
      title = argv[++i];
    } else if (arg == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else {
      std::string bytes = hlsserver::ReadWholeFile(arg);
      if (bytes.empty()) {
        std::fprintf(stderr, "cannot read %s\n", arg.c_str());
        return 1;
      }
      ext = arg.substr(arg.rfind('.') + 1);
      segments.push_back(std::move(bytes));
    }
  }
  if (seconds <= 0 || window <= 0 || (segments.empty() && folder.empty())) {
    std::fprintf(stderr, "usage: %s [--seconds S] [--window N] [--title TEXT] [--folder DIR] SEGMENT...\n", argv[0]);
    return 2;
  }
  hlsserver::HlsServer server(folder);
  std::function<std::string(uint64_t)> prefix;
  if (!title.empty()) {
    // ID3v2.4, one UTF-8 TIT2 frame; sizes as syncsafe integers.
    auto syncSafe = [](std::size_t n) {
      return std::string{static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F),
                         static_cast<char>((n >> 7) & 0x7F), static_cast<char>(n & 0x7F)};
    };
    const std::string body = "\3" + title;
    const std::string frame = "TIT2" + syncSafe(body.size()) + std::string(2, '\0') + body;
    const std::string tag = "ID3\4" + std::string(2, '\0') + syncSafe(frame.size()) + frame;
    prefix = [tag](uint64_t) { return tag; };
  }
  if (!segments.empty()) server.EmulateLive("/live.m3u8", std::move(segments), seconds, ext, window, prefix);
  if (server.Start() == 0) {
    std::fprintf(stderr, "cannot listen\n");
    return 1;
  }
  std::printf("%s\n", server.Url("/live.m3u8").c_str());
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  server.Stop();
  return 0;
}
