// The main window with the real engine against a local Icecast station and
// the test station: the reports a real stream brings, a title changed
// through the admin API, and Stop while the worker connects or buffers.
#include <QTimer>

#include "application.h"
#include "form1.h"
#include "form_test_support.h"
#include "mp3_tone.h"
#include "icecast_server.h"
#include "message_box_probe.h"
#include "shared_icecast.h"
#include "test_station.h"

namespace {

using namespace std::chrono_literals;
using formtest::PumpFor;
using formtest::PumpUntil;

const QString kBanner = QString::fromUtf16(kIdleBanner);

icecastfixture::IcecastServer& Ice() { return testsupport::SharedIcecast::Server(); }
teststation::TestStation* station = nullptr;

// Two seconds of a tone as MP3.
std::string Mp3Tone() { return testsupport::Mp3Tone(2); }

// Station texts that look like markup: a name with a link and an entity, a
// title with bold, a link and a line break (a title ends at the metadata's first
// ";", so it holds no entity).
const char kMarkupName[] = "<a href=\"http://x.invalid/\">Click</a> &lt;FM&gt;";
const char kMarkupTitle[] = "<b>Bold</b> <a href=\"http://x.invalid/\">link</a> <br>";

// The test station: /never accepts connections and never answers; /markup
// plays a tone under the markup texts above.
class SilentStation : public ::testing::Environment {
 public:
  void SetUp() override {
    station = new teststation::TestStation;
    teststation::StationScript silent;
    silent.neverAnswer = true;
    station->Route("/never", silent);
    teststation::StationScript markup;
    markup.headers = {"content-type:audio/mpeg", std::string("icy-name:") + kMarkupName, "icy-br:128",
                      "icy-metaint:4096"};
    markup.metaint = 4096;
    markup.titles = {{0, std::string("StreamTitle='") + kMarkupTitle + "';"}};
    markup.body = Mp3Tone();
    ASSERT_FALSE(markup.body.empty()) << "ffmpeg made no tone";
    station->Route("/markup", markup);
    ASSERT_NE(station->Start(), 0);
  }
  void TearDown() override {
    station->Stop();
    delete station;
  }
};

class IcecastFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    formtest::ClearFolders();
    InstallDialogs(&dialogs);
    form = std::make_unique<TForm1>(RealEngine());
    form->FormCreate();
    ASSERT_TRUE(dialogs.asked.empty()) << "the engine did not start";
    QObject::connect(FindControl<InfoLabel>(*form, "InfoPanel"), &InfoLabel::infoTextChanged,
                     [this](const QString& text) { shown.push_back(text); });
  }
  void TearDown() override {
    form.reset();
    EXPECT_TRUE(StreamOpener::WaitForWorkers(std::chrono::seconds(10)));
    InstallDialogs(nullptr);
  }

  // A buffer of several seconds, so that filling it past 75 % takes a few
  // polls after Icecast's initial burst.
  void UseLongBuffer() { form->Engine().SetConfig(ENGINE_CONFIG_NET_BUFFER, 8000); }

  ScriptedDialogs dialogs;
  std::unique_ptr<TForm1> form;
  std::vector<QString> shown;  // every info text, in order
};

TEST_F(IcecastFormTest, ReportsOfARealStationAndALaterTitleChange) {
  TForm1& f = *form;
  UseLongBuffer();
  f.Session().UrlToPlay = Ice().Url("mp3");
  f.sbitbtn3Click();
  ASSERT_TRUE(PumpUntil([&] { return f.InfoText() == QStringLiteral(" First Title"); }, 30s)) << f.InfoText().toStdString();

  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown[0], QString::fromUtf16(kOpeningMediaText));
  EXPECT_EQ(shown[1], QStringLiteral("\rconnecting..."));
  std::vector<int> percents;
  for (size_t i = 2; i + 1 < shown.size(); ++i) {
    ASSERT_TRUE(shown[i].startsWith(QStringLiteral("\rbuffering... "))) << shown[i].toStdString();
    percents.push_back(shown[i].mid(14).chopped(1).toInt());
  }
  ASSERT_GE(percents.size(), 2u);
  EXPECT_GT(percents.back(), 75);
  for (size_t i = 0; i + 1 < percents.size(); ++i) EXPECT_LE(percents[i], 75);
  EXPECT_LT(percents.front(), percents.back()) << "the buffer should fill while it is polled";
  EXPECT_EQ(f.Session().IcyName, "Icy Test FM");
  EXPECT_EQ(f.Session().BitrateText, "bitrate: 128");
  EXPECT_EQ(f.Session().CurrentTitle, f.InfoText());

  ASSERT_TRUE(Ice().SetTitle("mp3", "Zweiter Titel \xC3\xBC"));
  ASSERT_TRUE(PumpUntil([&] { return f.InfoText() == QString::fromUtf16(u" Zweiter Titel \u00fc"); }, 30s))
      << f.InfoText().toStdString();
  EXPECT_EQ(f.Session().CurrentTitle, f.InfoText());
  EXPECT_EQ(f.Engine().ChannelIsActive(f.StreamHandle()), static_cast<uint32_t>(ENGINE_ACTIVE_PLAYING));

  f.sBitBtn1Click();
  EXPECT_EQ(f.InfoText(), kBanner);
  EXPECT_EQ(f.Engine().ChannelIsActive(f.StreamHandle()), static_cast<uint32_t>(ENGINE_ACTIVE_STOPPED));
  PumpFor(300ms);
  EXPECT_EQ(f.InfoText(), kBanner) << "a title came after Stop";
}

