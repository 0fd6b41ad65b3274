#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "file_size_limit.h"
#include "pipe_rescue.h"
#include "narrow_text.h"
#include "station_file.h"
#include "station_lines.h"

namespace {

using Lines = std::vector<std::string>;

std::string ReadBytes(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteBytes(const QString& path, const std::string& bytes) {
  std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

const std::string kLongUrl = "https://example.org:8000/" + std::string(300, 'u');


class StationFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name = QStringLiteral("radio.cfg")) const { return dir_.filePath(name); }
  QStringList FolderEntries() const { return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

  template <typename F>
  std::string ErrorOf(F f) {
    try {
      f();
    } catch (const StationFileError& e) {
      return e.what();
    }
    ADD_FAILURE() << "no StationFileError";
    return {};
  }

  QTemporaryDir dir_;
};

TEST_F(StationFileOnDisk, SaveReplacesTheWholeFileAndLoadReadsItBack) {
  WriteBytes(Path(), "Old|https://old:1/stream\r\nOlder one|https://older:2/stream\r\n");
  const Lines lines = {"B|https://b:2/stream", "R\xc3\xa1\x64i\xc3\xb3|https://r:1/stream"};
  SaveStationFile(Path(), lines);
  EXPECT_EQ(ReadBytes(Path()), "B|https://b:2/stream\r\nR\xc3\xa1\x64i\xc3\xb3|https://r:1/stream\r\n");
  EXPECT_EQ(LoadStationFile(Path()), lines);
  EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("radio.cfg")});

  SaveStationFile(Path(), {});
  EXPECT_EQ(ReadBytes(Path()), "");
  EXPECT_EQ(LoadStationFile(Path()), Lines{});
}

TEST_F(StationFileOnDisk, DefaultStationsAreFourHttpsStreamsWithAPort) {
  WriteDefaultStations(Path());
  const Lines lines = LoadStationFile(Path());
  EXPECT_EQ(lines, DefaultStationLines());
  ASSERT_EQ(lines.size(), 4u);
  const QRegularExpression form(QStringLiteral("^https://[^/:|]+:[0-9]+/stream$"));
  for (const std::string& line : lines) {
    EXPECT_FALSE(StationNamePart(line).empty()) << line;
    EXPECT_TRUE(form.match(NarrowToWide(StationUrlPart(line))).hasMatch()) << line;
  }
}

TEST_F(StationFileOnDisk, LoadFailureNamesThePathAndTheReason) {
  const std::string missing = ErrorOf([&] { LoadStationFile(Path()); });
  EXPECT_EQ(missing, "Cannot open file \"" + Path().toStdString() + "\". No such file or directory");

  // As root a permission cannot stop us, a folder in the file's place can.
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("radio.cfg")));
  const std::string folder = ErrorOf([&] { LoadStationFile(Path()); });
  EXPECT_NE(folder.find("\"" + Path().toStdString() + "\". "), std::string::npos) << folder;
}

TEST_F(StationFileOnDisk, SaveIntoAMissingFolderFailsNamingThePath) {
  WriteBytes(Path(QStringLiteral("not a folder")), "x");
  const QString path = Path(QStringLiteral("not a folder/radio.cfg"));
  const std::string error = ErrorOf([&] { SaveStationFile(path, {"A|a"}); });
  EXPECT_EQ(error.rfind("Cannot create file \"" + path.toStdString() + "\". ", 0), 0u) << error;
  EXPECT_EQ(ReadBytes(Path(QStringLiteral("not a folder"))), "x");
}

// Runs `step` where the folder refuses new files while the files in it may
// be written. Root is not stopped by permissions, so as root the step runs
// in a child process of user "nobody". Returns the error text, "" when
// `step` did not throw.
std::string InFolderThatRefusesNewFiles(const QString& folder, const QString& file,
                                        const std::function<void()>& step) {
  auto run = [&]() -> std::string {
    try {
      step();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  };
  if (geteuid() != 0) {
    chmod(QFile::encodeName(folder).constData(), 0555);
    const std::string error = run();
    chmod(QFile::encodeName(folder).constData(), 0700);
    return error;
  }
  chmod(QFile::encodeName(folder).constData(), 0755);
  chmod(QFile::encodeName(file).constData(), 0666);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::string error = (setgid(65534) == 0 && setuid(65534) == 0) ? run() : "cannot become nobody";
    if (error.empty()) error = "-";
    (void)!write(pipeFds[1], error.data(), error.size());
    _exit(0);
  }
  close(pipeFds[1]);
  std::string error;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) error.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  chmod(QFile::encodeName(folder).constData(), 0700);
  return error == "-" ? "" : error.empty() ? "the child died" : error;
}

