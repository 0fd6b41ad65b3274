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
#include "narrow_text.h"
#include "message_box_probe.h"
#include "song_list_box.h"
#include "song_list_file.h"
#include "favorites_fixture.h"

namespace {

using namespace favoritestest;

// The order of steps matters here: history.txt is written before Start and fav.txt only
// afterwards, so the two lists show when each file is read. The button table is checked in the
// state in which nothing has been selected yet.
TEST_F(Favorites, WindowHasBothPagesWithTheirControls) {
  // The literal is split after the mark because a hex escape takes every hex digit that follows,
  // so the "1" of the date would be read as part of \xBF.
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

  // Each row ties a member pointer to its object name, so findChild proves that both lead to the
  // same widget. Remove and Search start disabled because they need a selected favorite.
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
  // The window already exists when the file appears, so an empty list proves that only
  // ReloadFavorites brings the entries in.
  EXPECT_TRUE(w.Favorites().isEmpty());
  form->ReloadFavorites();
  EXPECT_EQ(w.Favorites(), L({"Fav"}));
  // Without the file the list stays as it is.
  QFile::remove(AppFile(QStringLiteral("fav.txt")));
  form->ReloadFavorites();
  EXPECT_EQ(w.Favorites(), L({"Fav"}));
}

// Each case goes from bytes to list and back: the file is written, reloaded and compared, then
// closing the window saves it. All cases share one window, so a reload must give exactly the
// file's entries and not add them to those of the case before.
TEST_F(Favorites, EveryEncodingLoadsAlikeAndTheNextSaveIsUtf16LittleEndian) {
  Start(engine_);
  // The umlaut and sharp s fit a Western code page, but the note U+266B may not. The round trip
  // through WideToNarrow and NarrowToWide below finds out, and the expected text for the unmarked
  // case drops the note where it is lost.
  const QStringList expected = {QStringLiteral(u"Gr\u00FC\u00DFe \u266B"), QStringLiteral("Second")};
  std::string bigEndian = "\xFE\xFF";
  for (const QString& entry : expected) {
    for (const QChar c : entry + QStringLiteral("\r\n")) {
      // High byte first, so U+266B becomes 26 6B and an ASCII letter gets a leading zero byte.
      // Appending single chars keeps those zeros, at which a C string would end.
      bigEndian += static_cast<char>(c.unicode() >> 8);
      bigEndian += static_cast<char>(c.unicode() & 0xFF);
    }
  }
  // What the system code page holds of the first entry.
  const QStringList inCodePage = {NarrowToWide(WideToNarrow(expected[0])) == expected[0]
                                      ? expected[0]
                                      : QStringLiteral(u"Gr\u00FC\u00DFe"),
                                  QStringLiteral("Second")};
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-16 LE", Utf16File(expected)},
      {"UTF-16 BE", bigEndian},
      {"UTF-8 with its mark", "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e \xE2\x99\xAB\r\nSecond\r\n"},
      // Narrow text: UTF-8 on Linux, the code page (without the note) on Windows.
      {"no mark: the system code page", WideToNarrow(inCodePage[0]) + "\nSecond"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // rfind with position 0 can match only at the start, so this asks whether the bytes begin with
    // one of the three marks. Only bytes without a mark are expected to lose what the code page
    // cannot hold.
    const QStringList& texts = c.bytes.rfind("\xFE\xFF", 0) == 0 || c.bytes.rfind("\xFF\xFE", 0) == 0 ||
                                       c.bytes.rfind("\xEF\xBB\xBF", 0) == 0
                                   ? expected
                                   : inCodePage;
    WriteAppFile(QStringLiteral("fav.txt"), c.bytes);
    form->ReloadFavorites();
    EXPECT_EQ(Window().Favorites(), texts);
    // close() has to save even though this test never showed the window.
    Window().close();
    EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), Utf16File(texts));
  }
}

