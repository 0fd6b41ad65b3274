// The desktop's media controls: the mapping of the window's state, and the
// real thing on a private session bus (run under dbus-run-session) driven
// by gdbus, the command-line client, against a local Icecast station.
#include <QDBusConnection>
#include <QProcess>
#include <QSlider>
#include <cmath>

#include "application.h"
#include "form1.h"
#include "form_test_support.h"
#include "icecast_server.h"
#include "mpris.h"
#include "shared_icecast.h"

namespace {

using namespace std::chrono_literals;
using formtest::PumpFor;
using formtest::PumpUntil;

// The track bar runs against the volume: position 0 is full volume and 10000 is silence, so the
// volume is 1 - position / 10000. Position 2500 gives 0.75, and 0.75 gives 2500 back.
TEST(MprisMapping, VolumeBothWaysAndClamped) {
  struct Case {
    int position;
    double volume;
  };
  // Position 9999 is the step next to silence. Its tiny volume of 0.0001 has to come back as 9999,
  // neither slipping to a neighbour nor counting as zero.
  for (const Case& c : {Case{0, 1.0}, Case{10000, 0.0}, Case{2500, 0.75}, Case{9999, 0.0001}}) {
    EXPECT_DOUBLE_EQ(mpris::VolumeFromPosition(c.position), c.volume) << c.position;
    EXPECT_EQ(mpris::PositionFromVolume(c.volume), c.position) << c.volume;
  }
  // A bus client may send any double. Volumes above 1 end at the loud end, negative ones at
  // silence. NaN compares false with everything, so it needs its own care, and the expected answer
  // is silence, not full volume.
  EXPECT_EQ(mpris::PositionFromVolume(1.7), 0);
  EXPECT_EQ(mpris::PositionFromVolume(-0.2), 10000);
  EXPECT_EQ(mpris::PositionFromVolume(std::nan("")), 10000);
}

// The first character tells the info texts apart: a song title starts with a space, which is
// dropped, while the status texts start with a carriage return and give an empty string. The first
// argument says whether the window plays.
TEST(MprisMapping, OnlyASongTitleIsASong) {
  EXPECT_EQ(mpris::SongTitle(true, QStringLiteral(" Artist - Song")), QStringLiteral("Artist - Song"));
  EXPECT_EQ(mpris::SongTitle(true, QStringLiteral("\rconnecting...")), QString());
  EXPECT_EQ(mpris::SongTitle(true, QStringLiteral("\r\nOpening media . . .")), QString());
  EXPECT_EQ(mpris::SongTitle(false, QStringLiteral(" Artist - Song")), QString()) << "stopped: no song";

  // The artist split off at the first " - " is not repeated in the title.
  const QVariantMap song = mpris::Metadata(QStringLiteral("Artist - Song - Live"), 3);
  EXPECT_EQ(song.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Song - Live"));
  EXPECT_EQ(song.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Artist")});
  const QVariantMap noArtist = mpris::Metadata(QStringLiteral("Just a jingle"), 4);
  EXPECT_FALSE(noArtist.contains(QStringLiteral("xesam:artist")));
  EXPECT_EQ(noArtist.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Just a jingle"));
  // A separator with nothing on one side does not split. " - Intro" would leave an empty artist
  // and "Outro - " an empty title, so the whole text stays the title.
  for (const char* whole : {" - Intro", "Outro - "}) {
    const QVariantMap odd = mpris::Metadata(QString::fromLatin1(whole), 6);
    EXPECT_EQ(odd.value(QStringLiteral("xesam:title")).toString(), QString::fromLatin1(whole)) << whole;
    EXPECT_FALSE(odd.contains(QStringLiteral("xesam:artist"))) << whole;
  }
  // These maps were made with 3 and 4 as the second argument. Their track ids must differ, since
  // clients use the id to tell one track from the next.
  EXPECT_NE(song.value(QStringLiteral("mpris:trackid")), noArtist.value(QStringLiteral("mpris:trackid")));
  EXPECT_FALSE(mpris::Metadata(QString(), 5).contains(QStringLiteral("xesam:title")));
}

icecastfixture::IcecastServer& Ice() { return testsupport::SharedIcecast::Server(); }

// gdbus as a separate process, so the window's event loop serves the call
// while the test waits.
QString Gdbus(const QStringList& args) {
  QProcess gdbus;
  gdbus.start(QStringLiteral("gdbus"), args);
  // The wait has to pump events: the window answering the call lives in this same thread, so a
  // plain blocking wait would keep gdbus without a reply until the limit.
  if (!PumpUntil([&] { return gdbus.state() == QProcess::NotRunning; }, 10s)) {
    gdbus.kill();
    gdbus.waitForFinished();
    return QStringLiteral("<gdbus did not finish>");
  }
  // gdbus prints a failed call on standard error. Joining both outputs lets a caller find the word
  // "Error" in the result and puts the reason into the failure messages.
  return QString::fromUtf8(gdbus.readAllStandardOutput() + gdbus.readAllStandardError());
}

// The order matters: SetUp takes just the first three entries for "gdbus monitor", leaving the
// object path out, while Call uses the whole list.
QStringList Target() {
  return {QStringLiteral("--session"), QStringLiteral("--dest"), QString::fromLatin1(mpris::kServiceName),
          QStringLiteral("--object-path"), QString::fromLatin1(mpris::kObjectPath)};
}

// The arguments are in gdbus's own text form for values, so a property to be set is written as a
// variant, such as "<0.25>".
QString Call(const QString& method, const QStringList& args = {}) {
  return Gdbus(QStringList{QStringLiteral("call")} + Target() + QStringList{QStringLiteral("--method"), method} +
               args);
}

// The result is the reply as gdbus prints it, with brackets and quotes around the value, so
// callers search it for a piece such as "'Playing'" instead of comparing it whole.
QString Get(const QString& property) {
  return Call(QStringLiteral("org.freedesktop.DBus.Properties.Get"),
              {QStringLiteral("org.mpris.MediaPlayer2.Player"), property});
}

class MprisBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    formtest::ClearFolders();
    InstallDialogs(&dialogs);
    form = std::make_unique<TForm1>(RealEngine());
    form->FormCreate();
    ASSERT_TRUE(dialogs.asked.empty());
    service = new MprisService(*form, form.get());
    ASSERT_TRUE(service->Register(QDBusConnection::sessionBus()))
        << "no session bus: run this test under dbus-run-session";
    // Every signal the service sends, as gdbus prints it.
    monitor.start(QStringLiteral("gdbus"), QStringList{QStringLiteral("monitor")} + Target().mid(0, 3));
    ASSERT_TRUE(monitor.waitForStarted());
    PumpFor(300ms);  // the monitor subscribes
  }
  // The window goes before the wait, which covers an opener still running after Stop. The scripted
  // dialogs are uninstalled last, because they are a member of this fixture and must not stay
  // installed after it.
  void TearDown() override {
    monitor.kill();
    monitor.waitForFinished();
    form.reset();
    EXPECT_TRUE(StreamOpener::WaitForWorkers(std::chrono::seconds(10)));
    InstallDialogs(nullptr);
  }
  // Reading empties the process's buffer, so each piece is added to what came before. A text found
  // once is therefore found in every later call too; wait only for texts that no earlier step can
  // have produced.
  QString Signals() {
    seen += QString::fromUtf8(monitor.readAllStandardOutput());
    return seen;
  }

  ScriptedDialogs dialogs;
  std::unique_ptr<TForm1> form;
  MprisService* service = nullptr;  // owned by the window
  QProcess monitor;
  QString seen;
};

// The steps build on each other: each one starts from the playing state, volume and signals that
// the previous one left.
TEST_F(MprisBusTest, PlayTitleChangeStopAndVolumeOverTheBus) {
  TForm1& f = *form;
  f.Session().UrlToPlay = Ice().Url("mp3");
  EXPECT_TRUE(Call(QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                   {QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity")})
                  .contains(QStringLiteral("'Sorvela Radio Player'")));
  EXPECT_TRUE(Get(QStringLiteral("PlaybackStatus")).contains(QStringLiteral("'Stopped'")));

  Call(QStringLiteral("org.mpris.MediaPlayer2.Player.Play"));
  // Playing() is already true when the call returns, long before the stream delivers a title,
  // which is why the title is waited for separately.
  EXPECT_TRUE(f.Session().Playing());
  ASSERT_TRUE(PumpUntil([&] { return f.InfoText() == QStringLiteral(" Some Artist - First Song"); }, 30s));
  EXPECT_TRUE(Get(QStringLiteral("PlaybackStatus")).contains(QStringLiteral("'Playing'")));
  const QString metadata = Get(QStringLiteral("Metadata"));
  EXPECT_TRUE(metadata.contains(QStringLiteral("'xesam:title': <'First Song'>"))) << metadata.toStdString();
  EXPECT_TRUE(metadata.contains(QStringLiteral("'xesam:artist': <['Some Artist']>"))) << metadata.toStdString();

  // The new title travels from the server through the stream to the window and only then to the
  // bus, hence the long limit.
  ASSERT_TRUE(Ice().SetTitle("mp3", "Other Artist - Second Song"));
  EXPECT_TRUE(PumpUntil([&] { return Signals().contains(QStringLiteral("'Second Song'")); }, 30s))
      << "the title change was not signalled: " << seen.toStdString();
  EXPECT_TRUE(Signals().contains(QStringLiteral("PropertiesChanged")));

  // Play while playing has no effect: the same stream plays on, no beep.
  const uint32_t playing = f.StreamHandle();
  Call(QStringLiteral("org.mpris.MediaPlayer2.Player.Play"));
  PumpFor(300ms);
  // A restart would show as another stream handle or as an opener thread still at work.
  EXPECT_EQ(f.StreamHandle(), playing);
  EXPECT_EQ(f.OpenerThread(), 0u);
  EXPECT_EQ(f.Beeps(), 0);
  EXPECT_EQ(f.InfoText(), QStringLiteral(" Other Artist - Second Song"));

  // Volume, bus to window: the track bar, its label and the stored volume follow.
  Call(QStringLiteral("org.freedesktop.DBus.Properties.Set"),
       {QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Volume"), QStringLiteral("<0.25>")});
  // A volume of 0.25 is position (1 - 0.25) * 10000 = 7500. The -1 passed to ReadInteger below
  // makes a value that was not stored fail.
  EXPECT_EQ(FindControl<QSlider>(f, "sTrackBar1")->value(), 7500);
  EXPECT_EQ(FindControl<ClickableLabel>(f, "sPanel2")->text(), QStringLiteral("25%"));
  EXPECT_EQ(f.Store()->ReadInteger("Sorvela Radio Player 3", "volume", -1), 7500);
  // Window to bus.
  FindControl<QSlider>(f, "sTrackBar1")->setValue(1000);
  // Position 1000 is volume 0.9. The closing bracket is left out of the pattern because gdbus may
  // print more digits of the double.
  EXPECT_TRUE(Get(QStringLiteral("Volume")).contains(QStringLiteral("0.9"))) << Get(QStringLiteral("Volume")).toStdString();
  EXPECT_TRUE(PumpUntil([&] { return Signals().contains(QStringLiteral("'Volume': <0.9")); }, 5s)) << seen.toStdString();

  // A radio cannot pause: Pause stops, and says it can, so a panel's
  // play/pause key is not greyed.
  EXPECT_TRUE(Get(QStringLiteral("CanPause")).contains(QStringLiteral("true")));
  Call(QStringLiteral("org.mpris.MediaPlayer2.Player.Pause"));
  EXPECT_FALSE(f.Session().Playing());
  EXPECT_EQ(f.InfoText(), QString::fromUtf16(kIdleBanner));
  EXPECT_TRUE(Get(QStringLiteral("PlaybackStatus")).contains(QStringLiteral("'Stopped'")));
  EXPECT_FALSE(Get(QStringLiteral("Metadata")).contains(QStringLiteral("xesam:title")));
  EXPECT_TRUE(PumpUntil([&] { return Signals().contains(QStringLiteral("'PlaybackStatus': <'Stopped'>")); }, 5s));
  Call(QStringLiteral("org.mpris.MediaPlayer2.Player.Pause"));
  EXPECT_FALSE(f.Session().Playing()) << "Pause while stopped stays stopped";
  // PlayPause plays, then stops.
  Call(QStringLiteral("org.mpris.MediaPlayer2.Player.PlayPause"));
  EXPECT_TRUE(f.Session().Playing());
  // No title is awaited here, so the stream may still be opening. PlayPause has to stop in that
  // state as well.
  Call(QStringLiteral("org.mpris.MediaPlayer2.Player.PlayPause"));
  EXPECT_FALSE(f.Session().Playing());
}

TEST_F(MprisBusTest, QuitEndsTheLoopAfterAnsweringAndRaiseShowsTheWindow) {
  // Hidden first, so that being visible afterwards can only come from Raise.
  form->hide();
  EXPECT_FALSE(Call(QStringLiteral("org.mpris.MediaPlayer2.Raise")).contains(QStringLiteral("Error")));
  EXPECT_TRUE(form->isVisible());

  // The call is answered from inside the loop that Quit then ends.
  QProcess quit;
  quit.start(QStringLiteral("gdbus"), QStringList{QStringLiteral("call")} + Target() +
                                          QStringList{QStringLiteral("--method"),
                                                      QStringLiteral("org.mpris.MediaPlayer2.Quit")});
  ASSERT_TRUE(quit.waitForStarted());
  // The condition is false throughout, so it never ends the loop: that is left to Quit or the 10 s
  // limit, and the status tells which.
  const int status = testsupport::RunAppLoopUntil([] { return false; }, 10s);
  quit.waitForFinished(5000);
  EXPECT_EQ(quit.exitCode(), 0) << "the caller got no answer: " << quit.readAllStandardError().toStdString();
  EXPECT_EQ(status, 0) << "Quit should end the program as Exit does";
}

}  // namespace

int main(int argc, char** argv) {
  formtest::UsePrivateFolders();
  SorvelaApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // The title holds " - " so that the bus test sees both an artist and a title.
  testsupport::SharedIcecast::Register(
      {{"mp3", icecastfixture::Codec::Mp3, 440, "Bus FM", "Some Artist - First Song"}});
  return RUN_ALL_TESTS();
}
