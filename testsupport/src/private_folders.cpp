/*
 * Gives a test empty settings and data folders under one temporary directory, and leads programs
 * there through environment variables. Use or AddTo has to run before the settings are looked up.
 * On Windows a registry key goes with them; it lies outside the directory, so it is deleted
 * separately.
 */
#include "private_folders.h"

#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#endif

namespace testsupport {

namespace {
const QString kConfig = QStringLiteral("config");
const QString kApp = QStringLiteral("app");
}  // namespace

PrivateFolders::PrivateFolders() { Clear(); }

PrivateFolders::~PrivateFolders() {
#ifdef _WIN32
  RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(RegistryRoot().utf16()));
#endif
}

QString PrivateFolders::RegistryRoot() const {
  // The temporary directory's unique name keeps the keys of tests running side by side apart.
  return QStringLiteral("Sorvela Radio Player Tests\\") + QFileInfo(root_.path()).fileName();
}

QString PrivateFolders::Config() const { return root_.filePath(kConfig); }
QString PrivateFolders::App() const { return root_.filePath(kApp); }
QString PrivateFolders::AppFile(const QString& name) const { return QDir(App()).filePath(name); }
QString PrivateFolders::Path(const QString& name) const { return root_.filePath(name); }

void PrivateFolders::Use() const {
  qputenv("XDG_CONFIG_HOME", Config().toLocal8Bit());
  qputenv("SORVELA_APP_DIR", App().toLocal8Bit());
  qputenv("SORVELA_REGISTRY_ROOT", RegistryRoot().toLocal8Bit());
}

void PrivateFolders::AddTo(QProcessEnvironment& env) const {
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config());
  env.insert(QStringLiteral("SORVELA_APP_DIR"), App());
  env.insert(QStringLiteral("SORVELA_REGISTRY_ROOT"), RegistryRoot());
}

void PrivateFolders::Clear() const {
  // Without a valid root, filePath gives an empty path, which QDir takes as the current directory,
  // and the loop would delete that.
  if (!root_.isValid()) return;
  for (const QString& folder : {Config(), App()}) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
  }
#ifdef _WIN32
  RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(RegistryRoot().utf16()));
#endif
}

}  // namespace testsupport
