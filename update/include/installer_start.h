// Starting the downloaded (and verified) installer as a program of its own:
// the file itself by its full path, with no arguments, no shell and no
// search path, in the given working folder, sharing no open files with
// this program but the standard streams. The program ends once it has
// started.
//
// On Linux the file is made executable for its owner first (the download
// writes it as data) and started with posix_spawn; on Windows it must be an
// .exe (CreateProcess would hand a batch file to the command interpreter)
// and is started with CreateProcess, in a normal window.
#pragma once

#include <QString>

// True when the installer was started. On false, *why says why not, as a
// plain text for the user.
bool StartInstaller(const QString& path, const QString& workingFolder, QString* why);