TEST_F(Favorites, AddingTheCurrentSongSavesItOnceAndGivesFeedback) {
  TForm1& f = StartPlaying(QStringLiteral(" Song A"));
  f.sSpeedButton3Click();
  // The candidate keeps the title's leading space, while the entry saved below is "Song A" without
  // it.
  EXPECT_EQ(f.Session().FavoriteCandidate, QStringLiteral(" Song A"));
  EXPECT_EQ(FindControl<QLabel>(f, "sLabel1")->text(), QStringLiteral("Song added to favorites"));
  EXPECT_FALSE(FindControl<QLabel>(f, "sLabel1")->isHidden());
  EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->LastBalloon().title, QStringLiteral("Favorites"));
  EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->LastBalloon().text, QStringLiteral("Song added to favorites."));
  EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), Utf16File(L({"Song A"})));
  EXPECT_TRUE(FindControl<QTimer>(f, "Timer2")->isActive());
  EXPECT_EQ(FindControl<QTimer>(f, "Timer2")->interval(), 520);
  EXPECT_FALSE(FindControl<QToolButton>(f, "sSpeedButton3")->isEnabled());
  // Calling the handler directly replaces the wait of 520 ms. It ends the feedback: the timer
  // stops, the label hides and the button, disabled meanwhile against a second click, works again.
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
  // The handler call just above hid the label from the previous add, so a visible label below can
  // only come from the next click.
  f.Session().SetPhase(PlayerPhase::Stopped);
  f.SetInfoText(QStringLiteral(" Song B"));
  const std::size_t balloons = FindControl<TrayIcon>(f, "JvTrayIcon1")->Balloons().size();
  f.sSpeedButton3Click();
  EXPECT_EQ(FindControl<QLabel>(f, "sLabel1")->text(), QStringLiteral("-: Song added to favorites :-"));
  EXPECT_FALSE(FindControl<QLabel>(f, "sLabel1")->isHidden());
  EXPECT_TRUE(FindControl<QTimer>(f, "Timer2")->isActive());
  EXPECT_EQ(FindControl<TrayIcon>(f, "JvTrayIcon1")->Balloons().size(), balloons);
  // The info text is now " Song B", so a candidate still holding " Song A" shows that the click
  // did not take up the new title.
  EXPECT_EQ(f.Session().FavoriteCandidate, QStringLiteral(" Song A"));
  EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), before);
}

// The title loses its first character and is then looked for inside each favorite, not the other
// way round: "Song B" is found in "Song B (live)", but a favorite "Artist" does not stand for
// "Artist - Tune". The comparison is case-sensitive, and a title of one space leaves an empty
// entry that is added all the same.
TEST_F(Favorites, WhatCountsAsAlreadyInFavorites) {
  // The title has 301 characters: a space, 150 times a and 150 times b. mid(1, 255) skips the
  // space and keeps all of the a's and 105 of the b's.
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
    // The add button stays disabled while its feedback runs, so the next case needs a new window,
    // which also starts without this case's entries.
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
  // The add reads fav.txt again before it appends. omega was only in memory, so it is gone, and
  // the file gets its own three entries followed by Delta.
  EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), Utf16File(L({"gamma", "Beta", "alpha", "Delta"})))
      << "the reload dropped omega";

  f.sSpeedButton6Click();
  EXPECT_TRUE(w.isVisible());
  // Sorting ignores case: by character codes Beta would come before alpha. From this opening on,
  // new entries go to their sorted place, as "beta two" does between Beta and Delta.
  EXPECT_EQ(w.Favorites(), (L({"alpha", "Beta", "Delta", "gamma"})));
  EXPECT_EQ(w.sPageControl2->currentIndex(), 0);
  dialogs.AnswerInput(QStringLiteral("beta two"));
  w.sBitBtn4Click();
  EXPECT_EQ(w.Favorites(), (L({"alpha", "Beta", "beta two", "Delta", "gamma"})));

  // The user's page is stored and shown at the next opening; values other
  // than 0 and 1 keep the page shown.
  w.sPageControl2->setCurrentIndex(1);
  EXPECT_EQ(Store().ReadInteger(kSettingsSection, "tab", -1), 1);
  // For 0 and 1 the page shown before differs from the stored one, so the opening has to switch.
  // For 2, -1 and 7 the page before and after is the same, so any switch would show.
  struct Step {
    int stored;
    int shownBefore;
    int shownAfter;
  } steps[] = {{1, 0, 1}, {0, 1, 0}, {2, 1, 1}, {-1, 0, 0}, {7, 1, 1}};
  for (const Step& s : steps) {
    // The page is picked first and the value written second, because a page change stores its own
    // index and could otherwise replace the value under test. Closing and opening again makes the
    // window read it.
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
  // Neither an empty text nor a single space becomes an entry. Spaces around real text are kept,
  // as the later "  two spaces " shows, so the answer must not be stored trimmed.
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
  // back() on an empty container is undefined, so the test stops here if no dialog was asked.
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
  // The same object is still there after closing, so pointers to the window and its lists stay
  // valid until the form goes.
  EXPECT_EQ(&form->FavoritesWindow(), &w);
}

