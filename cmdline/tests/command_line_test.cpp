/*
 * Tests the player's command line in two layers: the parser through a table of word lists, and the
 * handler through what it prints and returns. For the second, two temporary files stand in for
 * stdout and stderr and are read back afterwards, so each stream can be compared on its own.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "sorvela_version.h"

namespace {

using cmdline::Request;

struct Case {
  const char* name;
  std::vector<std::string> args;
  Request request;
  // Compared in every row, so it is "" wherever the request is not Usage: the parser leaves the
  // text empty there.
  const char* error;  // for Usage
};

TEST(PlayerCommandLine, Table) {
  const Case cases[] = {
      {"nothing runs", {}, Request::Run, ""},
      {"help", {"--help"}, Request::Help, ""},
      {"short help", {"-h"}, Request::Help, ""},
      {"version", {"--version"}, Request::Version, ""},
      {"first decides", {"--version", "--help"}, Request::Version, ""},
      {"version before junk", {"--version", "--bogus"}, Request::Version, ""},
      {"junk before help", {"--bogus", "--help"}, Request::Usage, "unknown option '--bogus'"},
      {"unknown short", {"-x"}, Request::Usage, "unknown option '-x'"},
      {"prefix of help is not help", {"--he"}, Request::Usage, "unknown option '--he'"},
      {"help with a value", {"--help=1"}, Request::Usage, "unknown option '--help=1'"},
      {"argument", {"radio.cfg"}, Request::Usage, "unexpected argument 'radio.cfg'"},
      {"lone dash", {"-"}, Request::Usage, "unexpected argument '-'"},
      {"Qt option with value", {"-platform", "offscreen"}, Request::Run, ""},
      {"Qt option, two dashes", {"--platform", "offscreen"}, Request::Run, ""},
      {"Qt option with =", {"-style=fusion"}, Request::Run, ""},
      {"session restore", {"-session", "10abc", "-name", "x"}, Request::Run, ""},
      {"Qt flag", {"-reverse"}, Request::Run, ""},
      {"Qt option's value is not read as an option", {"-display", "--help"}, Request::Run, ""},
      {"Qt option without its value", {"-session"}, Request::Usage, "option '-session' needs a value"},
      {"Qt option then help", {"-platform", "xcb", "--help"}, Request::Help, ""},
      {"unknown = option", {"-bogus=1"}, Request::Usage, "unknown option '-bogus=1'"},
  };
  for (const Case& c : cases) {
    // All rows share the two checks below, so a failure names its row only through this trace. The
    // checks do not stop the loop, and later rows still run.
    SCOPED_TRACE(c.name);
    const cmdline::PlayerCommandLine line = cmdline::ParsePlayerCommandLine(c.args);
    EXPECT_EQ(line.request, c.request);
    EXPECT_EQ(line.error, c.error);
  }
}

// What HandlePlayerCommandLine prints to either stream, and its status.
struct Printed {
  int status;
  std::string out, err;
};

// The rewind is needed twice over: the position stands behind the written text, and C wants a
// repositioning between writing and reading a stream. Closing a tmpfile deletes it, so each file
// can be read back only once.
std::string ReadBack(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[512];
  // Reads until nothing comes: 1300 bytes arrive as 512, 512 and 276, and the next read gives 0.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

Printed Handle(std::initializer_list<const char*> words) {
  // The handler skips the first word as the program's name; without it the first real argument
  // would be lost.
  std::vector<const char*> args{"sorvela-radio-player"};
  args.reserve(words.size() + 1);
  for (const char* word : words) args.push_back(word);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // Must come before the return line, where ReadBack closes both files.
  const int status = cmdline::HandlePlayerCommandLine(static_cast<int>(args.size()), args.data(), out, err);
  return {status, ReadBack(out), ReadBack(err)};
}

TEST(PlayerCommandLine, PrintsAndGivesTheStatus) {
  const Printed version = Handle({"--version"});
  EXPECT_EQ(version.status, 0);
  // Takes the version from the same header as the program, so a new version needs no change here.
  EXPECT_EQ(version.out, "sorvela-radio-player " SORVELA_VERSION "\n");
  EXPECT_EQ(version.err, "");

  const Printed help = Handle({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the very start, so this checks that the help begins
  // with the usage line.
  EXPECT_EQ(help.out.rfind("usage: sorvela-radio-player [--help | --version]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos);
  EXPECT_EQ(help.err, "");

  const Printed bad = Handle({"--bogus"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  // Pins the whole message: the parser's error after the program's name, then the usage line, then
  // the hint.
  EXPECT_EQ(bad.err,
            "sorvela-radio-player: unknown option '--bogus'\n"
            "usage: sorvela-radio-player [--help | --version]\n"
            "Try 'sorvela-radio-player --help' for more information.\n");

  const Printed run = Handle({"-platform", "offscreen"});
  EXPECT_EQ(run.status, -1);
  // Joined, the two are empty only if neither stream got anything.
  EXPECT_EQ(run.out + run.err, "");
}

}  // namespace
