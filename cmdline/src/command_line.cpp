/*
 * Decides from the arguments alone whether the player runs, prints something or refuses to start.
 * The parser goes through the words once and stops at the first that settles the matter; Qt's
 * options are stepped over. The handler turns the result into text on one stream and an exit
 * status, leaving argv as it was for Qt.
 */
#include "command_line.h"

#include <array>
#include <string_view>

#include "sorvela_version.h"

namespace cmdline {
namespace {

constexpr std::string_view kUsage = "usage: sorvela-radio-player [--help | --version]\n";

// Qt's own options that a desktop or a user may pass (a session manager
// restarts a program with -session ID); Qt reads them itself and also takes
// them with two dashes.
constexpr std::array<std::string_view, 12> kQtOptionsWithValue = {
    "platform",     "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session",            "display",       "name",    "style",           "stylesheet"};
// These take no value, so the next word is read on its own: "-reverse --help" prints the help.
constexpr std::array<std::string_view, 5> kQtFlags = {"reverse", "sync", "nograb", "dograb", "widgetcount"};

template <std::size_t N>
bool In(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

}  // namespace

PlayerCommandLine ParsePlayerCommandLine(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") return {Request::Help, {}};
    if (arg == "--version") return {Request::Version, {}};
    std::string_view name = arg;
    // "-style" and "--style" both become "style". A lone "-" stays whole and ends as an unexpected
    // argument; "--" becomes "-", which is in neither list, and ends as an unknown option.
    if (name.size() > 1 && name[0] == '-') name.remove_prefix(name.size() > 2 && name[1] == '-' ? 2 : 1);
    if (arg.size() > 1 && arg[0] == '-') {
      if (In(kQtFlags, name)) continue;
      // A value joined with "=" is part of the same word, so nothing more is skipped:
      // "style=fusion" is looked up as "style". A flag with a value, such as "-reverse=1", is
      // unknown.
      const std::size_t eq = name.find('=');
      if (eq != std::string_view::npos && In(kQtOptionsWithValue, name.substr(0, eq))) continue;
      if (In(kQtOptionsWithValue, name)) {
        if (i + 1 >= args.size()) return {Request::Usage, "option '" + std::string(arg) + "' needs a value"};
        // The value is stepped over unread, even when it looks like an option.
        ++i;
        continue;
      }
      return {Request::Usage, "unknown option '" + std::string(arg) + "'"};
    }
    return {Request::Usage, "unexpected argument '" + std::string(arg) + "'"};
  }
  return {};
}

std::string PlayerHelp() {
  std::string text(kUsage);
  text +=
      "A small player for internet radio: a list of stations, a tray icon, the song\n"
      "titles, favorites and a history, and a live spectrum.\n"
      "\n"
      "  -h, --help     show this help and exit\n"
      "      --version  show the version and exit\n"
      "\n"
      "Qt's standard options (-platform NAME, -display DISPLAY, -style NAME,\n"
      "-session ID, ...) are passed on to Qt. One player runs per user: a second\n"
      "start brings the running one to the front.\n"
      "\n"
      "See sorvela-radio-player(1) for where the stations, favorites, history and\n"
      "settings are kept.\n";
  return text;
}

// The literals are joined by the compiler, so SORVELA_VERSION has to be a string literal.
std::string VersionLine(const std::string& program) { return program + " " SORVELA_VERSION "\n"; }

int HandlePlayerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const PlayerCommandLine line = ParsePlayerCommandLine(args);
  switch (line.request) {
    case Request::Run:
      return -1;
    case Request::Help:
      std::fputs(PlayerHelp().c_str(), out);
      // Output may sit in the buffer until the flush, so a full disk can show up only here; the
      // status is then 1.
      return std::fflush(out) == 0 ? 0 : 1;
    case Request::Version:
      std::fputs(VersionLine("sorvela-radio-player").c_str(), out);
      return std::fflush(out) == 0 ? 0 : 1;
    case Request::Usage:
      break;
  }
  // A string_view promises no closing zero, which %s needs, hence the copy into a string. The
  // usage text brings its own line feed, so "Try" starts a new line.
  std::fprintf(err, "sorvela-radio-player: %s\n%sTry 'sorvela-radio-player --help' for more information.\n",
               line.error.c_str(), std::string(kUsage).c_str());
  return 2;
}

}  // namespace cmdline
