/*
 * Waits for a condition or a time span, each in its own way. PumpUntil and PumpFor run pending
 * events in short slices, RunAppLoopUntil polls from a timer inside the real event loop, and
 * WaitUntil only sleeps.
 */
#include "pump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

namespace testsupport {

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // Checked after the condition, so even a zero limit tests that once.
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents returns at once when nothing is pending; the sleep keeps the loop from
    // spinning.
    QThread::msleep(1);
  }
  return true;
}

void PumpFor(std::chrono::milliseconds span) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < span.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
}

int RunAppLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done())
      QCoreApplication::exit(kLoopDone);
    else if (clock.elapsed() > limit.count())
      QCoreApplication::exit(kLoopTimedOut);
  });
  poll.start(10);
  return QCoreApplication::exec();
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QThread::msleep(20);
  }
  return true;
}

}  // namespace testsupport