// Every way to remove acts on the selection in the favorites list, even the Delete key pressed in
// the history list, whose own line must survive.
TEST_F(Favorites, RemoveAsksAboutTheSelectedFavoriteFromEitherList) {
  WriteAppFile(QStringLiteral("fav.txt"), Utf16File(L({"One", "Two", "Three"})));
  WriteAppFile(QStringLiteral("history.txt"), Utf16File(L({"a line"})));
  TForm1& f = StartPlaying();
  TForm2& w = Window();
  QStringList opened;
  // The hook holds a reference to the local list while the form lives on until TearDown, so it
  // must not be called after the test body ends.
  f.SetOpenUrlHook([&](const QUrl& url) { opened << QString::fromLatin1(url.toEncoded()); });

  // Nothing selected: nothing asked, nothing searched.
  w.sBitBtn1Click();
  w.Delete1->trigger();
  PressKey(w.TntListBox2, Qt::Key_Delete);
  w.sBitBtn2Click();
  EXPECT_TRUE(dialogs.asked.empty());
  EXPECT_TRUE(opened.isEmpty());

  // SelectFavorite also calls the list's click handler, since the row is selected in code and not
  // by a mouse.
  SelectFavorite(1);
  EXPECT_TRUE(w.sBitBtn1->isEnabled());
  EXPECT_TRUE(w.sBitBtn2->isEnabled());
  w.sBitBtn2Click();
  EXPECT_EQ(opened, L({"https://www.google.com/search?hl=en&q=Two"}));

  // The refused removals come first, and each must leave list and file as they were. The accepted
  // Delete comes last because it changes both, and its result is checked after the loop.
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
    // Cleared in every round so that the size below counts only the boxes of this press.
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
  // A removal is written to the file at once, unlike a manual add, which waits until the window
  // closes.
  EXPECT_EQ(ReadAppFile(QStringLiteral("fav.txt")), Utf16File(L({"One", "Three"})));
  EXPECT_EQ(w.History(), L({"a line"}));
  EXPECT_FALSE(w.sBitBtn1->isEnabled());
  EXPECT_FALSE(w.sBitBtn2->isEnabled());
  dialogs.asked.clear();
  // The direct call gets past the disabled button, so the handler itself has to notice that
  // nothing is selected.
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
  // The answer is arranged before the click, because a modal box keeps the handler from returning
  // until someone answers it.
  const auto shown = formtest::AnswerNextBox(QMessageBox::Yes);
  w.sBitBtn1Click();
  // The scripted dialogs return before the ASSERT below can leave the test early.
  InstallDialogs(&dialogs);
  ASSERT_TRUE(shown->seen);
  EXPECT_EQ(shown->text, QStringLiteral("Delete ") + markup + QStringLiteral(" from favorites ?"));
  // With Qt's automatic format the tags could be taken as rich text, showing a link and bold
  // letters in place of the favorite's real characters.
  EXPECT_EQ(shown->format, Qt::PlainText);
  EXPECT_TRUE(shown->labelPlain);
  EXPECT_EQ(w.Favorites(), L({"One"}));
}

