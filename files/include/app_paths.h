// The application folder: where radio.cfg, fav.txt, history.txt and
// install.exe live. An installed program keeps them in the user's data
// folder; any other copy is portable and keeps them beside its executable,
// also where that folder cannot be written: its saves then fail with the
// file's error instead of going somewhere the user would not look.
// What makes a copy installed is something its install left, never a guess
// from write access:
// - Linux: its own share folder, <prefix>/share/sorvela-radio-player, beside
//   its bin/; the user's data folder is $XDG_DATA_HOME/Sorvela Radio Player 3.
// - Windows: the file kInstalledMarker beside the executable, which
//   install.exe writes and its uninstaller removes; the user's data folder is
//   %APPDATA%\Sorvela Radio Player 3 (the roaming application data).
// The environment variable SORVELA_APP_DIR, or SetApplicationFolder, puts
// them elsewhere, so tests never write next to the built program.
#pragma once

#include <QString>
#include <QStringList>

QString ApplicationFolder();
// Empty: back to the environment variable or the executable's folder.
void SetApplicationFolder(const QString& folder);
// A file or folder inside the application folder.
QString ApplicationFile(const QString& name);

// The application folder of a program whose executable lies in
// `executableFolder` (ApplicationFolder without the override and the
// environment variable). An installed program's data folder is made here.
QString ApplicationFolderFor(const QString& executableFolder);

// The user's data folder of an installed copy (not made here).
QString UserDataFolder();
// The folder holding the installed program's own files (its skins) for a
// program in `executableFolder`: <prefix>/share/sorvela-radio-player on
// Linux, the executable's folder itself on Windows; empty for a portable
// copy.
QString InstalledFolderFor(const QString& executableFolder);
// InstalledFolderFor the running program.
QString InstalledFolder();
// Where skins are looked for, first to last: the installed skins, then
// "skins" in the application folder.
QStringList SkinFolders();

// Windows: the name of the file install.exe leaves beside the program. Only
// its presence (as a file) counts; its text says what it is for whoever
// finds it.
inline constexpr const char* kInstalledMarker = "installed.txt";
