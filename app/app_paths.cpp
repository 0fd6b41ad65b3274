/*
 * Works out the folder anew on each call, so a changed override takes effect for the next path
 * built.
 */
#include "app_paths.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString& Override() {
  static QString folder;
  return folder;
}
}  // namespace

QString ApplicationFolder() {
  // Returned as given, even if relative; the environment's path is made absolute.
  if (!Override().isEmpty()) return Override();
  const QString fromEnvironment = qEnvironmentVariable("SORVELA_APP_DIR");
  if (!fromEnvironment.isEmpty()) return QDir(fromEnvironment).absolutePath();
  return QCoreApplication::applicationDirPath();
}

void SetApplicationFolder(const QString& folder) { Override() = folder; }

QString ApplicationFile(const QString& name) { return QDir(ApplicationFolder()).filePath(name); }
