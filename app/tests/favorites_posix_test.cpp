// Song-list files that fail on POSIX systems: a full disk, a folder where
// a file should be, a device link and a named pipe in their places.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <memory>

#include "file_size_limit.h"
#include "pipe_rescue.h"
#include "special_files.h"
#include "favorites_fixture.h"

namespace {

using namespace favoritestest;

TEST_F(Favorites, FilesThatCannotBeReadOrWrittenShowTheErrorAndKeepTheirBytes) {
  // An unreadable history at creation: the error box, an empty list.
  ASSERT_TRUE(QDir(AppFolder()).mkdir(QStringLiteral("history.txt")));
  auto created = std::make_unique<TForm1>(engine_);
  created->FormCreate();
  RunShowingErrors([&] { created->FavoritesWindow().FormCreate(); });
  const QString named = QStringLiteral("\"") + AppFile(QStringLiteral("history.txt")) + QStringLiteral("\". ");
  EXPECT_TRUE(LastErrorBox().contains(named))
      << LastErrorBox().toStdString();
  EXPECT_TRUE(created->FavoritesWindow().History().isEmpty());
  created.reset();
  QDir(AppFolder()).rmdir(QStringLiteral("history.txt"));

  WriteAppFile(QStringLiteral("fav.txt"), Utf16File(L({"Kept"})));
  WriteAppFile(QStringLiteral("history.txt"), Utf16File(L({"old line"})));
  TForm1& f = StartPlaying(QStringLiteral(" A song long enough not to fit"));
  TForm2& w = Window();
  const std::string favBefore = ReadAppFile(QStringLiteral("fav.txt"));
  const std::string historyBefore = ReadAppFile(QStringLiteral("history.txt"));
  {
    testsupport::FileSizeLimit full(favBefore.size() + 8);
    EXPECT_THROW(f.sSpeedButton3Click(), SongListFileError);
    EXPECT_THROW(f.AppendHistoryLine(f.Session().CurrentTitle), SongListFileError);
    RunShowingErrors([&] { w.close(); });
  }
  EXPECT_TRUE(LastErrorBox().startsWith(ErrorPrefix("Cannot write", "fav.txt") + QStringLiteral("File too large")))
      << LastErrorBox().toStdString();
  EXPECT_FALSE(w.isVisible()) << "closing hides the window even when the save fails";
  EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), favBefore);
  EXPECT_EQ(ReadAppFile(QStringLiteral("history.txt")), historyBefore);
  // The lists keep the change, and the next save writes it.
  EXPECT_EQ(w.Favorites(), (L({"Kept", "A song long enough not to fit"})));
  ASSERT_EQ(w.History().size(), 2);
  f.AppendHistoryLine(QStringLiteral(" Next"));
  EXPECT_EQ(ReadAppFile(QStringLiteral("history.txt")), Utf16File(w.History()));
  ASSERT_EQ(w.History().size(), 3);

  // An unreadable fav.txt: the error, and the list keeps its entries.
  QFile::remove(AppFile(QStringLiteral("fav.txt")));
  ASSERT_TRUE(QDir(AppFolder()).mkdir(QStringLiteral("fav.txt")));
  const QStringList favorites = w.Favorites();
  EXPECT_THROW(f.ReloadFavorites(), SongListFileError);
  EXPECT_EQ(w.Favorites(), favorites);
}

