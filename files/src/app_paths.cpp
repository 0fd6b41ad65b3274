#include "app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString& Override() {
  static QString folder;
  return folder;
}

QString ExecutableFolder() { return QCoreApplication::applicationDirPath(); }

}  // namespace

QString ShareFolderBeside(const QString& executableFolder) {
  const QString share = QDir(executableFolder).absoluteFilePath(QStringLiteral("../share/sorvela-radio-player"));
  return QFileInfo(share).isDir() ? QDir::cleanPath(share) : QString();
}

QString InstalledShareFolder() { return ShareFolderBeside(ExecutableFolder()); }

QString UserDataFolder() {
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is to be ignored, as XDG base directories say.
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::home().filePath(QStringLiteral(".local/share"));
  return QDir(base).filePath(QStringLiteral("Sorvela Radio Player 3"));
}

QString ApplicationFolderFor(const QString& executableFolder) {
  // Whether the folder can be written is no sign: a portable copy on a
  // read-only medium still holds the user's own radio.cfg and fav.txt.
  if (ShareFolderBeside(executableFolder).isEmpty()) return executableFolder;
  // Installed: the files are the user's, so they go to the user's data
  // folder, made at first use (the station list is written at once).
  const QString data = UserDataFolder();
  QDir().mkpath(data);
  return data;
}

QString ApplicationFolder() {
  if (!Override().isEmpty()) return Override();
  const QString fromEnvironment = qEnvironmentVariable("SORVELA_APP_DIR");
  if (!fromEnvironment.isEmpty()) return QDir(fromEnvironment).absolutePath();
  return ApplicationFolderFor(ExecutableFolder());
}

void SetApplicationFolder(const QString& folder) { Override() = folder; }

QString ApplicationFile(const QString& name) { return QDir(ApplicationFolder()).filePath(name); }

QStringList SkinFolders() {
  QStringList folders;
  const QString share = InstalledShareFolder();
  if (!share.isEmpty() && Override().isEmpty() && qEnvironmentVariableIsEmpty("SORVELA_APP_DIR"))
    folders << QDir(share).filePath(QStringLiteral("skins"));
  folders << ApplicationFile(QStringLiteral("skins"));
  return folders;
}
