/*
 * Joins the address and an already percent-encoded query; strict parsing makes a malformed address
 * an invalid QUrl instead of a corrected one.
 */
#include "web_search.h"

QUrl WebSearchUrl(const QString& address, const QString& text) {
  QString base = address.isEmpty() ? QString::fromUtf8(kDefaultWebSearchAddress) : address;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  const QByteArray query = "hl=en&q=" + QUrl::toPercentEncoding(text);
  return QUrl(base + QStringLiteral("/search?") + QString::fromLatin1(query), QUrl::StrictMode);
}
