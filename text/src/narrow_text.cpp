/*
 * Converts between QString and the system's local 8-bit encoding, passing sizes explicitly so that
 * embedded zero bytes don't end the text.
 */
#include "narrow_text.h"

#include <QByteArray>

QString NarrowToWide(const std::string& narrow) {
  return QString::fromLocal8Bit(narrow.data(), static_cast<qsizetype>(narrow.size()));
}

std::string WideToNarrow(const QString& wide) {
  const QByteArray bytes = wide.toLocal8Bit();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
