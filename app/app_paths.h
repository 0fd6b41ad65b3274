// The application folder: where radio.cfg, fav.txt, history.txt and the
// skins folder live. Normally the folder of the executable; the environment
// variable SORVELA_APP_DIR, or SetApplicationFolder, puts it elsewhere, so
// tests never write next to the built program.
#pragma once

#include <QString>

QString ApplicationFolder();
// Empty: back to the environment variable or the executable's folder.
void SetApplicationFolder(const QString& folder);
// A file or folder inside the application folder.
QString ApplicationFile(const QString& name);
