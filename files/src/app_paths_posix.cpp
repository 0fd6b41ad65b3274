// Linux: an install has its own share folder beside bin/, and the user's
// files follow the XDG base directories.
#include <QDir>
#include <QFileInfo>

#include "app_paths.h"

QString InstalledFolderFor(const QString& executableFolder) {
  const QString share = QDir(executableFolder).absoluteFilePath(QStringLiteral("../share/sorvela-radio-player"));
  return QFileInfo(share).isDir() ? QDir::cleanPath(share) : QString();
}

QString UserDataFolder() {
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is to be ignored, as XDG base directories say.
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::home().filePath(QStringLiteral(".local/share"));
  return QDir(base).filePath(QStringLiteral("Sorvela Radio Player 3"));
}