TEST_F(IcecastFormTest, StopWhileConnectingThenAnotherStationPlaysAtOnce) {
  TForm1& f = *form;
  f.Session().UrlToPlay = station->Url("/never");
  f.sbitbtn3Click();
  ASSERT_TRUE(PumpUntil([&] { return f.InfoText() == QStringLiteral("\rconnecting..."); }));
  PumpFor(100ms);  // well inside the open, which never gets an answer
  f.sBitBtn1Click();
  // The cancelled open returns without waiting for its time-out.
  EXPECT_TRUE(StreamOpener::WaitForWorkers(std::chrono::seconds(5)));
  EXPECT_EQ(f.InfoText(), kBanner);

  f.Session().UrlToPlay = Ice().Url("mp3");
  f.sbitbtn3Click();
  EXPECT_EQ(f.Beeps(), 0);
  ASSERT_TRUE(PumpUntil([&] { return f.InfoText().startsWith(u' '); }, 30s)) << f.InfoText().toStdString();
  EXPECT_EQ(f.Session().IcyName, "Icy Test FM");
  f.sBitBtn1Click();
}

TEST_F(IcecastFormTest, StopWhileBufferingFreesTheStreamAndNothingFollows) {
  TForm1& f = *form;
  UseLongBuffer();
  f.Session().UrlToPlay = Ice().Url("mp3");
  f.sbitbtn3Click();
  ASSERT_TRUE(PumpUntil([&] { return f.InfoText().startsWith(QStringLiteral("\rbuffering... ")); }, 30s));
  f.sBitBtn1Click();
  EXPECT_TRUE(StreamOpener::WaitForWorkers(std::chrono::seconds(5)));
  PumpFor(300ms);
  EXPECT_EQ(f.InfoText(), kBanner);
  EXPECT_TRUE(f.Session().IcyName.empty()) << "the worker went on to the headers after Stop";
  EXPECT_EQ(f.Engine().ChannelIsActive(f.StreamHandle()), static_cast<uint32_t>(ENGINE_ACTIVE_STOPPED));
}

// What a station sends is shown as it is: the info text and the station
// information box (the real one) never turn it into markup or links.
TEST_F(IcecastFormTest, StationTextsThatLookLikeMarkupShowAsPlainText) {
  TForm1& f = *form;
  f.Session().UrlToPlay = station->Url("/markup");
  f.sbitbtn3Click();
  const QString title = QStringLiteral(" ") + QString::fromUtf8(kMarkupTitle);
  ASSERT_TRUE(PumpUntil([&] { return f.InfoText() == title; }, 30s)) << f.InfoText().toStdString();
  EXPECT_EQ(FindControl<InfoLabel>(f, "InfoPanel")->textFormat(), Qt::PlainText);
  EXPECT_EQ(FindControl<InfoLabel>(f, "InfoPanel")->text(), title);

  InstallDialogs(nullptr);
  const auto box = formtest::AnswerNextBox(QMessageBox::Ok);
  f.InfoPanelClick();
  InstallDialogs(&dialogs);
  ASSERT_TRUE(box->seen);
  EXPECT_EQ(box->text, QString::fromUtf8(kMarkupName) + QStringLiteral("\nbitrate: 128"));
  EXPECT_EQ(box->format, Qt::PlainText);
  EXPECT_TRUE(box->labelPlain);
  f.sBitBtn1Click();
}

}  // namespace

int main(int argc, char** argv) {
  formtest::UsePrivateFolders();
  SorvelaApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  testsupport::SharedIcecast::Register(
      {{"mp3", icecastfixture::Codec::Mp3, 440, "Icy Test FM", "First Title"}});
  ::testing::AddGlobalTestEnvironment(new SilentStation);
  return RUN_ALL_TESTS();
}
