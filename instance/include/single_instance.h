// The single-instance guard: one running instance per executable file (its
// full path, letter case ignored) and user (numeric id). The first instance
// listens on a local socket named after both, in the user's private runtime
// folder; a later one asks it to come to the front and ends.
//
// Test hooks: when the running instance was started with the environment
// variable SORVELA_TEST_HOOKS=1 it also answers "status" and obeys "exit"
// (the tray menu's Exit) and "about" (the tray menu's About, for scripts
// that look at the dialog). Without that variable, "raise" is the only
// command; the socket is open to the same user only.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <map>

class QSocketNotifier;

class SingleInstanceGuard : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstanceGuard(QString serverName, QObject* parent = nullptr);
  ~SingleInstanceGuard() override;

  // The socket for an executable path and the current user: a path inside
  // RuntimeFolder(), or a bare name (the system's own place) without one.
  static QString ServerNameFor(const QString& executablePath);
  // $XDG_RUNTIME_DIR when it is a folder of this user closed to everyone
  // else; otherwise <temp>/sorvela-radio-player-<uid>, made so (mode 0700)
  // when missing. Empty when neither is private: that folder is someone
  // else's or cannot be made.
  static QString RuntimeFolder();

  // True: no other instance runs, and this one now listens. False: another
  // instance runs and has been asked to come to the front. When listening
  // fails (only this user can cause that in a private folder) the program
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
  // One connection to the listening instance: its bytes until the first line.
  struct Client {
    QSocketNotifier* notifier = nullptr;
    QByteArray line;
  };
  void Serve();            // takes every waiting connection
  void Read(int fd);       // a client's bytes; answers its first line
  void Drop(int fd);
  QString LockPath() const;

  QString name_;
  int listener_ = -1;
  QSocketNotifier* listenNotifier_ = nullptr;
  std::map<int, Client> clients_;
  bool testHooks_ = false;
  int raiseRequests_ = 0;
};
