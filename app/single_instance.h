// The single-instance guard: one running instance per executable file (its
// full path, letter case ignored) and user. The first instance listens on a
// local socket named after both; a later one asks it to come to the front
// and ends.
//
// Test hooks: when the running instance was started with the environment
// variable SORVELA_TEST_HOOKS=1 it also answers "status" and obeys "exit"
// (the tray menu's Exit). Without that variable, "raise" is the only
// command; the socket is open to the same user only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

class SingleInstanceGuard : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstanceGuard(QString serverName, QObject* parent = nullptr);
  ~SingleInstanceGuard() override;

  // The socket name for an executable path (and the current user).
  static QString ServerNameFor(const QString& executablePath);

  // True: no other instance runs, and this one now listens. False: another
  // instance runs and has been asked to come to the front.
  bool Acquire();

  // Sends one command line to a running instance and returns its one-line
  // answer (empty when none answered within `timeoutMs`).
  static QString SendCommand(const QString& serverName, const QString& command, int timeoutMs = 5000);

  std::function<void()> onRaise;
  std::function<QString()> onStatus;  // test hook
  std::function<void()> onExit;       // test hook

  int RaiseRequests() const { return raiseRequests_; }

 private:
  void Serve();

  QString name_;
  QLocalServer* server_ = nullptr;
  bool testHooks_ = false;
  int raiseRequests_ = 0;
};
