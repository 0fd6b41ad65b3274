// A private home for a test: config/ stands in for XDG_CONFIG_HOME (the
// settings; on Windows a registry key of its own below
// HKEY_CURRENT_USER\Sorvela Radio Player Tests, SORVELA_REGISTRY_ROOT) and
// app/ for the application folder (radio.cfg and the other data files), both
// in a fresh temporary folder, so nothing a test writes lands in the user's
// settings or beside the built program.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class PrivateFolders {
 public:
  PrivateFolders();
  ~PrivateFolders();
  PrivateFolders(const PrivateFolders&) = delete;
  PrivateFolders& operator=(const PrivateFolders&) = delete;

  bool IsValid() const { return root_.isValid(); }
  QString Config() const;
  QString App() const;
  QString AppFile(const QString& name) const;
  // A path beside the two folders, for the test's own files.
  QString Path(const QString& name) const;

  // Points this process at the folders.
  void Use() const;
  // Points a child process at the folders.
  void AddTo(QProcessEnvironment& env) const;
  // Empties both folders: no settings, no radio.cfg.
  void Clear() const;

 private:
  QString RegistryRoot() const;

  QTemporaryDir root_;
};

}  // namespace testsupport
