// What the guard's tests share on both systems.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <future>
#include <memory>

#include "pump.h"
#include "single_instance.h"

namespace guard_test {

// Sets (or with a null value unsets) an environment variable for the life
// of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
    old_ = qgetenv(name);
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// Runs `work` on another thread, as a second start does, while this
// thread's event loop serves the guard made here.
template <typename Work>
auto WhileServing(Work work) {
  auto result = std::async(std::launch::async, work);
  testsupport::PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                         std::chrono::seconds(20));
  return result.get();
}

inline QString Ask(const QString& name, const QString& command) {
  return WhileServing([&] { return SingleInstanceGuard::SendCommand(name, command, 5000); });
}

// The guard's names for the life of the object in a place of the test's
// own: on POSIX a private runtime folder (XDG_RUNTIME_DIR) of its own; on
// Windows pipe names have no folder, and the test programs' paths are ours.
class PrivateNames {
 public:
  PrivateNames();
  QString For(const QString& program) const { return SingleInstanceGuard::ServerNameFor(program); }

#ifndef Q_OS_WIN
 private:
  QTemporaryDir runtime_;
  std::unique_ptr<ScopedEnv> xdg_;
#endif
};

}  // namespace guard_test
