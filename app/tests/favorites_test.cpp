// The favorites window and the main window's favorites controls, with the
// scripted engine: commands with scripted answers, fav.txt and history.txt
// as bytes, and saves and loads that fail.
#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>

#include "application.h"
#include "fake_engine.h"
#include "file_size_limit.h"
#include "message_box_probe.h"
#include "pipe_rescue.h"
#include "song_list_box.h"
#include "song_list_file.h"
#include "special_files.h"
#include "station_volume_fixture.h"

namespace {

using Kind = ScriptedDialogs::Kind;
using Answer = Dialogs::Answer;

std::string Utf16File(const QStringList& entries) { return FormatSongList(entries).toStdString(); }

QStringList L(std::initializer_list<const char*> entries) {
  QStringList list;
  for (const char* entry : entries) list << QString::fromUtf8(entry);
  return list;
}

class Favorites : public FormSandbox {
 protected:
  void SetUp() override {
    FormSandbox::SetUp();
    fake::FakeEngine::Get().Reset();
    WriteAppFile(QStringLiteral("radio.cfg"), "Test FM|http://h:1/stream\r\n");
  }

  // The main window after its start-up, favorites loaded, `title` playing.
  TForm1& StartPlaying(const QString& title = QStringLiteral(" Song A")) {
    TForm1& f = Start(engine_);
    f.ReloadFavorites();
    f.Session().SetPhase(PlayerPhase::Playing);
    f.SetInfoText(title);
    return f;
  }

  TForm2& Window() const { return form->FavoritesWindow(); }

  void SelectFavorite(int row) const {
    SongListBox* list = Window().TntListBox1;
    list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    Window().TntListBox1Click();
  }

  static void PressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
  }

  // The message of the last default error box ("" when none was shown).
  QString LastErrorBox() const {
    for (auto it = dialogs.asked.rbegin(); it != dialogs.asked.rend(); ++it) {
      if (it->kind == Kind::Message && it->caption == QString::fromUtf8(kApplicationTitle)) return it->text;
    }
    return QString();
  }

  QString ErrorPrefix(const char* what, const char* file) const {
    return QString::fromLatin1(what) + QStringLiteral(" file \"") + AppFile(QString::fromLatin1(file)) +
           QStringLiteral("\". ");
  }

  EngineApi engine_ = fake::FakeEngine::Api();
};

TEST_F(Favorites, WindowHasBothPagesWithTheirControls) {
  WriteAppFile(QStringLiteral("history.txt"), "\xEF\xBB\xBF" "1/2/26 -->  Old \xE2\x99\xAB\r\n");
  Start(engine_);
  TForm2& w = Window();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Favorites"));
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.isModal());
  ASSERT_EQ(w.sPageControl2->count(), 2);
  EXPECT_EQ(w.sPageControl2->tabText(0), QStringLiteral("Saved favorites"));
  EXPECT_EQ(w.sPageControl2->tabText(1), QStringLiteral("Songs history"));
  EXPECT_EQ(w.sPageControl2->currentIndex(), 0);

  struct Button {
    QAbstractButton* button;
    const char* name;
    QString hint;
    bool enabled;
    QWidget* page;
  } buttons[] = {
      {w.sBitBtn3, "sBitBtn3", QStringLiteral("Add current song to favorites"), true, w.sTabSheet1},
      {w.sBitBtn1, "sBitBtn1", QStringLiteral("Remove selected song from favorites"), false, w.sTabSheet1},
      {w.sBitBtn2, "sBitBtn2", QStringLiteral("Search selected item on the web"), false, w.sTabSheet1},
      {w.sBitBtn4, "sBitBtn4", QStringLiteral("Manualy add text to favorites"), true, w.sTabSheet1},
      {w.sBitBtn6, "sBitBtn6", QStringLiteral("Clear history"), true, w.sTabSheet2},
  };
  for (const Button& b : buttons) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(w.findChild<QAbstractButton*>(QString::fromLatin1(b.name)), b.button);
    EXPECT_EQ(b.button->toolTip(), b.hint);
    EXPECT_EQ(b.button->isEnabled(), b.enabled);
    EXPECT_TRUE(b.page->isAncestorOf(b.button));
    // Icon buttons are named by their hint for assistive technology.
    if (b.button->text().isEmpty()) {
      EXPECT_EQ(b.button->accessibleName(), b.hint);
    }
  }
  EXPECT_EQ(w.sBitBtn6->text(), QStringLiteral("Clear history"));
  EXPECT_TRUE(w.sTabSheet1->isAncestorOf(w.TntListBox1));
  EXPECT_TRUE(w.sTabSheet2->isAncestorOf(w.TntListBox2));
  ASSERT_EQ(w.PopupMenu1->actions().size(), 1);
  EXPECT_EQ(w.PopupMenu1->actions().front()->text(), QStringLiteral("Delete"));

  // History at creation; favorites only with the deferred start-up.
  EXPECT_EQ(w.History(), QStringList{QStringLiteral(u"1/2/26 -->  Old \u266B")});
  WriteAppFile(QStringLiteral("fav.txt"), Utf16File(L({"Fav"})));
  EXPECT_TRUE(w.Favorites().isEmpty());
  form->ReloadFavorites();
  EXPECT_EQ(w.Favorites(), L({"Fav"}));
  // Without the file the list stays as it is.
  QFile::remove(AppFile(QStringLiteral("fav.txt")));
  form->ReloadFavorites();
  EXPECT_EQ(w.Favorites(), L({"Fav"}));
}

