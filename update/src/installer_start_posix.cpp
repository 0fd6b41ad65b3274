#include <spawn.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "installer_start.h"

extern char** environ;

bool StartInstaller(const QString& path, const QString& workingFolder, QString* why) {
  const auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  if (!QFileInfo(path).isAbsolute()) return fail(QStringLiteral("not a full path: ") + path);
  if (!QFileInfo(workingFolder).isDir()) return fail(QStringLiteral("no such folder: ") + workingFolder);
  // Written as data by the download: executable only now, for its owner.
  // When that fails the start below says why.
  QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);

  QByteArray file = QFile::encodeName(path);
  const QByteArray folder = QFile::encodeName(workingFolder);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return fail(QStringLiteral("out of memory"));
  int error = posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
  // Only the standard streams go along, whatever this program left open
  // without close-on-exec.
  if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  char* argv[] = {file.data(), nullptr};
  // posix_spawn, not posix_spawnp: no search path, and a file that is no
  // program fails (ENOEXEC) instead of being run by a shell. glibc reports
  // a failed exec here and collects that child itself.
  if (error == 0) error = posix_spawn(&pid, file.constData(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return fail(QString::fromLocal8Bit(std::strerror(error)));
  return true;
}
