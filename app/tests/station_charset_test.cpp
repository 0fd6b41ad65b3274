// Titles and station names as the window shows them, through the real
// engine: from the test station in UTF-8, Latin-1, Windows-1252 and broken
// mixes, and from an HLS station's ID3 tags into the info text and history.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "form1.h"
#include "form_test_support.h"
#include "mp3_tone.h"
#include "hls_server.h"
#include "test_station.h"

using namespace std::chrono_literals;

namespace {

using formtest::PumpUntil;

// Made once per binary: each station of the table plays it.
std::string Mp3Tone() {
  // Filled at the first call and kept for the rest of the run. An empty result is kept as well, so
  // a test checks for it before it plays anything.
  static const std::string bytes = testsupport::Mp3Tone(10);
  return bytes;
}

// Gives each test a window on the real engine. The station is not started here: a test adds its
// routes first, then starts it.
class StationCharsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    formtest::ClearFolders();
    // Must come before FormCreate: an engine that fails to start shows up as an entry in `asked`,
    // which is checked below.
    InstallDialogs(&dialogs);
    form = std::make_unique<TForm1>(RealEngine());
    form->FormCreate();
    ASSERT_TRUE(dialogs.asked.empty()) << "the engine did not start";
    form->Engine().SetConfig(ENGINE_CONFIG_NET_BUFFER, 500);
  }
  void TearDown() override {
    // The window goes first, then its workers get up to ten seconds to end while the station is
    // still up. The dialogs are uninstalled last, before the member they point to is destroyed.
    form.reset();
    EXPECT_TRUE(StreamOpener::WaitForWorkers(std::chrono::seconds(10)));
    station.Stop();
    InstallDialogs(nullptr);
  }

  ScriptedDialogs dialogs;
  std::unique_ptr<TForm1> form;
  teststation::TestStation station;
};

// The choice is made for a whole text, not byte by byte. In the last row C3 A9 alone would be
// valid UTF-8, but the lone E9 after it is not, so all of it reads as Windows-1252 and the pair
// shows as two characters.
TEST_F(StationCharsetTest, TitlesAndTheStationNameReadAsUtf8OrElseAsWindows1252) {
  // The third row's bytes 80 to 96 are control codes in Latin-1 and printable only in
  // Windows-1252. In new rows, note that a \x escape swallows every hex digit after it: a
  // following letter a to f needs a split literal.
  struct Case {
    std::string name;   // the icy-name header's bytes
    std::string title;  // the title's bytes
    QString shownName;
    QString shownTitle;
  } cases[] = {
      {"Caf\xC3\xA9 FM", "Sigur R\xC3\xB3s - Hopp\xC3\xADpolla \xE2\x99\xAB", QString::fromUtf16(u"Caf\u00e9 FM"),
       QString::fromUtf16(u"Sigur R\u00f3s - Hopp\u00edpolla \u266b")},
      {"Radio M\xFCnchen", "Bj\xF6rk - J\xF3ga", QString::fromUtf16(u"Radio M\u00fcnchen"),
       QString::fromUtf16(u"Bj\u00f6rk - J\u00f3ga")},
      {"\x93Quote\x94 FM", "Artist \x96 Song \x85 \x80 5", QString::fromUtf16(u"\u201cQuote\u201d FM"),
       QString::fromUtf16(u"Artist \u2013 Song \u2026 \u20ac 5")},
      {"Mixed \xC3\xA9 \xE9", "Caf\xC3\xA9 cr\xE8me", QString::fromUtf16(u"Mixed \u00c3\u00a9 \u00e9"),
       QString::fromUtf16(u"Caf\u00c3\u00a9 cr\u00e8me")},
  };
  ASSERT_FALSE(Mp3Tone().empty()) << "ffmpeg made no tone";
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = "/c" + std::to_string(n++);
    teststation::StationScript s;
    s.statusLine = "HTTP/1.0 200 OK";
    s.headers = {"content-type:audio/mpeg", "icy-name:" + c.name, "icy-br:128", "icy-metaint:1000"};
    // Has to equal the icy-metaint header above, from which the player knows where the audio stops
    // and a title block starts.
    s.metaint = 1000;
    s.titles = {{0, "StreamTitle='" + c.title + "';"}};
    s.body = Mp3Tone();
    s.bytesPerSecond = 64000;
    station.Route(path, s);
  }
  ASSERT_NE(station.Start(), 0);
  // Counts again from 0 in the same order, so that case i plays the route /c<i> made for it above.
  n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TForm1& f = *form;
    f.Session().UrlToPlay = station.Url("/c" + std::to_string(n++));
    f.sbitbtn3Click();
    const QString want = QStringLiteral(" ") + c.shownTitle;
    EXPECT_TRUE(PumpUntil([&] { return f.InfoText() == want; }, 15000ms)) << f.InfoText().toStdString();
    // Leaves only the box of the next click to count. The title has arrived by now, and the
    // station's headers came before it.
    dialogs.asked.clear();
    f.sPanel4Click();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, c.shownName + QStringLiteral("\r\nbitrate: 128"));
    f.sBitBtn1Click();
  }
}