TEST_F(Favorites, EveryEncodingLoadsAlikeAndTheNextSaveIsUtf16LittleEndian) {
  Start(engine_);
  const QStringList expected = {QStringLiteral(u"Gr\u00FC\u00DFe \u266B"), QStringLiteral("Second")};
  std::string bigEndian = "\xFE\xFF";
  for (const QString& entry : expected) {
    for (const QChar c : entry + QStringLiteral("\r\n")) {
      bigEndian += static_cast<char>(c.unicode() >> 8);
      bigEndian += static_cast<char>(c.unicode() & 0xFF);
    }
  }
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-16 LE", Utf16File(expected)},
      {"UTF-16 BE", bigEndian},
      {"UTF-8 with its mark", "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e \xE2\x99\xAB\r\nSecond\r\n"},
      {"no mark: the system code page", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x99\xAB\nSecond"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAppFile(QStringLiteral("fav.txt"), c.bytes);
    form->ReloadFavorites();
    EXPECT_EQ(Window().Favorites(), expected);
    Window().close();
    EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), Utf16File(expected));
  }
}

TEST_F(Favorites, AddingTheCurrentSongSavesItOnceAndGivesFeedback) {
  TForm1& f = StartPlaying(QStringLiteral(" Song A"));
  f.sSpeedButton3Click();
  EXPECT_EQ(f.Session().FavoriteCandidate, QStringLiteral(" Song A"));
  EXPECT_EQ(FindControl<QLabel>(f, "sLabel1")->text(), QStringLiteral("Song added to favorites"));
  EXPECT_FALSE(FindControl<QLabel>(f, "sLabel1")->isHidden());
  EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->LastBalloon().title, QStringLiteral("Favorites"));
  EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->LastBalloon().text, QStringLiteral("Song added to favorites."));
  EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), Utf16File(L({"Song A"})));
  EXPECT_TRUE(FindControl<QTimer>(f, "Timer2")->isActive());
  EXPECT_EQ(FindControl<QTimer>(f, "Timer2")->interval(), 520);
  EXPECT_FALSE(FindControl<QToolButton>(f, "sSpeedButton3")->isEnabled());
  f.Timer2Timer();
  EXPECT_FALSE(FindControl<QTimer>(f, "Timer2")->isActive());
  EXPECT_TRUE(FindControl<QToolButton>(f, "sSpeedButton3")->isEnabled());
  EXPECT_TRUE(FindControl<QLabel>(f, "sLabel1")->isHidden());

  // The same song again, from the tray menu: the file stays as it was.
  const std::string before = ReadAppFile(QStringLiteral("fav.txt"));
  FindControl<QAction>(f, "Addcurrentsongtofavorites1")->trigger();
  EXPECT_EQ(FindControl<QLabel>(f, "sLabel1")->text(), QStringLiteral("Already in favorites"));
  EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->LastBalloon().text,
            QStringLiteral("Song is already in favorites."));
  EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), before);
  EXPECT_EQ(Window().Favorites(), L({"Song A"}));

  // Not playing: the main button flashes its label and nothing else happens.
  f.Timer2Timer();
  f.Session().SetPhase(PlayerPhase::Stopped);
  f.SetInfoText(QStringLiteral(" Song B"));
  const std::size_t balloons = FindControl<TrayIcon>(f, "JvTrayIcon1")->Balloons().size();
  f.sSpeedButton3Click();
  EXPECT_EQ(FindControl<QLabel>(f, "sLabel1")->text(), QStringLiteral("-: Song added to favorites :-"));
  EXPECT_FALSE(FindControl<QLabel>(f, "sLabel1")->isHidden());
  EXPECT_TRUE(FindControl<QTimer>(f, "Timer2")->isActive());
  EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->Balloons().size(), balloons);
  EXPECT_EQ(f.Session().FavoriteCandidate, QStringLiteral(" Song A"));
  EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), before);
}