// fav.txt a link to a device and history.txt a named pipe, both the test's
// own: each load and each save shows the error box naming the file, nothing
// is written over them, and the lists keep what was added in memory until
// the files read again.
TEST_F(Favorites, FilesThatAreNotRegularAreNeverSavedOverAndTheListsWaitForThem) {
  const std::string fav = QFile::encodeName(AppFile(QStringLiteral("fav.txt"))).toStdString();
  const std::string history = QFile::encodeName(AppFile(QStringLiteral("history.txt"))).toStdString();
  const std::string device = QFile::encodeName(AppFile(QStringLiteral("device"))).toStdString();
  // Only root can make a device node; a normal user's test links to a pipe.
  ASSERT_TRUE(::geteuid() == 0 ? testsupport::MakeCharDevice(device) : testsupport::MakeFifo(device));
  const mode_t deviceType = ::geteuid() == 0 ? S_IFCHR : S_IFIFO;
  ASSERT_EQ(::symlink(device.c_str(), fav.c_str()), 0);
  ASSERT_TRUE(testsupport::MakeFifo(history));
  testsupport::PipeRescue rescueHistory(history);
  testsupport::PipeRescue rescueDevice(device);
  const auto typeOf = [](const std::string& path, bool follow) {
    struct stat st {};
    return (follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0 ? st.st_mode & S_IFMT : 0;
  };
  const auto errorBoxes = [&] {
    int boxes = 0;
    for (const auto& asked : dialogs.asked) boxes += asked.kind == Kind::Message && asked.caption == QString::fromUtf8(kApplicationTitle);
    return boxes;
  };
  const auto expectUntouched = [&] {
    EXPECT_EQ(typeOf(fav, false), static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(typeOf(device, false), deviceType);
    EXPECT_EQ(typeOf(history, false), static_cast<mode_t>(S_IFIFO));
    EXPECT_FALSE(QFile::exists(AppFile(QStringLiteral("fav.txt.tmp"))));
    EXPECT_FALSE(QFile::exists(AppFile(QStringLiteral("history.txt.tmp"))));
  };
  const QString notAFile = QStringLiteral("Not a regular file");

  form = std::make_unique<TForm1>(engine_);
  form->FormCreate();
  RunShowingErrors([&] { form->FavoritesWindow().FormCreate(); });
  EXPECT_EQ(LastErrorBox(), ErrorPrefix("Cannot open", "history.txt") + notAFile);
  RunShowingErrors([&] { form->ReloadFavorites(); });
  EXPECT_EQ(LastErrorBox(), ErrorPrefix("Cannot open", "fav.txt") + notAFile);
  TForm1& f = *form;
  TForm2& w = Window();
  f.Session().SetPhase(PlayerPhase::Playing);
  f.SetInfoText(QStringLiteral(" Song A"));

  // Each failing save shows the box once; the lists keep their new entries.
  dialogs.AnswerInput(QStringLiteral("Typed"));
  w.sBitBtn4Click();
  int boxes = errorBoxes();
  w.show();
  w.close();
  EXPECT_EQ(errorBoxes(), boxes + 1);
  EXPECT_EQ(LastErrorBox(), ErrorPrefix("Cannot open", "fav.txt") + notAFile);
  EXPECT_EQ(w.Favorites(), L({"Typed"}));
  for (const char* title : {" Song A", " Song B"}) {
    boxes = errorBoxes();
    RunShowingErrors([&] { f.AppendHistoryLine(QString::fromUtf8(title)); });
    EXPECT_EQ(errorBoxes(), boxes + 1);
    EXPECT_EQ(LastErrorBox(), ErrorPrefix("Cannot open", "history.txt") + notAFile);
  }
  EXPECT_EQ(HistoryTitles(), L({" Song A", " Song B"}));
  expectUntouched();

  // Regular files again: their entries first, then the ones kept in memory.
  ASSERT_EQ(::unlink(fav.c_str()), 0);
  ASSERT_EQ(::unlink(history.c_str()), 0);
  WriteAppFile(QStringLiteral("fav.txt"), Utf16File(L({"Kept"})));
  WriteAppFile(QStringLiteral("history.txt"), Utf16File(L({"1/2/26 -->  Old"})));
  w.show();
  w.close();
  EXPECT_EQ(w.Favorites(), L({"Kept", "Typed"}));
  EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), Utf16File(w.Favorites()));
  f.AppendHistoryLine(QStringLiteral(" Song C"));
  EXPECT_EQ(HistoryTitles(), L({" Old", " Song A", " Song B", " Song C"}));
  EXPECT_EQ(ReadAppFile(QStringLiteral("history.txt")), Utf16File(w.History()));
  EXPECT_EQ(w.TntListBox2->currentIndex().row(), 3);
}

}  // namespace
