// A station that drops comes back by itself: the test station closing or
// stalling the stream, and a real Icecast stopped and started again on the
// same port. The back-off schedule is shortened, so no test waits for the
// real one.
#include <QTimer>

#include "form1.h"
#include "form_test_support.h"
#include "mp3_tone.h"
#include "icecast_server.h"
#include "test_station.h"
#include "tray_icon.h"

using namespace std::chrono_literals;

namespace {

using formtest::PumpFor;
using formtest::PumpUntil;

const QString kConnecting = QString::fromUtf16(kConnectingText);

TEST(ReconnectPolicyTest, BacksOffThenRepeatsTheLastDelay) {
  ReconnectPolicy policy;
  std::vector<int> delays;
  for (int i = 0; i < 8; ++i) delays.push_back(policy.NextDelayMs());
  EXPECT_EQ(delays, (std::vector<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
  policy.Reset();
  EXPECT_EQ(policy.NextDelayMs(), 1000);

  // A station gone for good: attempts in the first minute, and in each after.
  ReconnectPolicy gone;
  int elapsed = 0, firstMinute = 0;
  while ((elapsed += gone.NextDelayMs()) <= 60000) ++firstMinute;
  EXPECT_LE(firstMinute, 6);
  EXPECT_EQ(ReconnectPolicy(std::vector<int>{}).NextDelayMs(), 30000) << "an empty schedule still waits";
}

// Made once per binary: each dropping station plays it.
std::string Mp3Tone() {
  static const std::string bytes = testsupport::Mp3Tone(20);
  return bytes;
}

teststation::StationScript Dropping(int64_t closeAfter, int64_t stallAfter) {
  teststation::StationScript s;
  s.headers = {"content-type:audio/mpeg", "icy-name:Drop FM", "icy-metaint:8192"};
  s.metaint = 8192;
  s.titles = {{0, "StreamTitle='Drop Song';"}};
  s.body = Mp3Tone();
  s.bytesPerSecond = 16000;
  s.closeAfter = closeAfter;
  s.stallAfter = stallAfter;
  return s;
}

class ReconnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Mp3Tone().empty()) << "ffmpeg made no tone";
    formtest::ClearFolders();
    InstallDialogs(&dialogs);
    form = std::make_unique<TForm1>(RealEngine());
    form->FormCreate();
    ASSERT_TRUE(dialogs.asked.empty()) << "the engine did not start";
    form->Engine().SetConfig(ENGINE_CONFIG_NET_BUFFER, 1000);
    form->SetReconnectPolicy(ReconnectPolicy({100, 200, 400}));
    QObject::connect(FindControl<InfoLabel>(*form, "InfoPanel"), &InfoLabel::infoTextChanged,
                     [this](const QString& text) { shown.push_back(text); });
    station.Route("/drop", Dropping(40000, -1));
    station.Route("/stall", Dropping(-1, 30000));
    ASSERT_NE(station.Start(), 0);
  }
  void TearDown() override {
    form.reset();
    EXPECT_TRUE(StreamOpener::WaitForWorkers(std::chrono::seconds(10)));
    station.Stop();
    InstallDialogs(nullptr);
  }
  // The balloons' texts, split at each balloon of `song`: what came before
  // it (the last part ends without the song).
  std::vector<std::vector<QString>> BalloonsBefore(const QString& song) const {
    std::vector<std::vector<QString>> parts(1);
    for (const TrayIcon::Balloon& balloon : FindControl<TrayIcon>(*form, "JvTrayIcon1")->Balloons()) {
      if (balloon.text == song)
        parts.emplace_back();
      else
        parts.back().push_back(balloon.text);
    }
    return parts;
  }

  // How often `text` was shown after the first time the song played.
  int SongsAfterAReconnect() const {
    int songs = 0;
    bool dropped = false;
    for (const QString& text : shown) {
      if (text == kConnecting && songs > 0) dropped = true;
      if (text == QStringLiteral(" Drop Song") && (songs == 0 || dropped)) {
        ++songs;
        dropped = false;
      }
    }
    return songs;
  }

  ScriptedDialogs dialogs;
  std::unique_ptr<TForm1> form;
  teststation::TestStation station;
  std::vector<QString> shown;
};