TEST_F(Favorites, WhatCountsAsAlreadyInFavorites) {
  const QString longTitle = QStringLiteral(" ") + QString(150, u'a') + QString(150, u'b');
  struct Case {
    const char* what;
    QStringList file;
    QString title;
    QStringList after;  // the file after the add; equal to `file` when already there
  } cases[] = {
      {"a favorite holds the title and a remark", L({"Song B (live)"}), QStringLiteral(" Song B"),
       L({"Song B (live)"})},
      {"a favorite holds part of the title", L({"Artist"}), QStringLiteral(" Artist - Tune"),
       L({"Artist", "Artist - Tune"})},
      {"case counts", L({"song b"}), QStringLiteral(" Song B"), L({"song b", "Song B"})},
      {"one character: an empty entry", L({"x"}), QStringLiteral(" "), L({"x", ""})},
      {"over 256 characters: characters 2 to 256", {}, longTitle, {longTitle.mid(1, 255)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAppFile(QStringLiteral("fav.txt"), Utf16File(c.file));
    TForm1& f = StartPlaying(c.title);
    f.sSpeedButton3Click();
    EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), Utf16File(c.after));
    EXPECT_EQ(FindControl<QLabel>(f, "sLabel1")->text(),
              c.after == c.file ? QStringLiteral("Already in favorites") : QStringLiteral("Song added to favorites"));
    form.reset();
  }
}

TEST_F(Favorites, OpeningTheWindowSortsTheListAndShowsTheStoredPage) {
  WriteAppFile(QStringLiteral("fav.txt"), Utf16File(L({"gamma", "Beta", "alpha"})));
  TForm1& f = StartPlaying(QStringLiteral(" Delta"));
  TForm2& w = Window();
  // Before the first opening: file order, new entries at the end.
  dialogs.AnswerInput(QStringLiteral("omega"));
  w.sBitBtn4Click();
  EXPECT_EQ(w.Favorites(), (L({"gamma", "Beta", "alpha", "omega"})));
  f.sSpeedButton3Click();
  EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), Utf16File(L({"gamma", "Beta", "alpha", "Delta"})))
      << "the reload dropped omega";

  f.sSpeedButton6Click();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.Favorites(), (L({"alpha", "Beta", "Delta", "gamma"})));
  EXPECT_EQ(w.sPageControl2->currentIndex(), 0);
  dialogs.AnswerInput(QStringLiteral("beta two"));
  w.sBitBtn4Click();
  EXPECT_EQ(w.Favorites(), (L({"alpha", "Beta", "beta two", "Delta", "gamma"})));

  // The user's page is stored and shown at the next opening; values other
  // than 0 and 1 keep the page shown.
  w.sPageControl2->setCurrentIndex(1);
  EXPECT_EQ(Store().ReadInteger(kSettingsSection, "tab", -1), 1);
  struct Step {
    int stored;
    int shownBefore;
    int shownAfter;
  } steps[] = {{1, 0, 1}, {0, 1, 0}, {2, 1, 1}, {-1, 0, 0}, {7, 1, 1}};
  for (const Step& s : steps) {
    w.SelectPage(s.shownBefore);
    f.Store()->WriteInteger(kSettingsSection, "tab", s.stored);
    w.close();
    f.sSpeedButton6Click();
    EXPECT_EQ(w.sPageControl2->currentIndex(), s.shownAfter) << "tab=" << s.stored;
  }
}

