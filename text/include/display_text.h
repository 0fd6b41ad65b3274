// The program's texts break lines with carriage returns ("name\r\rDelete
// from list?", "Station\rTitle"); Qt's labels, tooltips and notification
// servers break them only at line feeds.
#pragma once

#include <QString>

inline QString WithLineFeeds(const QString& text) {
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QChar(u'\r'), QChar(u'\n'));
  return shown;
}
