// sorvela-instance-hook PROGRAM COMMAND
// Sends COMMAND ("raise", or with the program's test hooks on "status",
// "exit", "about") to the running instance of the player whose executable
// is PROGRAM, and prints its one-line answer. Exit status 0 with an answer,
// 1 when none came: no instance runs, or it did not answer within 5 s.
// For scripts that drive the real program (the Windows tests under Wine).
#include <QCoreApplication>
#include <cstdio>

#include "single_instance.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 3) {
    std::fputs("usage: sorvela-instance-hook PROGRAM COMMAND\n", stderr);
    return 2;
  }
  const QString answer =
      SingleInstanceGuard::SendCommand(SingleInstanceGuard::ServerNameFor(args.at(1)), args.at(2), 5000);
  if (answer.isEmpty()) return 1;
  std::printf("%s\n", answer.toUtf8().constData());
  return 0;
}
