// The application folder: where radio.cfg, fav.txt, history.txt and
// install.exe live. A portable run (the build tree, an unpacked folder)
// keeps them beside the executable; an installed program (a share folder of
// its own beside bin/, or a folder it cannot write, as under /usr or /opt)
// keeps them in the user's data folder instead. The environment variable
// SORVELA_APP_DIR, or SetApplicationFolder, puts them elsewhere, so tests
// never write next to the built program.
#pragma once

#include <QString>
#include <QStringList>

QString ApplicationFolder();
// Empty: back to the environment variable or the executable's folder.
void SetApplicationFolder(const QString& folder);
// A file or folder inside the application folder.
QString ApplicationFile(const QString& name);

// $XDG_DATA_HOME/Sorvela Radio Player 3 (default ~/.local/share/...).
QString UserDataFolder();
// The program's installed share folder (<prefix>/share/sorvela-radio-player),
// empty for a portable run.
QString InstalledShareFolder();
// Where skins are looked for, first to last: the installed skins, then
// "skins" in the application folder.
QStringList SkinFolders();
