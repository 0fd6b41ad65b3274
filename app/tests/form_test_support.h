// Shared by the main window's tests: a private settings home and
// application folder per test binary, scripted dialogs, and a bounded pump
// of the event loop.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <functional>

#include "app_paths.h"
#include "dialogs.h"
#include "settings.h"

namespace formtest {

// Points XDG_CONFIG_HOME and the application folder at fresh temporary
// folders. Call before the application object exists.
inline QTemporaryDir& Home() {
  static QTemporaryDir dir;
  return dir;
}

inline void UsePrivateFolders() {
  QDir(Home().path()).mkpath("config");
  QDir(Home().path()).mkpath("app");
  setenv("XDG_CONFIG_HOME", qPrintable(Home().filePath("config")), 1);
  setenv("SORVELA_APP_DIR", qPrintable(Home().filePath("app")), 1);
}

inline QString AppFolder() { return Home().filePath("app"); }

// Empties both folders: no settings, no radio.cfg.
inline void ClearFolders() {
  QDir(Home().filePath("config")).removeRecursively();
  QDir(AppFolder()).removeRecursively();
  QDir(Home().path()).mkpath("config");
  QDir(Home().path()).mkpath("app");
}

inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

inline void PumpFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
}

}  // namespace formtest
