// The command line of sorvela-radio-player, and the version line both
// programs print. It is read before anything else is set up, so --help and
// --version end the program before a window, the single-instance guard or
// any file is touched. No Qt here.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace cmdline {

enum class Request { Run, Help, Version, Usage };

struct PlayerCommandLine {
  Request request = Request::Run;
  std::string error;  // for Usage: what was wrong, e.g. "unknown option '--foo'"
};

// `args` without the program's name. The player reads no arguments of its
// own: --help (-h) and --version, and Qt's standard options (-platform
// NAME, -session ID, ...), which are left for Qt. The first word that
// decides wins: "--version --foo" prints the version, "--foo --help" is a
// usage error.
PlayerCommandLine ParsePlayerCommandLine(const std::vector<std::string>& args);

// The help text (the usage line first), ending in a line feed.
std::string PlayerHelp();
// "<program> <version>\n".
std::string VersionLine(const std::string& program);

// Parses and acts: help and version to `out`, a usage error with the usage
// line to `err`. Returns the exit status to end with (0, or 2 for a usage
// error), or -1 when the program is to run.
int HandlePlayerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace cmdline
