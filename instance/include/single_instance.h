// The single-instance guard: one running instance per executable file (its
// full path, letter case ignored) and user. The first instance listens on a
// local channel named after both; a later one asks it to come to the front
// and ends. On POSIX the channel is a local socket in the user's private
// runtime folder, keyed on the numeric user id; on Windows a named pipe
// keyed on the user's SID and the logon session, open to that user alone.
//
// Test hooks: when the running instance was started with the environment
// variable SORVELA_TEST_HOOKS=1 it also answers "status" and obeys "exit"
// (the tray menu's Exit) and "about" (the tray menu's About, for scripts
// that look at the dialog). Without that variable, "raise" is the only
// command.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class SingleInstanceGuard : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstanceGuard(QString serverName, QObject* parent = nullptr);
  ~SingleInstanceGuard() override;

  // The channel for an executable path and the current user. POSIX: a path
  // inside RuntimeFolder(), or a bare name (the system's own place) without
  // one. Windows: \\.\pipe\sorvela-radio-player-<SID>-<session>-<hash>.
  static QString ServerNameFor(const QString& executablePath);
  // POSIX: $XDG_RUNTIME_DIR when it is a folder of this user closed to
  // everyone else; otherwise <temp>/sorvela-radio-player-<uid>, made so
  // (mode 0700) when missing. Empty when neither is private: that folder is
  // someone else's or cannot be made. Windows: always empty (pipes have a
  // namespace of their own).
  static QString RuntimeFolder();

  // True: no other instance runs, and this one now listens. False: another
  // instance runs and has been asked to come to the front. When listening
  // fails, or the name is held by someone who is not this user, the program
  // runs unguarded and says so on stderr.
  bool Acquire();

  // Sends one command line to a running instance and returns its one-line
  // answer (empty when none answered within `timeoutMs`).
  static QString SendCommand(const QString& serverName, const QString& command, int timeoutMs = 5000);

  std::function<void()> onRaise;
  std::function<QString()> onStatus;  // test hook
  std::function<void()> onExit;       // test hook
  std::function<void()> onAbout;      // test hook

  int RaiseRequests() const { return raiseRequests_; }

 private:
  // The platform's listening side (single_instance_posix.cpp,
  // single_instance_windows.cpp).
  struct Server;
  // What to do once a request has been answered.
  enum class After { kNothing, kExit, kAbout };

  // The answer to one request line (single_instance.cpp, both systems).
  QString Answer(const QString& command, After* after);
  void Run(After after);

  QString name_;
  bool testHooks_ = false;
  int raiseRequests_ = 0;
  std::unique_ptr<Server> server_;
};
