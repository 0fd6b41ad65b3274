/*
 * Runs SongListFile against real files in a temporary folder and compares the bytes on disk with
 * what FormatSongList gives for the same list. The fixture's helpers read and write those files
 * through QFile, so a test can set up or check a file without the class it is testing. Failures
 * are real ones from the system: pipes, folders, looping links, missing permissions and a limit on
 * file size. The last two tests touch no disk and check the parser and the sort order of
 * favorites.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <ostream>

#include "pipe_rescue.h"
#include "song_list_file.h"
#include "song_list_test_text.h"
#include "song_titles.h"
#include "special_files.h"

namespace {

using namespace song_list_test;

// GoogleTest makes a new fixture object for each test, so every test starts with an empty folder
// of its own, which goes away with dir_.
class SongListOnDisk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name = QStringLiteral("history.txt")) const { return dir_.filePath(name); }
  // Hidden files are listed too, so a temporary file left behind by a save would show up. Pipes
  // and broken links are not: Qt lists those only with QDir::System.
  QStringList FolderEntries() const {
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }
  QByteArray Read(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  // A failed ASSERT leaves only this helper; the calling test goes on, with the failure recorded.
  void Write(const QString& path, const QByteArray& bytes) const {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  // Gives 0 when the file can't be looked up. A rename over the path brings in another inode,
  // while writing in place keeps it.
  static ino_t Inode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
  }
  // The message of the SongListFileError that `f` throws.
  static std::string ErrorOf(const std::function<void()>& f) {
    // Only SongListFileError is caught; another exception goes on to the test and fails it there.
    try {
      f();
    } catch (const SongListFileError& e) {
      return e.what();
    }
    ADD_FAILURE() << "no SongListFileError";
    return {};
  }
  // Runs `f` while no file may grow past `limit` bytes, as on a full disk.
  static void WithFileSizeLimit(rlim_t limit, const std::function<void()>& f) {
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write that passes the
    // limit fails with EFBIG instead, whose text is "File too large".
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered: a process without privileges can raise that again up to the
    // hard one, but could not get a lowered hard limit back.
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the signal setting hold for the whole process, and they are put back only if
    // `f` returns normally. Callers therefore catch the expected error inside `f`, with ErrorOf.
    f();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
  }

  QTemporaryDir dir_;
};

TEST_F(SongListOnDisk, SaveReplacesTheFileWholeAndLoadReadsItBack) {
  Write(Path(), "old text\r\n");
  SongListFile file(Path());
  const QStringList list = L({u"1.1.26 10:00:00 -->  Grüße", u"", u"♫"});
  file.Save(list);
  EXPECT_EQ(Read(Path()), FormatSongList(list));
  EXPECT_EQ(file.Load(), list);
  // Nothing but the list itself may remain in the folder after a save.
  EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("history.txt")});

  // An empty list still leaves a file, holding just the two bytes of the mark.
  file.Save({});
  EXPECT_EQ(Read(Path()), Bytes("\xFF\xFE"));
  EXPECT_TRUE(file.Load().isEmpty());
}

TEST_F(SongListOnDisk, AppendingGivesTheBytesOfAWholeSave) {
  SongListFile file(Path());
  QStringList list = L({u"first"});
  file.Save(list);
  // Taken after the first save, which may itself put a new file in place; the appends that follow
  // must keep this one.
  const ino_t saved = Inode(Path());
  // The empty line matters: it adds no text, only a line end, and must still count as an entry.
  for (const char16_t* line : {u"second ♫", u"", u"third"}) {
    list << QString::fromUtf16(line);
    file.SaveAppended(list);
    EXPECT_EQ(Read(Path()), FormatSongList(list));
  }
  // Appended in place, not saved whole (which renames a new file over it).
  EXPECT_EQ(Inode(Path()), saved);

  // A fresh object that loads a file in our form appends to it too.
  SongListFile again(Path());
  // Loading tells the new object what the file holds, which it needs before it can add to it.
  list = again.Load();
  list << QStringLiteral("fourth");
  again.SaveAppended(list);
  EXPECT_EQ(Read(Path()), FormatSongList(list));
  EXPECT_EQ(Inode(Path()), saved);
}

// Adding only the last line is right just when the file still holds the earlier ones in the stored
// form. Otherwise the result would keep foreign entries, lack "a", or mix encodings or line ends.
TEST_F(SongListOnDisk, AppendingToAFileThatIsNotAsLastWrittenSavesTheWholeList) {
  struct Case {
    const char* what;
    std::function<void(SongListFile&)> before;
  } cases[] = {
      {"changed by someone else", [&](SongListFile&) { Write(Path(), Le(u"other\r\n")); }},
      {"removed", [&](SongListFile&) { QFile::remove(Path()); }},
      {"read in UTF-8", [&](SongListFile& f) { Write(Path(), Bytes("\xEF\xBB\xBF" "a\r\n")); f.Load(); }},
      {"read with LF ends", [&](SongListFile& f) { Write(Path(), Le(u"a\n")); f.Load(); }},
      {"never read", [&](SongListFile&) { Write(Path(), Le(u"a\r\n")); }},
  };
  for (const Case& c : cases) {
    SongListFile file(Path());
    // Gives the object a file it knows as its own before `before` changes things behind its back
    // or makes it load another form.
    file.Save(L({u"a"}));
    c.before(file);
    const QStringList list = L({u"a", u"b"});
    file.SaveAppended(list);
    // After "other" was written from outside, for example, the file must hold "a" and "b" and no
    // "other": here the list in memory wins, since no load has failed.
    EXPECT_EQ(Read(Path()), FormatSongList(list)) << c.what;
  }
}

TEST_F(SongListOnDisk, LoadFailureNamesThePathAndTheReason) {
  SongListFile file(Path());
  EXPECT_FALSE(file.Exists());
  // A missing file is an error for Load, so a caller that accepts one has to ask Exists first.
  EXPECT_EQ(ErrorOf([&] { file.Load(); }),
            "Cannot open file \"" + Path().toStdString() + "\". No such file or directory");
  // As root a permission cannot stop a read; what is in the file's place can.
  // A pipe without a writer would block a plain open or read for ever.
  const std::string notAFile = "Cannot open file \"" + Path().toStdString() + "\". Not a regular file";
  ASSERT_EQ(::mkfifo(QFile::encodeName(Path()).constData(), 0600), 0);
  EXPECT_EQ(ErrorOf([&] { file.Load(); }), notAFile);
  ASSERT_TRUE(QFile::remove(Path()));
  // The pipe is gone by now; a folder under the same name must give the same message.
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("history.txt")));
  EXPECT_EQ(ErrorOf([&] { file.Load(); }), notAFile);
}

// A file that failed to load holds entries the list never got: no save may
// write over it until it reads again, and then its entries and the list's
// new ones are both kept.
TEST_F(SongListOnDisk, AFileThatFailedToLoadIsNotSavedOverUntilItReadsAgain) {
  const std::string path = QFile::encodeName(Path()).toStdString();
  const std::string notAFile = "Cannot open file \"" + Path().toStdString() + "\". Not a regular file";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string error;
    ::mode_t type;
  };
  const Case cases[] = {
      {"a folder", [&] { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }, notAFile, S_IFDIR},
      {"a named pipe", [&] { ASSERT_TRUE(testsupport::MakeFifo(path)); }, notAFile, S_IFIFO},
      {"a link to itself", [&] { ASSERT_EQ(::symlink(path.c_str(), path.c_str()), 0); },
       "Cannot open file \"" + Path().toStdString() + "\". Too many levels of symbolic links", S_IFLNK},
  };
  const auto typeOf = [&] {
    // lstat looks at the entry itself. stat would follow the link to itself and fail, and the link
    // would look like nothing at all.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    testsupport::PipeRescue rescue(path);
    SongListFile file(Path());
    // Exists is true even for the link that leads nowhere: something has the name, though it can't
    // be opened.
    EXPECT_TRUE(file.Exists());
    EXPECT_EQ(ErrorOf([&] { file.Load(); }), c.error);
    EXPECT_TRUE(file.Unread());
    // Each save reads it again and gives that error, writing nothing.
    EXPECT_EQ(ErrorOf([&] { file.Save(L({u"mine"})); }), c.error);
    EXPECT_EQ(ErrorOf([&] { file.SaveAppended(L({u"mine", u"next"})); }), c.error);
    // A save that renamed a new file over the path would have turned the pipe or the link into a
    // regular file.
    EXPECT_EQ(typeOf(), c.type);
    // QDir::System is needed for the pipe and the link to be listed; the single name also shows
    // that the refused saves left no temporary file.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("history.txt")});

    // Readable again: its entries first, then the list's that it lacks.
    if (c.type == S_IFDIR) {
      ASSERT_EQ(::rmdir(path.c_str()), 0);
    } else {
      // unlink removes the link itself and doesn't follow it; a folder needs rmdir instead.
      ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    // "mine" is in both the file and the list and must come out once: theirs, mine from the file,
    // then next from the list.
    Write(Path(), FormatSongList(L({u"theirs", u"mine"})));
    const QStringList merged = L({u"theirs", u"mine", u"next"});
    // The save returns the list it wrote, which can be longer than the one passed in, so the
    // caller can take over the merged entries.
    EXPECT_EQ(file.SaveAppended(L({u"mine", u"next"})), merged);
    EXPECT_EQ(Read(Path()), FormatSongList(merged));
    EXPECT_FALSE(file.Unread());
    // From here on a save writes the list as it is.
    EXPECT_EQ(file.Save(L({u"only"})), L({u"only"}));
    EXPECT_EQ(Read(Path()), FormatSongList(L({u"only"})));
    // Clears the name, as the next case creates its own obstacle there.
    ASSERT_TRUE(QFile::remove(Path()));
  }

  // Gone by the next save: there is nothing to lose, the list is written.
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  // The failed load leaves this object guarding the file, but the next save finds nothing at the
  // path and must not take that for another failure.
  SongListFile gone(Path());
  EXPECT_THROW(gone.Load(), SongListFileError);
  ASSERT_EQ(::rmdir(path.c_str()), 0);
  EXPECT_EQ(gone.Save(L({u"mine"})), L({u"mine"}));
  EXPECT_EQ(Read(Path()), FormatSongList(L({u"mine"})));
}

// A normal user's file that they may write but not read (mode 0200): only
// permissions stop the read here, which root would pass.
TEST_F(SongListOnDisk, AFileThatCannotBeReadForPermissionIsNotSavedOverEither) {
  // A temporary folder is open to its owner alone. The other user has to enter it and also create
  // files in it, as a whole save does.
  ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0777), 0);
  const QByteArray theirs = FormatSongList(L({u"theirs"}));
  Write(Path(), theirs);
  const std::string path = QFile::encodeName(Path()).toStdString();
  // Root made the file, so it is handed to the normal user: mode 0200 then applies to them as its
  // owner, and they may change the mode later. Without root, the process already owns it.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), testsupport::kNormalUser, testsupport::kNormalUser), 0);
  }
  ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
  // Each step's outcome goes into one text, which is compared as a whole afterwards, so the order
  // of the steps is checked too.
  const std::string result = testsupport::AsNormalUser([&] {
    std::string steps;
    SongListFile file(Path());
    try {
      file.Load();
      steps += "loaded; ";
    } catch (const SongListFileError& e) {
      steps += std::string(e.what()) + "; ";
    }
    try {
      file.Save(L({u"mine"}));
      steps += "saved; ";
    } catch (const SongListFileError& e) {
      steps += std::string(e.what()) + "; ";
    }
    ::chmod(path.c_str(), 0600);
    // The mode is 0600 by now, so this save can read the file first and joins its entry with the
    // list's.
    steps += file.Save(L({u"mine"})).join(u',').toStdString();
    return steps;
  });
  const std::string denied = "Cannot open file \"" + Path().toStdString() + "\". Permission denied; ";
  // The denial comes twice, once from Load and once from the first Save, which tried to read again
  // before writing.
  EXPECT_EQ(result, denied + denied + "theirs,mine");
  EXPECT_EQ(Read(Path()), FormatSongList(L({u"theirs", u"mine"})));
}

TEST_F(SongListOnDisk, FailedSaveKeepsTheOldFileWhole) {
  // A regular file stands where the path needs a folder, so creating anything below it fails even
  // for root.
  Write(Path(QStringLiteral("not a folder")), "x");
  const QString inside = Path(QStringLiteral("not a folder/fav.txt"));
  const std::string create = ErrorOf([&] { SongListFile(inside).Save(L({u"a"})); });
  // rfind from position 0 asks whether the message starts with this text; the system's reason
  // after it is left open.
  EXPECT_EQ(create.rfind("Cannot create file \"" + inside.toStdString() + "\". ", 0), 0u) << create;

  const QByteArray before = FormatSongList(L({u"old one", u"old two"}));
  Write(Path(), before);
  SongListFile file(Path());
  std::string error;
  // The new list needs 74 bytes: the mark's 2, and 36 code units for 34 characters and the line
  // end. It breaks off at 16, when a save straight into the old file would already have destroyed
  // it.
  WithFileSizeLimit(16, [&] { error = ErrorOf([&] { file.Save(L({u"a new list that is too long to fit"})); }); });
  EXPECT_EQ(error, "Cannot write file \"" + Path().toStdString() + "\". File too large");
  EXPECT_EQ(Read(Path()), before);
  // The half-written new file must be gone as well.
  EXPECT_EQ(FolderEntries(), (QStringList{QStringLiteral("history.txt"), QStringLiteral("not a folder")}));
}

TEST_F(SongListOnDisk, FailedAppendCutsTheFileBackAndTheNextSaveKeepsTheLine) {
  SongListFile file(Path());
  QStringList list = L({u"one"});
  file.Save(list);
  const QByteArray before = Read(Path());
  list << QStringLiteral("a line that the full disk cuts off");
  std::string error;
  // The file has 12 bytes and may grow to 22, but the new line needs 72. The append thus starts
  // and breaks off after five characters, and those must be cut away again.
  WithFileSizeLimit(static_cast<rlim_t>(before.size() + 10), [&] { error = ErrorOf([&] { file.SaveAppended(list); }); });
  EXPECT_EQ(error, "Cannot write file \"" + Path().toStdString() + "\". File too large");
  EXPECT_EQ(Read(Path()), before);

  // The list is now two entries ahead of the file. A save that added only the last one would lose
  // the line that failed before.
  list << QStringLiteral("next");
  file.SaveAppended(list);
  EXPECT_EQ(Read(Path()), FormatSongList(list));
}

// Here a file without a mark is UTF-8 (Windows has its own case for the
// code page), and the sort is checked against this system's collation
// (under Wine the ties of case come out otherwise: not run there yet).
TEST(SongListFormat, ReadsEveryMarkAndLineEnd) {
  using namespace std::string_view_literals;
  // Some rules the cases pin down: a NUL ends the text, and what stands before it in its line is
  // kept unless empty; a line end at the very end opens no further entry; half a code unit at the
  // end is dropped.
  struct Case {
    const char* what;
    QByteArray bytes;
    QStringList entries;
  } cases[] = {
      {"empty file", "", {}},
      {"the mark alone", Le(u""), {}},
      {"UTF-16 LE", Le(u"Grüße\r\nB ♫\r\n"), L({u"Grüße", u"B ♫"})},
      {"UTF-16 BE", Be(u"Grüße\r\nB ♫\r\n"), L({u"Grüße", u"B ♫"})},
      {"UTF-8 with its mark", Bytes("\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e\r\nB \xE2\x99\xAB\r\n"), L({u"Grüße", u"B ♫"})},
      {"no mark: system code page", Bytes("Gr\xC3\xBC\xC3\x9F" "e\nB"), L({u"Grüße", u"B"})},
      {"no mark, a NUL", Bytes("a\r\nb\0c\r\n", 9), L({u"a", u"b"})},
      {"CR", Le(u"a\rb\r"), L({u"a", u"b"})},
      {"LF", Le(u"a\nb\n"), L({u"a", u"b"})},
      {"line separator", Le(u"a\u2028b\u2028"), L({u"a", u"b"})},
      {"CR LF and a line separator are one end", Le(u"a\r\n\u2028b"), L({u"a", u"b"})},
      {"LF CR is two ends", Le(u"a\n\rb"), L({u"a", u"", u"b"})},
      {"CR CR is two ends", Le(u"a\r\rb"), L({u"a", u"", u"b"})},
      {"separator before CR is two ends", Le(u"a\u2028\rb"), L({u"a", u"", u"b"})},
      {"empty entries between line ends", Le(u"\r\na\r\n\r\nb\r\n\r\n"), L({u"", u"a", u"", u"b", u""})},
      {"last entry without line end", Le(u"a\r\nlast"), L({u"a", u"last"})},
      {"NUL in the middle", Le(u"a\r\nb\0c\r\nd\r\n"sv), L({u"a", u"b"})},
      {"NUL first", Le(u"\0a\r\n"sv), {}},
      {"odd trailing byte, LE", Le(u"a\r\nb") + "c", L({u"a", u"b"})},
      {"odd trailing byte, BE", Be(u"a\r\nb") + "c", L({u"a", u"b"})},
      {"unpaired surrogate kept", Le(u"x\xD800y"sv), {QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y")}},
      {"non-BMP character", Bytes("\xEF\xBB\xBF\xF0\x9F\x8E\xB5"), L({u"\U0001F3B5"})},
      // A malformed UTF-8 sequence reads as one U+FFFD; the rest stays.
      {"UTF-8: stray byte", Bytes("\xEF\xBB\xBF" "a\xFF" "b"), L({u"a\uFFFDb"})},
      {"UTF-8: cut sequence", Bytes("\xEF\xBB\xBF" "a\xE2\x82" "b"), L({u"a\uFFFDb"})},
      {"UTF-8: cut sequence at the end", Bytes("\xEF\xBB\xBF" "a\r\n\xF0\x9F\x98"), L({u"a", u"\uFFFD"})},
      {"UTF-8: overlong", Bytes("\xEF\xBB\xBF\xC0\xAF" "x"), L({u"\uFFFD\uFFFDx"})},
      {"UTF-8: surrogate", Bytes("\xEF\xBB\xBF\xED\xA0\x80"), L({u"\uFFFD\uFFFD\uFFFD"})},
      {"UTF-8: above U+10FFFF", Bytes("\xEF\xBB\xBF\xF4\x90\x80\x80"), L({u"\uFFFD\uFFFD\uFFFD\uFFFD"})},
      {"UTF-8: bad byte before a line end", Bytes("\xEF\xBB\xBF" "a\xC3\r\nb"), L({u"a\uFFFD", u"b"})},
  };
  // In UTF-8, E2 82 is the start of a valid sequence and reads as one U+FFFD. C0 can start none,
  // and A0 can't follow ED, so in those cases each byte gives its own.
  for (const Case& c : cases) EXPECT_EQ(ParseSongList(c.bytes), c.entries) << c.what;
}

TEST(SongTitles, FavoritesSortWithoutRegardToCaseAndEntriesGoToTheirPlace) {
  // Accents weigh less than letters: Émile comes after ebb because m follows b, and before Jazz.
  QStringList list = L({u"rock", u"Jazz", u"abc", u"JAZZ", u"Émile", u"ebb", u"Zeta"});
  SortFavorites(list);
  EXPECT_EQ(list, L({u"abc", u"ebb", u"Émile", u"Jazz", u"JAZZ", u"rock", u"Zeta"}));
  struct Case {
    const char16_t* entry;
    qsizetype position;
  } cases[] = {{u"", 0}, {u"Abc", 1}, {u"delta", 1}, {u"emile", 2}, {u"jazz", 5}, {u"Yes", 6}, {u"zz", 7}};
  // An entry that differs from others only in case goes behind them: "jazz" gets 5, after Jazz and
  // JAZZ. "emile" gets 2, before Émile, and "zz" gets 7, the list's size, which means at the end.
  for (const Case& c : cases) EXPECT_EQ(SortedPosition(list, QString::fromUtf16(c.entry)), c.position);
}

}  // namespace
