/*
 * Resolves each update setting to its stored text or to the build's default, and turns server,
 * mail and site texts into URLs. The three server URLs share one builder, which fixes the scheme
 * to HTTPS and answers a text it cannot accept with an empty QUrl that callers can test with
 * isValid(). The mail and web site links are built without that builder.
 */
#include "update_settings.h"

#include "narrow_text.h"
#include "settings.h"
#include "update_defaults.h"

namespace update {

namespace {

std::string Read(Settings* store, const std::string& section, const char* key, std::string fallback) {
  // Without a store the value stays empty and so takes the same way to the fallback as a setting
  // saved as "". Clearing a setting therefore brings the build's default back.
  std::string value;
  if (store) value = store->ReadString(section, key, "");
  return value.empty() ? fallback : value;
}

// "host" or "host:port" and nothing else: no scheme, user, path or query
// can slip into the URLs made of it.
QUrl OnServer(const std::string& server, const QString& path, const QString& query = QString()) {
  if (server.empty()) return {};
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setAuthority(NarrowToWide(server), QUrl::StrictMode);
  // "user@host" is a valid authority, so strict parsing alone lets it through; the user part needs
  // its own test.
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return {};
  url.setPath(path, QUrl::StrictMode);
  if (!query.isEmpty()) url.setQuery(query, QUrl::StrictMode);
  return url.isValid() ? url : QUrl();
}

}  // namespace

std::string DefaultServer() { return SORVELA_UPDATE_SERVER_DEFAULT; }
std::string DefaultPublicKey() { return SORVELA_UPDATE_KEY_DEFAULT; }
std::string DefaultContactMail() { return SORVELA_CONTACT_MAIL_DEFAULT; }
std::string DefaultWebSite() { return SORVELA_WEB_SITE_DEFAULT; }

std::string Server(Settings* store, const std::string& section) {
  return Read(store, section, kServerKey, DefaultServer());
}
std::string PublicKey(Settings* store, const std::string& section) {
  return Read(store, section, kPublicKeyKey, DefaultPublicKey());
}
std::string ContactMail(Settings* store, const std::string& section) {
  return Read(store, section, kContactMailKey, DefaultContactMail());
}
std::string WebSite(Settings* store, const std::string& section) {
  return Read(store, section, kWebSiteKey, DefaultWebSite());
}

QUrl VersionRequestUrl(const std::string& server) {
  return OnServer(server, QStringLiteral("/info/ver.php"), QStringLiteral("id=7"));
}
QUrl InstallerUrl(const std::string& server) { return OnServer(server, QStringLiteral("/download/sorvela/install.exe")); }
QUrl DownloadPageUrl(const std::string& server) { return OnServer(server, QStringLiteral("/system3/downloads/")); }

QUrl MailUrl(const std::string& address) {
  return QUrl(QStringLiteral("mailto:") + NarrowToWide(address), QUrl::TolerantMode);
}

QUrl WebSiteUrl(const std::string& site) {
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setHost(NarrowToWide(site));
  return url;
}

}  // namespace update