TEST_F(ReconnectTest, AClosedStreamIsOpenedAgainWithItsTitleAndStopEndsTheRetries) {
  TForm1& f = *form;
  f.Session().UrlToPlay = station.Url("/drop");
  f.sbitbtn3Click();
  // Each connection plays about 2.5 s, then the station closes it.
  ASSERT_TRUE(PumpUntil([&] { return SongsAfterAReconnect() >= 3; }, 40000ms))
      << "connections " << station.Connections() << ", last text " << f.InfoText().toStdString();
  EXPECT_TRUE(f.Session().Playing());
  EXPECT_EQ(f.Session().IcyName, "Drop FM");
  EXPECT_EQ(f.Beeps(), 0);
  EXPECT_GE(std::count(shown.begin(), shown.end(), QString::fromUtf16(kOpeningMediaText)), 3)
      << "every attempt goes through Play";
  // The first Play shows each of its reports; a reconnect one
  // "connecting..." and then the title again.
  const auto parts = BalloonsBefore(QStringLiteral(" Drop Song"));
  ASSERT_GE(parts.size(), 3u);
  EXPECT_EQ(parts[0].front(), kConnecting);
  EXPECT_TRUE(std::any_of(parts[0].begin(), parts[0].end(),
                          [](const QString& text) { return text.startsWith(QStringLiteral("\rbuffering... ")); }))
      << "the first Play shows its buffering";
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    EXPECT_EQ(parts[i], std::vector<QString>{kConnecting}) << "reconnect " << i;
  }

  // Stop while the next attempt waits: nothing more is opened.
  ASSERT_TRUE(PumpUntil([&] { return FindControl<QTimer>(f, "ReconnectTimer")->isActive(); }, 20000ms));
  const int connections = station.Connections();
  f.sBitBtn1Click();
  EXPECT_FALSE(FindControl<QTimer>(f, "ReconnectTimer")->isActive());
  PumpFor(1500ms);
  EXPECT_EQ(station.Connections(), connections);
  EXPECT_EQ(f.InfoText(), QString::fromUtf16(kIdleBanner));
}

// The phase the window keeps in its session over a drop: the drop and its
// reconnect never count as stopped, only Stop does.
TEST_F(ReconnectTest, ThePhaseFollowsTheOpenTheDropAndTheReconnect) {
  TForm1& f = *form;
  std::vector<PlayerPhase> phases;
  QObject::connect(&f, &TForm1::PlayerStateChanged, [&] {
    if (phases.empty() || phases.back() != f.Session().Phase()) phases.push_back(f.Session().Phase());
  });
  f.Session().UrlToPlay = station.Url("/drop");
  f.sbitbtn3Click();
  ASSERT_TRUE(PumpUntil([&] { return SongsAfterAReconnect() >= 2; }, 40000ms)) << f.InfoText().toStdString();
  ASSERT_TRUE(PumpUntil([&] { return f.Session().Phase() == PlayerPhase::Playing; }, 10000ms));
  f.sBitBtn1Click();

  auto names = [&] {
    std::string all;
    for (PlayerPhase p : phases) all += std::string(PhaseName(p)) + ", ";
    return all;
  };
  // In this order, with stalls allowed between them; Play shows its text
  // while still stopped.
  const std::vector<PlayerPhase> expected = {
      PlayerPhase::Stopped, PlayerPhase::Opening,   PlayerPhase::Buffering, PlayerPhase::Playing,
      PlayerPhase::WaitingToReconnect, PlayerPhase::Opening, PlayerPhase::Buffering, PlayerPhase::Playing,
      PlayerPhase::Stopped};
  size_t next = 0;
  for (PlayerPhase p : phases) {
    if (next < expected.size() && p == expected[next]) ++next;
  }
  EXPECT_EQ(next, expected.size()) << names();
  EXPECT_EQ(std::count(phases.begin(), phases.end(), PlayerPhase::Stopped), 2) << names();
  EXPECT_EQ(phases.back(), PlayerPhase::Stopped) << names();
}