// The folder refuses the temporary file: the file is written in place.
TEST_F(StationFileOnDisk, SaveWritesInPlaceWhenOnlyTheFileIsWritable) {
  WriteBytes(Path(), "Old|https://old:1/stream\r\nOlder one|https://older:2/stream\r\n");
  const std::string error =
      InFolderThatRefusesNewFiles(dir_.path(), Path(), [&] { SaveStationFile(Path(), {"New|https://new:1/stream"}); });
  EXPECT_EQ(error, "");
  EXPECT_EQ(ReadBytes(Path()), "New|https://new:1/stream\r\n");
  EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("radio.cfg")});
}

// A file size limit makes the write fail part-way, as a full disk does.
TEST_F(StationFileOnDisk, FailedSaveKeepsTheOldFile) {
  const std::string before = "Old|https://old:1/stream\r\n";
  WriteBytes(Path(), before);

  std::string error;
  {
    testsupport::FileSizeLimit diskFull(16);
    try {
      SaveStationFile(Path(), {"New|" + kLongUrl, "Another|" + kLongUrl});
    } catch (const StationFileError& e) {
      error = e.what();
    }
  }

  EXPECT_EQ(error, "Cannot write file \"" + Path().toStdString() + "\". File too large");
  EXPECT_EQ(ReadBytes(Path()), before);
  EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("radio.cfg")});
}

// Something that never ends (a device), blocks (a named pipe) or is far
// too large in radio.cfg's place fails by path and reason, untouched.
TEST_F(StationFileOnDisk, LoadRefusesWhatIsNotAStationFile) {
  namespace fs = std::filesystem;
  const std::string path = Path().toStdString();
  const struct {
    const char* what;
    std::function<void()> make;
    std::string error;
  } cases[] = {
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); },
       "Cannot open file \"" + path + "\". Not a regular file"},
      {"named pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       "Cannot open file \"" + path + "\". Not a regular file"},
      {"over 64 MiB", [&] {  // sparse: no disk space taken
         WriteBytes(Path(), "A|https://a:1/stream\r\n");
         fs::resize_file(path, 64 * 1024 * 1024 + 1);
       },
       "Cannot read file \"" + path + "\". File too large (over 64 MiB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path);
    c.make();
    const auto type = fs::symlink_status(path).type();
    testsupport::PipeRescue rescue(path);
    EXPECT_EQ(ErrorOf([&] { LoadStationFile(Path()); }), c.error);
    EXPECT_EQ(fs::symlink_status(path).type(), type);
  }
  // Exactly at the limit is still a station list.
  fs::remove(path);
  WriteBytes(Path(), "A|https://a:1/stream\r\n");
  fs::resize_file(path, 64 * 1024 * 1024);
  EXPECT_EQ(LoadStationFile(Path()), Lines{"A|https://a:1/stream"});
}

// Here narrow texts are UTF-8 (Windows has its own cases for the code
// page), and the sort is checked against this system's collation (under
// Wine the ties of case and accent come out otherwise: not run there yet).
TEST(StationLines, NameAndUrlParts) {
  struct Case {
    std::string line, name, url;
  } cases[] = {
      {"Name|https://a:8000/stream", "Name", "https://a:8000/stream"},
      {"no bar at all", "", "no bar at all"},
      {"|", "", ""},
      {"", "", ""},
      {"a|b|c", "a", "b|c"},
      {"Long|" + kLongUrl, "Long", kLongUrl.substr(0, 255)},
      {std::string(300, 'x'), "", std::string(255, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StationNamePart(c.line), c.name) << c.line;
    EXPECT_EQ(StationUrlPart(c.line), c.url) << c.line;
  }
  // Names are shown as wide text converted from the locale's encoding.
  EXPECT_EQ(NarrowToWide(StationNamePart("R\xc3\xa1\x64i\xc3\xb3 \xe2\x99\xab|u")), QStringLiteral(u"Rádió ♫"));
  EXPECT_EQ(WideToNarrow(QStringLiteral(u"Rádió ♫")), "R\xc3\xa1\x64i\xc3\xb3 \xe2\x99\xab");
}

TEST(StationLines, SortIsCaseInsensitiveAndLocaleAware) {
  Lines lines = {"Rock|r", "jazz|j", "abc|a", "JAZZ|j", "Jazz|j"};
  SortStationLines(lines);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.front(), "abc|a");
  EXPECT_EQ(lines.back(), "Rock|r");
  Lines middle(lines.begin() + 1, lines.end() - 1);
  std::sort(middle.begin(), middle.end());
  EXPECT_EQ(middle, (Lines{"JAZZ|j", "Jazz|j", "jazz|j"}));

  // An accented letter sorts with its base letter, not after 'z' as its bytes would.
  Lines accented = {"Zeta|z", "\xc3\x89mile|e", "Fox|f", "ebb|e"};
  SortStationLines(accented);
  EXPECT_EQ(accented, (Lines{"ebb|e", "\xc3\x89mile|e", "Fox|f", "Zeta|z"}));
}

}  // namespace