TEST_F(Favorites, ManualAddTakesTheTextAsTypedAndSavesNothing) {
  WriteAppFile(QStringLiteral("fav.txt"), Utf16File(L({"Old"})));
  StartPlaying();
  TForm2& w = Window();
  const std::string before = ReadAppFile(QStringLiteral("fav.txt"));
  for (const QString& ignored : {QString(), QStringLiteral(" ")}) {
    dialogs.AnswerInput(ignored);
    w.sBitBtn4Click();
  }
  dialogs.AnswerInput(QString(), true);
  w.sBitBtn4Click();
  EXPECT_EQ(w.Favorites(), L({"Old"}));
  dialogs.AnswerInput(QStringLiteral("  two spaces "));
  w.sBitBtn4Click();
  EXPECT_EQ(w.Favorites(), (L({"Old", "  two spaces "})));
  EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), before);
  ASSERT_FALSE(dialogs.asked.empty());
  EXPECT_EQ(dialogs.asked.back().kind, Kind::Input);
  EXPECT_EQ(dialogs.asked.back().caption, QStringLiteral("Name of song or interpret"));
  EXPECT_EQ(dialogs.asked.back().text, QStringLiteral("Text:"));
  EXPECT_EQ(dialogs.asked.back().defaultText, QString());

  // Closing the window saves the list, and the window only hides.
  w.show();
  w.close();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), Utf16File(L({"Old", "  two spaces "})));
  EXPECT_EQ(&form->FavoritesWindow(), &w);
}

TEST_F(Favorites, RemoveAsksAboutTheSelectedFavoriteFromEitherList) {
  WriteAppFile(QStringLiteral("fav.txt"), Utf16File(L({"One", "Two", "Three"})));
  WriteAppFile(QStringLiteral("history.txt"), Utf16File(L({"a line"})));
  TForm1& f = StartPlaying();
  TForm2& w = Window();
  QStringList opened;
  f.SetOpenUrlHook([&](const QUrl& url) { opened << QString::fromLatin1(url.toEncoded()); });

  // Nothing selected: nothing asked, nothing searched.
  w.sBitBtn1Click();
  w.Delete1->trigger();
  PressKey(w.TntListBox2, Qt::Key_Delete);
  w.sBitBtn2Click();
  EXPECT_TRUE(dialogs.asked.empty());
  EXPECT_TRUE(opened.isEmpty());

  SelectFavorite(1);
  EXPECT_TRUE(w.sBitBtn1->isEnabled());
  EXPECT_TRUE(w.sBitBtn2->isEnabled());
  w.sBitBtn2Click();
  EXPECT_EQ(opened, L({"https://www.google.com/search?hl=en&q=Two"}));

  struct Press {
    const char* what;
    std::function<void()> press;
    Answer answer;
  } presses[] = {
      {"button, No", [&] { w.sBitBtn1Click(); }, Answer::No},
      {"popup item, Cancel", [&] { w.Delete1->trigger(); }, Answer::Cancel},
      {"Delete in the favorites, No", [&] { PressKey(w.TntListBox1, Qt::Key_Delete); }, Answer::No},
      {"another key", [&] { PressKey(w.TntListBox2, Qt::Key_Insert); }, Answer::Yes},
      {"Delete in the history, Yes", [&] { PressKey(w.TntListBox2, Qt::Key_Delete); }, Answer::Yes},
  };
  for (const Press& p : presses) {
    SCOPED_TRACE(p.what);
    dialogs.asked.clear();
    dialogs.AnswerYesNoCancel(p.answer);
    p.press();
    if (p.answer != Answer::Yes) {
      ASSERT_EQ(dialogs.asked.size(), 1u);
      EXPECT_EQ(dialogs.asked[0].kind, Kind::YesNoCancel);
      EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("Delete Two from favorites ?"));
      EXPECT_EQ(w.Favorites(), (L({"One", "Two", "Three"})));
      EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), Utf16File(L({"One", "Two", "Three"})));
    }
  }
  EXPECT_EQ(w.Favorites(), (L({"One", "Three"})));
  EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), Utf16File(L({"One", "Three"})));
  EXPECT_EQ(w.History(), L({"a line"}));
  EXPECT_FALSE(w.sBitBtn1->isEnabled());
  EXPECT_FALSE(w.sBitBtn2->isEnabled());
  dialogs.asked.clear();
  w.sBitBtn1Click();
  EXPECT_TRUE(dialogs.asked.empty()) << "no favorite is selected after the removal";
}

