// What waking every 20 ms costs on this machine with no work at all, to set
// beside what the live spectrum costs the player:
//   wake_floor qt       a shown Qt window whose 20 ms timer does nothing
//   wake_floor thread   a plain thread sleeping to the next 20 ms, no Qt
// Runs until killed; bench/spectrum_cpu.sh reads its CPU time from /proc.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "thread") == 0) {
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
      next.tv_nsec += 20'000'000;
      if (next.tv_nsec >= 1'000'000'000) {
        next.tv_nsec -= 1'000'000'000;
        ++next.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
  }
  if (argc != 2 || std::strcmp(argv[1], "qt") != 0) {
    std::fprintf(stderr, "usage: wake_floor qt|thread\n");
    return 2;
  }
  QApplication app(argc, argv);
  QWidget window;
  window.resize(76, 49);
  window.show();
  QTimer timer;
  timer.setInterval(20);
  QObject::connect(&timer, &QTimer::timeout, [] {});
  timer.start();
  return app.exec();
}
