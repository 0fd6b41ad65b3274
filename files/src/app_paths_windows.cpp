// Windows: install.exe leaves a marker file beside the program (the program
// folder is the user's or the machine's Program Files, no place for the
// user's own files), and the user's files go to the roaming application
// data, which follows the user between machines.
#include <windows.h>
// After windows.h, which it needs.
#include <knownfolders.h>
#include <shlobj.h>

#include <QDir>
#include <QFileInfo>

#include "app_paths.h"

QString InstalledFolderFor(const QString& executableFolder) {
  const QFileInfo marker(QDir(executableFolder).filePath(QString::fromLatin1(kInstalledMarker)));
  return marker.isFile() ? QDir::cleanPath(executableFolder) : QString();
}

QString UserDataFolder() {
  PWSTR path = nullptr;
  // KF_FLAG_CREATE: a fresh profile may not have the folder yet.
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &path);
  QString base;
  if (SUCCEEDED(result) && path) base = QDir::fromNativeSeparators(QString::fromWCharArray(path));
  CoTaskMemFree(path);
  // Without a roaming folder (a broken profile) the files stay in the
  // profile itself rather than beside the program.
  if (base.isEmpty()) base = QDir::homePath();
  return QDir(base).filePath(QStringLiteral("Sorvela Radio Player 3"));
}
