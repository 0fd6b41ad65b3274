// Serves one file as an endless stream for trying the player by hand:
//   teststation FILE [--port-file PATH] [--metaint N] [--title TEXT] [--status LINE] [--type CONTENT-TYPE]
// Prints the URL, runs until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>

#include "test_station.h"

namespace {
// The type a signal handler may write to. The main loop looks at it every 200 ms, so a stop can
// take about that long.
volatile std::sig_atomic_t interrupted = 0;
void OnSignal(int) { interrupted = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--metaint N] [--title TEXT] [--status LINE] [--type CONTENT-TYPE]\n", argv[0]);
    return 2;
  }
  teststation::StationScript script;
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  char buf[65536];
  // The whole file is held in memory as the stream's body.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) script.body.append(buf, n);
  std::fclose(in);
  std::string type = "audio/mpeg", title;
  // Options are read as key and value pairs from argv[2] on. A last key without a value is not
  // looked at, and an unknown key is skipped together with its value.
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    // atoi gives 0 for text that is no number, and then no icy-metaint header is added below.
    if (key == "--metaint") script.metaint = std::atoi(value.c_str());
    else if (key == "--title") title = value;
    else if (key == "--status") script.statusLine = value;
    else if (key == "--type") type = value;
  }
  script.headers = {"content-type:" + type, "icy-name:Test station", "icy-br:128"};
  if (script.metaint > 0) script.headers.push_back("icy-metaint:" + std::to_string(script.metaint));
  if (!title.empty()) script.titles = {{0, "StreamTitle='" + title + "';"}};
  script.bytesPerSecond = 16000;  // about 128 kbit/s

  teststation::TestStation station;
  station.Route("*", script);
  if (station.Start() == 0) {
    std::fprintf(stderr, "cannot listen\n");
    return 1;
  }
  std::printf("%s\n", station.Url("/").c_str());
  // Output to a pipe or file is buffered in full, so without the flush a waiting script would not
  // see the URL while the station runs.
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  station.Stop();
  return 0;
}
