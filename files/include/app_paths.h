// The application folder: where radio.cfg, fav.txt, history.txt and
// install.exe live. An installed program (one with its own share folder,
// <prefix>/share/sorvela-radio-player, beside its bin/) keeps them in the
// user's data folder; any other copy is portable and keeps them beside its
// executable, also where that folder cannot be written: its saves then fail
// with the file's error instead of going somewhere the user would not look.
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

// $XDG_DATA_HOME/Sorvela Radio Player 3 (default ~/.local/share/...).
QString UserDataFolder();
// The share folder beside `executableFolder`'s parent
// (<prefix>/share/sorvela-radio-player for <prefix>/bin), empty when there is
// none: a portable copy.
QString ShareFolderBeside(const QString& executableFolder);
// ShareFolderBeside the running program.
QString InstalledShareFolder();
// Where skins are looked for, first to last: the installed skins, then
// "skins" in the application folder.
QStringList SkinFolders();
