/*
 * Tests Settings over the settings file, inside a temporary folder that the fixture makes for each
 * test and removes again. Some tests plant a file and read it through Settings, others write and
 * compare the file byte for byte. The later ones make writing fail or put something other than a
 * regular file in its place, then check the error text and that nothing on disk was changed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "pipe_rescue.h"
#include "settings.h"
#include "settings_error_check.h"
#include "special_files.h"

namespace fs = std::filesystem;

namespace {

const std::string kStore = "Sorvela Radio Player 3";
const std::string kSection = "Sorvela Radio Player 3";
// Store and section carry the same name here, so the path repeats it: the first is the store, the
// second the section.
const std::string kHeader = "[HKEY_CURRENT_USER\\Sorvela Radio Player 3\\Sorvela Radio Player 3]";

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so it needs a writable buffer of its own.
    std::string tmpl = (fs::temp_directory_path() / "settings_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    // Must precede every Settings in a test, because the folder is found through this variable.
    // The config folder itself is not made here, which leaves its creation to the code under test.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }

  fs::path Folder() const { return root_ / "config" / kStore; }
  fs::path File() const { return Folder() / "settings.reg"; }

  // A file that is missing or cannot be opened gives an empty string, not a failure.
  std::string ReadFileBytes() const {
    std::ifstream in(File(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Replaces the whole file and makes the store's folder first, so a test may call it before any
  // Settings exists.
  void WriteFileBytes(const std::string& bytes) const {
    fs::create_directories(Folder());
    std::ofstream(File(), std::ios::binary) << bytes;
  }

  fs::path root_;
};

// The same opening three lines that a first write produces, so results can be compared as whole
// files.
std::string Reg(const std::string& body) { return "REGEDIT4\n\n" + kHeader + "\n" + body; }

TEST_F(SettingsTest, FirstStartReadsDefaultsAndWritesTheRegeditForm) {
  Settings s(kStore);
  // Constructing the object makes the folder but, as checked further down, no file.
  EXPECT_TRUE(fs::is_directory(Folder()));

  EXPECT_EQ(s.ReadString(kSection, "urltoplay", ""), "");
  EXPECT_EQ(s.ReadInteger(kSection, "volume", 5), 5);
  EXPECT_FALSE(s.ReadBool(kSection, "auto", false));
  EXPECT_TRUE(s.ReadBool(kSection, "bub", true));
  EXPECT_FALSE(s.ReadBool(kSection, "vis", false));
  EXPECT_EQ(s.ReadInteger(kSection, "f-size", 8), 8);
  EXPECT_FALSE(s.ReadBool(kSection, "minimize", false));
  EXPECT_FALSE(s.ReadBool(kSection, "unmute", false));
  EXPECT_EQ(s.ReadString(kSection, "skin", ""), "");
  EXPECT_EQ(s.ReadInteger(kSection, "tab", 2), 2);
  EXPECT_FALSE(fs::exists(File())) << "reads must not create the section";

  s.WriteBool(kSection, "bub", true);
  s.WriteInteger(kSection, "volume", 5);
  // New values are added after the section's last one, so they stand in the order they were
  // written. The bool is text and the integer a dword of eight hex digits.
  EXPECT_EQ(ReadFileBytes(), Reg("\"bub\"=\"1\"\n\"volume\"=dword:00000005\n"));
  // A new file gets mode 0600, readable by its owner alone.
  EXPECT_EQ(fs::status(File()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(s.ReadBool(kSection, "bub", false));
  EXPECT_EQ(s.ReadInteger(kSection, "volume", 0), 5);
}

TEST_F(SettingsTest, ReadsEveryKindAsItsOperationDefines) {
  Settings s(kStore);  // created first: nothing may be cached from before the file existed
  WriteFileBytes(Reg(
      "\"t10\"=\"10\"\n"
      "\"spaced\"=\" -7 \"\n"
      "\"plus\"=\"+3\"\n"
      "\"huge\"=\"2147483648\"\n"
      "\"word\"=\"yes\"\n"
      "\"empty\"=\"\"\n"
      "\"mixed\"=\"12abc\"\n"
      "\"two\"=\"2\"\n"
      "\"zero\"=\"0\"\n"
      "\"minus1\"=dword:ffffffff\n"
      "\"upper\"=dword:0000000A\n"
      "\"Volume\"=dword:00000007\n"
      "\"expand\"=hex(2):25,48,4f,4d,45,25,00,41,00\n"
      "\"sz\"=hex(1):61,62,00\n"
      "\"le\"=hex(4):0c,00,00,00\n"));

  // The default differs from the expected number wherever a stored value must be parsed; where
  // both are 5 the text must be rejected and the default returned.
  struct IntCase {
    const char* key;
    int def;
    int expected;
  } ints[] = {
      {"t10", 0, 10},     {"spaced", 0, -7},   {"plus", 0, 3},    {"huge", 5, 5},
      {"word", 5, 5},     {"empty", 5, 5},     {"mixed", 5, 5},   {"minus1", 0, -1},
      {"upper", 0, 10},   {"volume", 0, 7},    {"le", 0, 12},     {"missing", 42, 42},
  };
  for (const IntCase& c : ints) EXPECT_EQ(s.ReadInteger(kSection, c.key, c.def), c.expected) << c.key;

  EXPECT_TRUE(s.ReadBool(kSection, "two", false));
  EXPECT_FALSE(s.ReadBool(kSection, "zero", true));
  // "yes" is no number, so the result follows the default in both directions.
  EXPECT_TRUE(s.ReadBool(kSection, "word", true));
  EXPECT_FALSE(s.ReadBool(kSection, "word", false));

  // The bytes 25,48,4f,4d,45,25 spell %HOME%. The 41 after the first zero must be dropped, and the
  // variable stays unexpanded.
  EXPECT_EQ(s.ReadString(kSection, "expand", ""), "%HOME%");
  EXPECT_EQ(s.ReadString(kSection, "sz", ""), "ab");
  EXPECT_EQ(s.ReadString(kSection, "t10", ""), "10");
  EXPECT_EQ(s.ReadString("other section", "t10", "def"), "def");
}

TEST_F(SettingsTest, IntegerWriteKeepsTheStoredKind) {
  WriteFileBytes(Reg("\"volume\"=\"10\"\n\"f-size\"=dword:00000008\n"));
  Settings s(kStore);
  EXPECT_EQ(s.ReadInteger(kSection, "volume", 5), 10);
  s.WriteInteger(kSection, "volume", 11);
  s.WriteInteger(kSection, "f-size", -2);
  // The text "10" became the text "11", while the dword stayed a dword: -2 wraps to fffffffe.
  EXPECT_EQ(ReadFileBytes(), Reg("\"volume\"=\"11\"\n\"f-size\"=dword:fffffffe\n"));
  EXPECT_EQ(s.ReadString(kSection, "volume", ""), "11");
  EXPECT_EQ(s.ReadInteger(kSection, "f-size", 0), -2);

  s.WriteString(kSection, "f-size", "9");  // a text write replaces any kind
  EXPECT_EQ(s.ReadString(kSection, "f-size", ""), "9");
}

TEST_F(SettingsTest, ValueOfTheWrongKindIsAnErrorNamingTheKey) {
  // Four ways to be undecodable: plain hex, a hex type that is not handled, digits that are not
  // hex and a quote that is never closed. The dword is sound and is wrong only for a string read.
  WriteFileBytes(Reg(
      "\"volume\"=dword:00000005\n"
      "\"blob\"=hex:01,02,03\n"
      "\"multi\"=hex(7):61,00,00\n"
      "\"broken\"=dword:zz\n"
      "\"unterminated\"=\"abc\n"));
  Settings s(kStore);
  ExpectErrorNamingKey([&] { s.ReadString(kSection, "volume", ""); }, "volume");
  for (const char* key : {"blob", "multi", "broken", "unterminated"}) {
    ExpectErrorNamingKey([&] { s.ReadString(kSection, key, ""); }, key);
    ExpectErrorNamingKey([&] { s.ReadInteger(kSection, key, 0); }, key);
    // ReadBool goes through ReadInteger, so it must fail on the same values.
    ExpectErrorNamingKey([&] { s.ReadBool(kSection, key, false); }, key);
  }
  // Writing over a value of an odd kind is fine: it is simply replaced.
  s.WriteInteger(kSection, "blob", 3);
  EXPECT_EQ(s.ReadInteger(kSection, "blob", 0), 3);
}

TEST_F(SettingsTest, EscapesLineBreaksAndNonAsciiRoundTrip) {
  // The last value holds a real backslash and an n. It is written with two backslashes, and the
  // reader must take those as a pair before it looks at the n.
  const std::string values[] = {
      "C:\\Program Files\\\"quoted\"",
      "ends with a backslash\\",
      "S\xc3\xa4vel \xe2\x99\xab \xf0\x9f\x93\xbb",  // UTF-8 bytes
      "two\nlines\r\nand a CR\r",
      "\\n is not a line break",
  };
  {
    Settings s(kStore);
    for (std::size_t i = 0; i < std::size(values); ++i) s.WriteString(kSection, "v" + std::to_string(i), values[i]);
    // Names pass through the same quoting as values, so quotes and backslashes must survive there
    // too.
    s.WriteString(kSection, "odd \"name\" \\", "x");
  }
  // A second object, so the values are read from what was saved.
  Settings s(kStore);
  for (std::size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(s.ReadString(kSection, "v" + std::to_string(i), ""), values[i]) << i;
  }
  EXPECT_EQ(s.ReadString(kSection, "odd \"name\" \\", ""), "x");

  // One line per value, in the escaped form a registry export uses.
  const std::string file = ReadFileBytes();
  // Three opening lines plus six values, the five above and the oddly named one. A raw line break
  // inside a value would raise the count.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 3 + 6);
  EXPECT_NE(file.find("\"v0\"=\"C:\\\\Program Files\\\\\\\"quoted\\\"\"\n"), std::string::npos) << file;
}

TEST_F(SettingsTest, LinesTheStoreDoesNotUnderstandAreKeptInPlace) {
  // Mixes what an edit must leave alone: a comment, foreign sections with equal value names, a
  // header in other letter case, both line end styles, a continued hex value and a line that makes
  // no sense.
  const std::string before =
      "REGEDIT4\n"
      "\n"
      "; written by hand\n"
      "[HKEY_CURRENT_USER\\Other Program]\n"
      "\"volume\"=dword:00000063\n"
      "\n"
      "[hkey_current_user\\sorvela radio player 3\\SORVELA RADIO PLAYER 3]\r\n"
      "\"blob\"=hex:00,01,02,\\\n"
      "  03,04\n"
      "\"volume\"=dword:00000001\r\n"
      "garbage without a name\n"
      "@=\"default value\"\n"
      "\n"
      "[HKEY_CURRENT_USER\\Other Program\\Later]\n"
      "\"skin\"=\"not ours\"";  // no final line end
  WriteFileBytes(before);
  Settings s(kStore);
  // The other program's volume is 0x63, or 99; getting 1 shows that the section was respected and
  // matched without regard to case.
  EXPECT_EQ(s.ReadInteger(kSection, "volume", 0), 1);
  EXPECT_EQ(s.ReadString(kSection, "skin", "none"), "none");
  // An empty name reads the '@' line.
  EXPECT_EQ(s.ReadString(kSection, "", ""), "default value");

  s.WriteInteger(kSection, "volume", 2);
  s.WriteString(kSection, "skin", "Dark");
  // Differs from the text before in three places: volume is 2 and keeps its CR LF, skin stands
  // after the section's last value and before the blank line, and the last line has gained a line
  // end.
  const std::string after =
      "REGEDIT4\n"
      "\n"
      "; written by hand\n"
      "[HKEY_CURRENT_USER\\Other Program]\n"
      "\"volume\"=dword:00000063\n"
      "\n"
      "[hkey_current_user\\sorvela radio player 3\\SORVELA RADIO PLAYER 3]\r\n"
      "\"blob\"=hex:00,01,02,\\\n"
      "  03,04\n"
      "\"volume\"=dword:00000002\r\n"
      "garbage without a name\n"
      "@=\"default value\"\n"
      "\"skin\"=\"Dark\"\n"
      "\n"
      "[HKEY_CURRENT_USER\\Other Program\\Later]\n"
      "\"skin\"=\"not ours\"\n";
  EXPECT_EQ(ReadFileBytes(), after);

  // A continued hex value is replaced whole.
  s.WriteString(kSection, "blob", "text");
  EXPECT_EQ(s.ReadString(kSection, "blob", ""), "text");
  // Both raw lines of the old value must go; a leftover "03,04" would be a stray line in the
  // section.
  EXPECT_EQ(ReadFileBytes().find("03,04"), std::string::npos);
}

// A hex value whose last line ends with a backslash has nothing to go on
// with: what is written after it stays a value or a section of its own.
TEST_F(SettingsTest, ADanglingHexContinuationSwallowsNothingWrittenAfterIt) {
  // In the first text the dangling value ends a foreign section, so a blank line and a new header
  // follow it. In the second it is in our section, and the new value comes directly after it.
  // Neither file has a final line end.
  for (const std::string& before : {std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\Other]\n\"blob\"=hex:01,\\\\"),
                                    Reg("\"blob\"=hex:01,02,\\")}) {
    SCOPED_TRACE(before);
    WriteFileBytes(before);
    Settings s(kStore);
    s.WriteString(kSection, "urltoplay", "http://h:1/s");
    s.WriteInteger(kSection, "volume", 7);
    // If the hex value had taken in the next line, these reads would find nothing and return their
    // defaults.
    EXPECT_EQ(s.ReadString(kSection, "urltoplay", ""), "http://h:1/s");
    EXPECT_EQ(s.ReadInteger(kSection, "volume", 0), 7);
  }
}

TEST_F(SettingsTest, ReadsDoNotTouchAnExistingFileAndTheFirstWriteAddsTheSection) {
  const std::string other = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Other Program]\n\"volume\"=dword:00000063\n";
  WriteFileBytes(other);
  Settings s(kStore);
  EXPECT_EQ(s.ReadInteger(kSection, "volume", 5), 5);
  // Compared byte for byte, because a read that rewrote the file could add a line end or a section
  // unnoticed.
  EXPECT_EQ(ReadFileBytes(), other);
  s.WriteString(kSection, "urltoplay", "https://example.org:8000/stream");
  // The existing text is kept as a prefix; a blank line, the header and the value are appended.
  EXPECT_EQ(ReadFileBytes(), other + "\n" + kHeader + "\n\"urltoplay\"=\"https://example.org:8000/stream\"\n");
}

// We run as root here, so a read-only folder stops nothing; a regular file
// where the store's folder should be does.
TEST_F(SettingsTest, StoreThatCannotBeCreatedFailsAtTheFirstWrite) {
  std::ofstream(root_ / "config") << "a file, not a folder";
  Settings s(kStore);
  // Construction does not throw, and a read treats the unreachable file as having no values.
  EXPECT_EQ(s.ReadInteger(kSection, "volume", 5), 5);
  ExpectErrorNamingKey([&] { s.WriteInteger(kSection, "volume", 6); }, "volume");
  // A second write must fail as well, naming its own key and not the earlier one.
  ExpectErrorNamingKey([&] { s.WriteBool(kSection, "bub", true); }, "bub");
}

// A file size limit makes writing the temporary file fail part-way, as a
// full disk does, even for root.
TEST_F(SettingsTest, FailedWriteIsAnErrorNamingTheKeyAndKeepsTheOldFile) {
  const std::string before = Reg("\"urltoplay\"=\"https://example.org:8000/stream\"\n");
  WriteFileBytes(before);
  Settings s(kStore);

  bool threw = false;
  std::string key;
  {
    // 32 bytes is less than the opening lines alone need, so the write cannot complete. The inner
    // scope ends the limit before the checks, which may have to write output themselves.
    testsupport::FileSizeLimit diskFull(32);
    try {
      s.WriteString(kSection, "urltoplay", std::string(200, 'x'));
    } catch (const SettingsError& e) {
      threw = true;
      key = e.Key();
    }
  }

  EXPECT_TRUE(threw);
  EXPECT_EQ(key, "urltoplay");
  // The old bytes must still be complete, which rules out writing into the file in place.
  EXPECT_EQ(ReadFileBytes(), before);
  EXPECT_FALSE(fs::exists(File().string() + ".tmp"));
  EXPECT_EQ(s.ReadString(kSection, "urltoplay", ""), "https://example.org:8000/stream");
}

// What a crash between writing the temporary file and the rename leaves
// behind: the old file and a stray temporary one.
TEST_F(SettingsTest, LeftoverTemporaryFileIsIgnoredAndReplaced) {
  WriteFileBytes(Reg("\"volume\"=dword:00000003\n"));
  const std::string temp = File().string() + ".tmp";
  // Holds a different number and a half-written line, so reading it by mistake would give 9 and
  // not 3.
  std::ofstream(temp) << Reg("\"volume\"=dword:00000009\n\"half");
  fs::permissions(temp, fs::perms::all);

  Settings s(kStore);
  EXPECT_EQ(s.ReadInteger(kSection, "volume", 0), 3);
  s.WriteInteger(kSection, "volume", 4);
  EXPECT_EQ(ReadFileBytes(), Reg("\"volume\"=dword:00000004\n"));
  // The write has to cope with the stray file already being there and leave none behind.
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(SettingsTest, UnreadableFileIsAnErrorAndNeverOverwritten) {
  fs::create_directories(File());  // a folder where the file should be
  Settings s(kStore);
  ExpectErrorNamingKey([&] { s.ReadString(kSection, "skin", ""); }, "skin");
  // The write must fail too; succeeding would mean that the folder had been replaced.
  ExpectErrorNamingKey([&] { s.WriteString(kSection, "skin", "x"); }, "skin");
  EXPECT_TRUE(fs::is_directory(File()));
}

// A settings file that never ends (a device), blocks (a named pipe) or is
// far too large is reported by path and reason and left as it is.
TEST_F(SettingsTest, FileThatIsNotASettingsFileIsAnErrorAndLeftAlone) {
  // make puts the object in place of the settings file, and reason is the end of the expected
  // message.
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"named pipe", [&] { ASSERT_EQ(mkfifo(File().c_str(), 0600), 0); }, "Not a regular file"},
      {"over 64 MiB", [&] {  // sparse: no disk space taken
         WriteFileBytes(Reg("\"volume\"=dword:00000005\n"));
         // One byte above the limit, the smallest size that must be refused.
         fs::resize_file(File(), 64 * 1024 * 1024 + 1);
       },
       "File too large (over 64 MiB)"},
  };
  // Making a device node needs root, so other users skip that case and the output says so.
  if (geteuid() == 0) {
    cases.push_back({"link to a device",
                     [&] {
                       ASSERT_TRUE(testsupport::MakeCharDevice((root_ / "device").string()));
                       fs::create_symlink(root_ / "device", File());
                     },
                     "Not a regular file"});
  } else {
    std::cout << "not root: no device node can be made, the device case is left out\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case from an empty folder, since mkfifo and create_symlink fail when the name is
    // taken.
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    c.make();
    // symlink_status does not follow a link, so replacing the link itself would show up as a
    // changed type.
    const auto type = fs::symlink_status(File()).type();
    // Zero marks something without a size to compare, as a pipe or a device is.
    const auto size = fs::is_regular_file(File()) ? fs::file_size(File()) : 0;
    testsupport::PipeRescue rescue(File().string());
    Settings s(kStore);
    // Reads come first, then writes, on the same object: a failed read must not make the write go
    // ahead.
    for (const bool write : {false, true}) {
      try {
        if (write) {
          s.WriteString(kSection, "volume", "6");
        } else {
          s.ReadInteger(kSection, "volume", 5);
        }
        // Records the failure without leaving the loop, so the remaining cases still run.
        ADD_FAILURE() << "no error, write=" << write;
      } catch (const SettingsError& e) {
        EXPECT_EQ(e.Key(), "volume");
        // The whole message is compared: the operation, the key, the path and the reason.
        EXPECT_EQ(std::string(e.what()), "Failed to " + std::string(write ? "write" : "read") +
                                             " the setting \"volume\" in \"" + File().string() + "\": " + c.reason);
      }
    }
    EXPECT_EQ(fs::symlink_status(File()).type(), type);
    if (size != 0) {
      EXPECT_EQ(fs::file_size(File()), size);
    }
    EXPECT_FALSE(fs::exists(File().string() + ".tmp"));
  }
}

// No write may replace or create anything where a regular file does not
// stand, named directly or through links, as root or as a normal user; a
// rewrite keeps the file's mode and owner and a link stays a link.
TEST_F(SettingsTest, AWriteReplacesOnlyARegularFileAndKeepsItsModeOwnerAndLink) {
  const bool root = geteuid() == 0;
  // The normal user reaches and writes the store's folder too.
  fs::create_directories(Folder());
  // mkdtemp creates its folder for the owner alone, so without this a normal user would fail on
  // the way to the file and for the wrong reason.
  for (const fs::path& folder : {root_, root_ / "config", Folder()})
    fs::permissions(folder, fs::perms::all);
  const std::string pipe = (root_ / "pipe").string();
  ASSERT_TRUE(testsupport::MakeFifo(pipe));
  if (root) {
    ASSERT_TRUE(testsupport::MakeCharDevice((root_ / "device").string()));
  } else {
    std::cout << "not root: no device node can be made, the device case is left out\n";
  }
  // Here reason is the system's own text for the error, except for "Not a regular file", which
  // also covers links that lead to a pipe or a device.
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"named pipe", [&] { ASSERT_EQ(mkfifo(File().c_str(), 0666), 0); }, "Not a regular file"},
      {"link to a pipe", [&] { fs::create_symlink(pipe, File()); }, "Not a regular file"},
      {"link to itself", [&] { fs::create_symlink(File(), File()); }, "Too many levels of symbolic links"},
      {"link to nothing", [&] { fs::create_symlink(root_ / "missing", File()); }, "No such file or directory"},
  };
  if (root) cases.push_back({"link to a device", [&] { fs::create_symlink(root_ / "device", File()); }, "Not a regular file"});
  // Pairs a label with a function that runs a step and returns its string. Root gets both entries,
  // so each case is tried with and without its privileges; other users get the second alone.
  std::vector<std::pair<const char*, std::function<std::string(const std::function<std::string()>&)>>> users;
  if (root) users.emplace_back("as root", [](const std::function<std::string()>& step) { return step(); });
  users.emplace_back("as a normal user", &testsupport::AsNormalUser);
  // Turns the outcome into a string, because that is what the runners pass back. "written" cannot
  // be confused with an error, whose text starts with "Failed to".
  const auto write = [&] {
    try {
      // Settings is constructed inside the step, so opening the store also happens as the chosen
      // user.
      Settings(kStore).WriteString(kSection, "skin", "x");
      return std::string("written");
    } catch (const SettingsError& e) {
      return std::string(e.what());
    }
  };
  for (const auto& [user, run] : users) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + user);
      fs::remove(File());
      c.make();
      // Taken before the write and without following links, to compare with what stands there
      // afterwards.
      const auto named = fs::symlink_status(File()).type();
      testsupport::PipeRescue rescue(pipe);
      EXPECT_EQ(run(write), "Failed to write the setting \"skin\" in \"" + File().string() + "\": " + c.reason);
      EXPECT_EQ(fs::symlink_status(File()).type(), named);
      // Writing through the dangling link must not create its target.
      EXPECT_FALSE(fs::exists(root_ / "missing"));
      // The pipe outside the store's folder is the target of a link case and must survive under
      // its own name too.
      EXPECT_TRUE(fs::is_fifo(pipe));
      if (root) {
        EXPECT_TRUE(fs::is_character_file(root_ / "device"));
      }
    }
  }

  // A link to a regular file: that file is rewritten, with its mode and
  // owner (root rewriting a user's file); the link stays.
  fs::remove(File());
  const fs::path real = root_ / "real.reg";
  std::ofstream(real) << Reg("\"volume\"=dword:00000003\n");
  // Mode 0644, unlike the 0600 of a newly created file, so a rewrite that made a fresh file
  // without copying the mode would be noticed.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // As root the file is given to another user, so a rewrite that left it owned by root would show.
  // Without root the owner can only be the current user.
  const uid_t owner = root ? 1234 : geteuid();
  if (root) {
    ASSERT_EQ(chown(real.c_str(), owner, 2345), 0);
  }
  fs::create_symlink(real, File());
  for (const auto& [user, run] : users) {
    SCOPED_TRACE(user);
    // A non-root run owns the file and may write it. Under root the file belongs to 1234, so root
    // succeeds and the normal user is refused.
    if (!root || std::string(user) == "as root") {
      EXPECT_EQ(run(write), "written");
    } else {
      // Someone else's 0644 file: the normal user may not write it.
      EXPECT_NE(run(write), "written");
    }
    // Checked after refused writes as well as successful ones.
    EXPECT_TRUE(fs::is_symlink(File()));
    struct stat st {};
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    // The mask removes the file type bits and keeps the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, owner);
  }
  // Read through the link, which shows that the value reached the file behind it.
  EXPECT_EQ(Settings(kStore).ReadString(kSection, "skin", ""), "x");
}

}  // namespace