// ID3v2.4 with TPE1 and TIT2 in UTF-8, as an HLS segment carries its title.
std::string Id3Title(const std::string& artist, const std::string& title) {
  // A frame is a four-letter id, four size bytes, two flag bytes and the body, whose first byte 3
  // means UTF-8. Only the lowest size byte is filled, and it holds seven bits, so a body must stay
  // below 128 bytes. "Hls Artist" gives 10 + 1 = 11.
  auto frame = [](const char* id, const std::string& text) {
    const std::string body = "\3" + text;
    return std::string(id) + std::string(3, '\0') + static_cast<char>(body.size()) + std::string(2, '\0') + body;
  };
  const std::string frames = frame("TPE1", artist) + frame("TIT2", title);
  // Version 4, then five zeros: revision, flags and the upper three size bytes. The size leaves
  // out this ten-byte header and must also stay below 128: for "Hls Artist" and "First" it is 21 +
  // 16 = 37.
  return "ID3\4" + std::string(5, '\0') + static_cast<char>(frames.size()) + frames;
}

TEST_F(StationCharsetTest, HlsTitlesReachTheInfoTextAndTheHistory) {
  QTemporaryDir dir;
  QProcess ffmpeg;
  // Cuts four seconds of tone into one-second ADTS files, s0.aac onwards, which are read back
  // below.
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=4"), QStringLiteral("-c:a"),
                QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("64k"), QStringLiteral("-f"),
                QStringLiteral("segment"), QStringLiteral("-segment_time"), QStringLiteral("1"),
                QStringLiteral("-segment_format"), QStringLiteral("adts"), dir.filePath(QStringLiteral("s%d.aac"))});
  ASSERT_TRUE(ffmpeg.waitForFinished(60000));
  std::vector<std::string> segments;
  for (int i = 0; i < 4; ++i) {
    QFile in(dir.filePath(QStringLiteral("s%1.aac").arg(i)));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    segments.emplace_back(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  hlsserver::HlsServer hls;
  // A live window of 1 s segments; from segment 6 on (a few seconds into
  // play) the ID3 title is another, with a character beyond Latin-1.
  hls.EmulateLive("/live.m3u8", segments, 1.0, "aac", 4, [](uint64_t n) {
    return n < 6 ? Id3Title("Hls Artist", "First") : Id3Title("Hls Artist", "Second \xE2\x99\xAB");
  });
  ASSERT_NE(hls.Start(), 0);
  TForm1& f = *form;
  f.Session().UrlToPlay = hls.Url("/live.m3u8");
  f.sbitbtn3Click();
  // Waited for before the second title, since the info text holds only the current one. The artist
  // (TPE1) comes before the title (TIT2).
  EXPECT_TRUE(PumpUntil([&] { return f.InfoText() == QStringLiteral(" Hls Artist - First"); }, 20000ms))
      << f.InfoText().toStdString();
  const QString second = QString::fromUtf16(u" Hls Artist - Second \u266b");
  EXPECT_TRUE(PumpUntil([&] { return f.InfoText() == second; }, 20000ms)) << f.InfoText().toStdString();
  // Reads the file afresh at each call, as UTF-16 with two bytes to a unit. A file that cannot be
  // opened yet counts as empty, so the wait below just tries again.
  auto history = [] {
    QFile in(formtest::AppFolder() + QStringLiteral("/history.txt"));
    if (!in.open(QIODevice::ReadOnly)) return QString();
    const QByteArray bytes = in.readAll();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
  };
  // The info text starts with a space, which is trimmed off for the search.
  EXPECT_TRUE(PumpUntil([&] { return history().contains(second.trimmed()); }, 10000ms)) << history().toStdString();
  // Needs no wait of its own: the first title was shown before the second, which is already in the
  // file.
  EXPECT_TRUE(history().contains(QStringLiteral("Hls Artist - First")));
  f.sBitBtn1Click();
}

}  // namespace
