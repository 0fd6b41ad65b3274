// The web search of a title: the search service's address and the URL it
// is asked with ("/search" with the keys hl and q).
#pragma once

#include <QString>
#include <QUrl>

// The service used when no other address is set.
inline constexpr const char* kDefaultWebSearchAddress = "https://www.google.com";

// The search URL for `text` under `address` (scheme, host, optional port
// and path; trailing slashes are dropped, empty means the default). The
// text is percent-encoded as UTF-8, everything but the unreserved
// characters, so "&", "+" and "#" in a title stay part of the query.
QUrl WebSearchUrl(const QString& address, const QString& text);