TEST_F(ReconnectTest, AStallPastTheTimeOutReconnects) {
  TForm1& f = *form;
  f.Engine().SetConfig(ENGINE_CONFIG_NET_STALL, 500);
  f.Session().UrlToPlay = station.Url("/stall");
  f.sbitbtn3Click();
  ASSERT_TRUE(PumpUntil([&] { return SongsAfterAReconnect() >= 2; }, 40000ms))
      << "connections " << station.Connections() << ", last text " << f.InfoText().toStdString();
  EXPECT_GE(station.Connections(), 2);
}

TEST_F(ReconnectTest, SwitchedOffTheDroppedStationStaysDown) {
  TForm1& f = *form;
  f.Store()->WriteBool(kSettingsSection, TForm1::kReconnectKey, false);
  f.Session().UrlToPlay = station.Url("/drop");
  f.sbitbtn3Click();
  ASSERT_TRUE(PumpUntil([&] { return f.InfoText() == QStringLiteral(" Drop Song"); }, 20000ms));
  ASSERT_TRUE(PumpUntil([&] { return f.Engine().ChannelIsActive(f.StreamHandle()) == ENGINE_ACTIVE_STOPPED; }, 20000ms));
  PumpFor(1500ms);
  EXPECT_EQ(station.Connections(), 1);
  EXPECT_FALSE(FindControl<QTimer>(f, "ReconnectTimer")->isActive());
}

TEST_F(ReconnectTest, IcecastStoppedAndStartedAgainOnTheSamePort) {
  TForm1& f = *form;
  icecastfixture::IcecastServer ice;
  std::string error;
  ASSERT_TRUE(ice.Start(&error)) << error;
  ASSERT_TRUE(ice.AddMount("mp3", icecastfixture::Codec::Mp3, 440, "Ice FM", &error)) << error;
  ASSERT_TRUE(ice.WaitMountLive("mp3", 20000));
  ASSERT_TRUE(ice.SetTitle("mp3", "Before The Drop"));
  const std::string url = ice.Url("mp3");
  const uint16_t port = ice.Port();

  f.Session().UrlToPlay = url;
  f.sbitbtn3Click();
  ASSERT_TRUE(PumpUntil([&] { return f.InfoText() == QStringLiteral(" Before The Drop"); }, 30000ms));

  ice.Stop();
  // Refused while the server is down: attempts fail and are repeated.
  ASSERT_TRUE(PumpUntil([&] { return f.ReconnectAttempts() >= 3; }, 30000ms)) << f.InfoText().toStdString();
  EXPECT_TRUE(f.Session().Playing());
  EXPECT_EQ(f.InfoText(), kConnecting);

  ice.SetPort(port);
  ASSERT_TRUE(ice.Start(&error)) << error;
  ASSERT_TRUE(ice.AddMount("mp3", icecastfixture::Codec::Mp3, 440, "Ice FM", &error)) << error;
  ASSERT_TRUE(ice.WaitMountLive("mp3", 20000));
  ASSERT_TRUE(ice.SetTitle("mp3", "After The Drop"));
  ASSERT_EQ(ice.Url("mp3"), url);
  EXPECT_TRUE(PumpUntil([&] { return f.InfoText() == QStringLiteral(" After The Drop"); }, 30000ms))
      << f.InfoText().toStdString();
  // The worker reports the title before it starts the output, so playing follows a moment later.
  EXPECT_TRUE(PumpUntil(
      [&] { return f.Engine().ChannelIsActive(f.StreamHandle()) == static_cast<uint32_t>(ENGINE_ACTIVE_PLAYING); },
      10000ms));
  // However many attempts failed on the way: one "connecting..." balloon.
  ASSERT_TRUE(PumpUntil(
      [&] { return FindControl<TrayIcon>(f, "JvTrayIcon1")->LastBalloon().text == QStringLiteral(" After The Drop"); },
      5000ms));
  const auto parts = BalloonsBefore(QStringLiteral(" After The Drop"));
  ASSERT_EQ(parts.size(), 2u);
  const auto& sinceDrop = parts[0];
  const auto before = std::find(sinceDrop.begin(), sinceDrop.end(), QStringLiteral(" Before The Drop"));
  ASSERT_NE(before, sinceDrop.end());
  EXPECT_EQ(std::vector<QString>(before + 1, sinceDrop.end()), std::vector<QString>{kConnecting});
  f.sBitBtn1Click();
}

}  // namespace
