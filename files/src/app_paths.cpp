#include "app_paths.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString& Override() {
  static QString folder;
  return folder;
}

QString ExecutableFolder() { return QCoreApplication::applicationDirPath(); }

}  // namespace

QString InstalledFolder() { return InstalledFolderFor(ExecutableFolder()); }

QString ApplicationFolderFor(const QString& executableFolder) {
  // Whether the folder can be written is no sign: a portable copy on a
  // read-only medium still holds the user's own radio.cfg and fav.txt.
  if (InstalledFolderFor(executableFolder).isEmpty()) return executableFolder;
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
  const QString installed = InstalledFolder();
  if (!installed.isEmpty() && Override().isEmpty() && qEnvironmentVariableIsEmpty("SORVELA_APP_DIR"))
    folders << QDir(installed).filePath(QStringLiteral("skins"));
  folders << ApplicationFile(QStringLiteral("skins"));
  return folders;
}