// A favorite is outside text (a station's title): the real box shows it as
// it is, markup and entities included, and Yes still removes it.
TEST_F(Favorites, RemoveShowsAFavoriteWithMarkupAsPlainTextInTheRealBox) {
  const QString markup = QStringLiteral("<a href=\"http://x.invalid/\">Link</a> <b>Bold</b> &lt;3");
  WriteAppFile(QStringLiteral("fav.txt"), Utf16File({QStringLiteral("One"), markup}));
  StartPlaying();
  TForm2& w = Window();
  SelectFavorite(1);
  InstallDialogs(nullptr);
  const auto shown = formtest::AnswerNextBox(QMessageBox::Yes);
  w.sBitBtn1Click();
  InstallDialogs(&dialogs);
  ASSERT_TRUE(shown->seen);
  EXPECT_EQ(shown->text, QStringLiteral("Delete ") + markup + QStringLiteral(" from favorites ?"));
  EXPECT_EQ(shown->format, Qt::PlainText);
  EXPECT_TRUE(shown->labelPlain);
  EXPECT_EQ(w.Favorites(), L({"One"}));
}

// Perceived lightness (CIE L*, 0 to 100) of a pixel.
double Lightness(QRgb pixel) {
  const auto linear = [](int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double y = 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) + 0.0722 * linear(qBlue(pixel));
  return y > 0.008856 ? 116 * std::cbrt(y) - 16 : 903.3 * y;
}

// How far a button's picture stands out from its ground: the largest
// lightness difference of any pixel from the commonest one.
double StandOut(QWidget* button) {
  // Through the window: a skin's buttons let the ground behind them show.
  QWidget* window = button->window();
  const QImage image = window->grab(QRect(button->mapTo(window, QPoint(0, 0)), button->size()))
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  const QRgb ground =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  double most = 0;
  for (const auto& [pixel, count] : counts) most = std::max(most, std::abs(Lightness(pixel) - Lightness(ground)));
  return most;
}

// In every shipped skin a disabled button of the favorites window is
// plainly dimmer than an enabled one: it stands out at most half as much.
TEST_F(Favorites, DisabledButtonsAreVisiblyDimmerInEveryShippedSkin) {
  TForm1& f = StartPlaying();
  TForm2& w = Window();
  FindControl<SkinManager>(f, "sSkinManager1")->SetSkinsDirectories({QStringLiteral(SORVELA_SHIPPED_SKINS)});
  f.sSpeedButton6Click();
  for (const char* skin : {"Garnet II (internal)", "Ivory", "High Contrast"}) {
    SCOPED_TRACE(skin);
    ASSERT_TRUE(FindControl<SkinManager>(f, "sSkinManager1")->ApplySkin(QString::fromUtf8(skin)));
    testsupport::PumpFor(std::chrono::milliseconds(20));
    ASSERT_TRUE(w.sBitBtn4->isEnabled());
    ASSERT_FALSE(w.sBitBtn1->isEnabled());
    ASSERT_FALSE(w.sBitBtn2->isEnabled());
    const double enabled = std::min(StandOut(w.sBitBtn3), StandOut(w.sBitBtn4));
    for (QToolButton* off : {w.sBitBtn1, w.sBitBtn2})
      EXPECT_LE(StandOut(off), enabled / 2) << off->objectName().toStdString() << " against " << enabled;
  }
}

TEST_F(Favorites, HistoryLinesAppendAndClearHistoryLeavesTheMark) {
  WriteAppFile(QStringLiteral("history.txt"), Utf16File(L({"old line"})));
  TForm1& f = StartPlaying();
  TForm2& w = Window();
  f.AppendHistoryLine(QStringLiteral(" Hello"));
  ASSERT_EQ(w.History().size(), 2);
  EXPECT_TRUE(w.History().back().endsWith(QStringLiteral(" -->  Hello")));
  EXPECT_EQ(w.TntListBox2->currentIndex().row(), 1);
  EXPECT_EQ(ReadAppFile(QStringLiteral("history.txt")), Utf16File(w.History()));

  dialogs.AnswerYesNo(false);
  w.sBitBtn6Click();
  EXPECT_EQ(dialogs.asked.back().text, QStringLiteral("Clear history ?"));
  EXPECT_EQ(w.History().size(), 2);
  dialogs.AnswerYesNo(true);
  w.sBitBtn6Click();
  EXPECT_TRUE(w.History().isEmpty());
  EXPECT_EQ(ReadAppFile(QStringLiteral("history.txt")), std::string("\xFF\xFE"));
  f.AppendHistoryLine(QStringLiteral(" After"));
  EXPECT_EQ(ReadAppFile(QStringLiteral("history.txt")), Utf16File(w.History()));
}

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

int main(int argc, char** argv) {
  SorvelaApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
