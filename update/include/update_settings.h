// Where updates come from and who made the program: the setting names, their
// build-time defaults (CMake cache variables SORVELA_UPDATE_SERVER,
// SORVELA_UPDATE_KEY, SORVELA_CONTACT_MAIL, SORVELA_WEB_SITE) and the URLs
// made of them.
//
// An empty update server (the default) means this build gets its updates
// elsewhere (a package manager): no version request, no download.
#pragma once

#include <QUrl>
#include <string>

class Settings;

namespace update {

// Text values in the program's settings section. Read with an empty
// default like every text setting; empty means the build-time default.
inline constexpr const char* kServerKey = "updateserver";
inline constexpr const char* kPublicKeyKey = "updatekey";
inline constexpr const char* kContactMailKey = "contactmail";
inline constexpr const char* kWebSiteKey = "website";

std::string DefaultServer();
std::string DefaultPublicKey();
std::string DefaultContactMail();
std::string DefaultWebSite();

// The setting's value, or the build's default when it is empty. A null
// store gives the default.
std::string Server(Settings* store, const std::string& section);
std::string PublicKey(Settings* store, const std::string& section);
std::string ContactMail(Settings* store, const std::string& section);
std::string WebSite(Settings* store, const std::string& section);

// HTTPS URLs on the update server `server` ("host" or "host:port"). An
// invalid URL (empty QUrl) when `server` is not a plain host and port.
QUrl VersionRequestUrl(const std::string& server);  // /info/ver.php?id=7
QUrl InstallerUrl(const std::string& server);       // /download/sorvela/install.exe
QUrl DownloadPageUrl(const std::string& server);    // /system3/downloads/

// The About dialog's links: "mailto:" + address; the web site's home page,
// scheme HTTP, the site as host, no path.
QUrl MailUrl(const std::string& address);
QUrl WebSiteUrl(const std::string& site);

}  // namespace update