// Perceived lightness (CIE L*, 0 to 100) of a pixel.
double Lightness(QRgb pixel) {
  // Undoes the sRGB transfer curve, which is a straight line near black and a power curve above
  // it, because the channel weights below apply to linear light only.
  const auto linear = [](int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  // The weights add up to 1, so white gives y = 1 and a lightness of 116 - 16 = 100, and black
  // gives 0. A grey of 128 comes out near 54. The two formulas meet at about 8, so there is no
  // jump between them.
  const double y = 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) + 0.0722 * linear(qBlue(pixel));
  return y > 0.008856 ? 116 * std::cbrt(y) - 16 : 903.3 * y;
}

// How far a button's picture stands out from its ground: the largest
// lightness difference of any pixel from the commonest one.
double StandOut(QWidget* button) {
  // Through the window: a skin's buttons let the ground behind them show.
  QWidget* window = button->window();
  // grab takes window coordinates, hence mapTo. RGB32 has no varying alpha, so equal colours give
  // equal map keys. The loops use the image's own size, which differs from the button's on a
  // scaled screen.
  const QImage image = window->grab(QRect(button->mapTo(window, QPoint(0, 0)), button->size()))
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  // The commonest colour counts as the ground; on a tie the smallest pixel value wins, since the
  // map is ordered. The button needs a real size, because an empty image would leave no entry to
  // dereference.
  const QRgb ground =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  double most = 0;
  // The absolute difference treats pictures lighter and darker than their ground alike. One pixel
  // is enough to set the result.
  for (const auto& [pixel, count] : counts) most = std::max(most, std::abs(Lightness(pixel) - Lightness(ground)));
  return most;
}

// In every shipped skin a disabled button of the favorites window is
// plainly dimmer than an enabled one: it stands out at most half as much.
TEST_F(Favorites, DisabledButtonsAreVisiblyDimmerInEveryShippedSkin) {
  TForm1& f = StartPlaying();
  TForm2& w = Window();
  FindControl<SkinManager>(f, "sSkinManager1")->SetSkinsDirectories({QStringLiteral(SORVELA_SHIPPED_SKINS)});
  // Opened before measuring, with nothing selected, so that Remove and Search are the disabled
  // buttons to compare.
  f.sSpeedButton6Click();
  for (const char* skin : {"Garnet II (internal)", "Ivory", "High Contrast"}) {
    SCOPED_TRACE(skin);
    ASSERT_TRUE(FindControl<SkinManager>(f, "sSkinManager1")->ApplySkin(QString::fromUtf8(skin)));
    // Runs the event loop briefly so that pending style and layout events are handled before the
    // buttons are grabbed.
    testsupport::PumpFor(std::chrono::milliseconds(20));
    ASSERT_TRUE(w.sBitBtn4->isEnabled());
    ASSERT_FALSE(w.sBitBtn1->isEnabled());
    ASSERT_FALSE(w.sBitBtn2->isEnabled());
    // The weaker of the two enabled buttons sets the limit: with values of 70 and 80, a disabled
    // button may reach 35 at most.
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
  // Only the end is compared because the line starts with the current date. The title keeps its
  // leading space, which gives two spaces after the arrow.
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
  // Clearing keeps the file and leaves just the two bytes of the UTF-16 little-endian mark.
  EXPECT_EQ(ReadAppFile(QStringLiteral("history.txt")), std::string("\xFF\xFE"));
  f.AppendHistoryLine(QStringLiteral(" After"));
  // Equal to a freshly formatted list, so the mark left by the clearing is not written twice.
  EXPECT_EQ(ReadAppFile(QStringLiteral("history.txt")), Utf16File(w.History()));
}

}  // namespace

int main(int argc, char** argv) {
  // Qt needs its application object before the first widget is made. As a local of main it also
  // outlives every window the tests create.
  SorvelaApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
