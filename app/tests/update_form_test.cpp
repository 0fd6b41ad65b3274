// The update check, the installer download and the About dialog on the main
// window (offscreen, scripted engine and dialogs), against a local HTTPS
// station whose certificate and signing key are made at run time.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <QUrl>

#include "fake_engine.h"
#include "form1.h"
#include "form4.h"
#include "form_test_support.h"
#include "http_get.h"
#include "https_station.h"
#include "test_signing.h"
#include "update_settings.h"

namespace {

using namespace std::chrono_literals;
using fake::FakeEngine;
using formtest::PumpFor;
using formtest::PumpUntil;
using testsupport::RunAppLoopUntil;
using teststation::StationScript;
using testsupport::HttpsStation;

const QString kBanner = QString::fromUtf16(kIdleBanner);
// The signature is served under the same path with ".sig" added.
const char* const kInstallerPath = "/download/sorvela/install.exe";

// Notes whether the main window was on screen when a box was asked.
class WatchingDialogs : public ScriptedDialogs {
 public:
  bool AskYesCancel(const QString& caption, const QString& text, Icon icon) override {
    // Noted before the scripted answer is given, so it is the state at the moment of asking. Qt
    // calls a minimized window visible, hence the second test; without a window the entry is
    // false.
    windowShownAtAsk.push_back(window && window->isVisible() && !window->isMinimized());
    return ScriptedDialogs::AskYesCancel(caption, text, icon);
  }
  void Message(const QString& caption, const QString& text, Icon icon) override {
    windowShownAtAsk.push_back(window && window->isVisible() && !window->isMinimized());
    ScriptedDialogs::Message(caption, text, icon);
  }
  QWidget* window = nullptr;
  // One entry for each box of the two kinds overridden here. It is not tied to `asked`, so a test
  // that starts over has to clear both.
  std::vector<bool> windowShownAtAsk;
};

class UpdateFormTest : public ::testing::Test {
 protected:
  // Order matters here: the folders are emptied before the settings are written, the settings and
  // dialogs are in place before the form is built, and the About dialog comes last because it
  // refers to the form.
  void SetUp() override {
    formtest::ClearFolders();
    FakeEngine::Get().Reset();
    InstallDialogs(&dialogs);
    // The probe leaves it in its working folder, the application folder.
    marker = AppFile("installer-ran");
    // Some tests call Configure again while the form is alive and expect the new values to count,
    // so server and key must be looked up at each check or download and not be kept from start-up.
    Configure(https.Host(), release.PublicHex());
    form = std::make_unique<TForm1>(api);
    form->FormCreate();
    // The server's certificate is made for this run and no system store knows it, so both
    // downloads are told which authority to accept. Without this each request would fail at the
    // handshake.
    form->VersionCheck()->CAFile = https.caFile;
    form->InstallerDownload()->CAFile = https.caFile;
    // Collects the addresses in place of opening them, so no browser or mail program starts during
    // the tests.
    form->SetOpenUrlHook([this](const QUrl& url) { opened.push_back(url.toString()); });
    dialogs.window = form.get();
    about = std::make_unique<TForm4>(*form);
    form->SetAboutDialog(about.get());
  }
  // The About dialog holds a reference to the form and goes first. Opening threads can outlast the
  // form, so they are waited for before the next test resets the engine they use. The dialogs are
  // taken out last, because the fixture is about to destroy them.
  void TearDown() override {
    about.reset();
    form.reset();
    EXPECT_TRUE(StreamOpener::WaitForWorkers(std::chrono::seconds(10)));
    InstallDialogs(nullptr);
  }

  // The store is local and gone when this returns, so the form finds the finished settings when it
  // opens its own.
  static void Configure(const std::string& server, const std::string& key) {
    Settings store(kSettingsStore);
    store.WriteString(kSettingsSection, update::kServerKey, server);
    store.WriteString(kSettingsSection, update::kPublicKeyKey, key);
  }

  // A small program as the installer (the installer probe, padded to
  // `size`): run, it leaves a marker file in its working folder.
  static std::string Installer(std::size_t size) {
    QFile probe(QStringLiteral(SORVELA_INSTALLER_PROBE));
    if (!probe.open(QIODevice::ReadOnly)) {
      // A function with a return value cannot use ASSERT, so the failure is recorded and filler of
      // the right size lets the test go on.
      ADD_FAILURE() << "no installer probe";
      return std::string(size, '#');
    }
    std::string program = probe.readAll().toStdString();
    EXPECT_LE(program.size(), size);
    // Padding after the program's end does not keep it from running and brings the download to a
    // size the tests can count on. The max keeps resize from cutting the program should the probe
    // be larger than asked for.
    program.resize(std::max(size, program.size()), '#');
    return program;
  }
  void Publish(const StationScript& body, const std::string& signature) {
    https.station.Route(kInstallerPath, body);
    https.station.Route(std::string(kInstallerPath) + ".sig", HttpsStation::Answer(signature));
  }

  int InstallerRequests() const {
    int n = 0;
    // Counts requests for the installer itself. The space after the path matters: without it, the
    // request for the ".sig" file would match as well.
    for (const std::string& head : https.station.Requests())
      if (head.rfind(std::string("GET ") + kInstallerPath + " ", 0) == 0) ++n;
    return n;
  }

  bool Asked(const QString& text) const {
    for (const auto& q : dialogs.asked)
      if (q.text == text) return true;
    return false;
  }

  QString AppFile(const char* name) const { return QDir(formtest::AppFolder()).filePath(QLatin1String(name)); }

  HttpsStation https;
  testsupport::KeyPair release;
  QString marker;
  EngineApi api = FakeEngine::Api();
  WatchingDialogs dialogs;
  // Declared after the engine table and the dialogs it uses, and before the About dialog that
  // refers to it, so that destruction in reverse order would also be right.
  std::unique_ptr<TForm1> form;
  std::unique_ptr<TForm4> about;
  std::vector<QString> opened;
};

// The boxes are compared as whole texts, so this must agree with the program's wording character
// by character, line ends included.
QString UpdateBoxText(const QString& available) {
  return QStringLiteral("Update was found !\r\n\r\nCurrent version: v3.15\r\nAvailable version: ") + available +
         QStringLiteral("\r\n\r\nUpdate now ?\r\n\"Yes\" will open web browser with downlaod section for the software.");
}

// ---------------------------------------------------------------- version check

TEST_F(UpdateFormTest, VersionAnswersAreComparedByteForByte) {
  // Any answer that differs from the running version counts as an update: "v3.14" is offered to a
  // v3.15 program, and so is "v3.15" with a line end after it. The answer is tested for equality,
  // not for being newer, and it is shown in the box unchanged.
  struct Case {
    const char* name;
    std::string body;
    std::string status;
    const char* shown;  // the available version in the box; null: no box
    bool error;
  } cases[] = {
      {"same version", "v3.15", "HTTP/1.0 200 OK", nullptr, false},
      {"newer", "v3.16", "HTTP/1.0 200 OK", "v3.16", false},
      {"older", "v3.14", "HTTP/1.0 200 OK", "v3.14", false},
      {"other case", "V3.15", "HTTP/1.0 200 OK", "V3.15", false},
      {"line end after it", "v3.15\r\n", "HTTP/1.0 200 OK", "v3.15\r\n", false},
      {"empty answer", "", "HTTP/1.0 200 OK", nullptr, true},
      {"404 page", "v3.16", "HTTP/1.0 404 Not Found", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.asked.clear();
    https.station.Route("/info/ver.php", HttpsStation::Answer(c.body, true, c.status));
    form->StartVersionCheck();
    ASSERT_TRUE(PumpUntil([&] { return !form->VersionCheck()->Running(); }));
    // Gives a late box time to appear. Without it, the case that expects no box and the checks for
    // exactly one could pass too early.
    PumpFor(50ms);
    if (c.shown) {
      ASSERT_EQ(dialogs.asked.size(), 1u);
      EXPECT_EQ(dialogs.asked[0].kind, ScriptedDialogs::Kind::YesCancel);
      EXPECT_EQ(dialogs.asked[0].icon, Dialogs::Icon::Information);
      EXPECT_EQ(dialogs.asked[0].text, UpdateBoxText(QString::fromLatin1(c.shown)));
    } else if (c.error) {
      ASSERT_EQ(dialogs.asked.size(), 1u);
      EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("Error downloading update info"));
      EXPECT_EQ(dialogs.asked[0].icon, Dialogs::Icon::Error);
    } else {
      EXPECT_TRUE(dialogs.asked.empty());
    }
  }
  // Cancel (the scripted default) opened nothing.
  EXPECT_TRUE(opened.empty());
  const auto requests = https.station.Requests();
  ASSERT_FALSE(requests.empty());
  // The answer was routed by path alone, so the query the program adds is checked here, together
  // with the HTTP version.
  EXPECT_EQ(requests[0].rfind("GET /info/ver.php?id=7 HTTP/1.0\r\n", 0), 0u) << requests[0];
}

TEST_F(UpdateFormTest, YesOpensTheDownloadPage) {
  https.station.Route("/info/ver.php", HttpsStation::Answer("v3.16"));
  dialogs.AnswerYesNo(true);
  form->StartVersionCheck();
  ASSERT_TRUE(PumpUntil([&] { return !dialogs.asked.empty(); }));
  // The page is on the same configured server that was asked for the version.
  EXPECT_EQ(opened, std::vector<QString>{QString::fromStdString("https://" + https.Host() + "/system3/downloads/")});
}

TEST_F(UpdateFormTest, UnreachableServerShowsTheErrorBox) {
  // Port 1 on this machine normally has no listener, so the connection is refused at once and no
  // long timeout is needed.
  Configure("127.0.0.1:1", release.PublicHex());
  form->StartVersionCheck();
  ASSERT_TRUE(PumpUntil([&] { return !dialogs.asked.empty(); }));
  PumpFor(50ms);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("Error downloading update info"));
}

// The deferred start-up checks last, after hiding to the tray: an update
// brings the window back before its box, a failure leaves it hidden.
TEST_F(UpdateFormTest, StartMinimizedComesBackOnlyForAnUpdate) {
  // Both rounds use the same form. The first leaves it on screen and the second hides it again, so
  // the window has to go away each time, not just at the first start.
  for (bool update : {true, false}) {
    SCOPED_TRACE(update ? "update answer" : "failed request");
    dialogs.asked.clear();
    dialogs.windowShownAtAsk.clear();
    // An empty answer counts as a failed request, as in the version cases above.
    https.station.Route("/info/ver.php", update ? HttpsStation::Answer("v3.16") : HttpsStation::Answer(""));
    form->show();
    FindControl<QCheckBox>(*form, "sCheckBox3")->setChecked(true);
    // Called directly instead of waiting for the timer. The handler also has to stop the timer, or
    // the start-up work would be repeated.
    form->UpdateTimerTimer();
    EXPECT_FALSE(form->isVisible() && !form->isMinimized());
    EXPECT_FALSE(FindControl<QTimer>(*form, "UpdateTimer")->isActive());
    ASSERT_TRUE(PumpUntil([&] { return !dialogs.asked.empty(); }));
    // Comparing the whole vector checks two things: that exactly one box came, and whether the
    // window was back before it opened.
    EXPECT_EQ(dialogs.windowShownAtAsk, std::vector<bool>{update});
    EXPECT_EQ(form->isVisible() && !form->isMinimized(), update);
  }
}

TEST_F(UpdateFormTest, NoUpdateServerMeansNoRequestAndNoDownload) {
  // The empty setting below means "no server" just in a build that names none of its own.
  if (!update::DefaultServer().empty()) GTEST_SKIP() << "this build has an update server";
  Configure("", release.PublicHex());
  form->StartVersionCheck();
  form->StartInstallerDownload();
  EXPECT_FALSE(form->VersionCheck()->Running());
  EXPECT_FALSE(form->InstallerDownload()->Running());
  PumpFor(200ms);
  // Not even a connection is allowed; a request that failed later would still be wrong.
  EXPECT_EQ(https.station.Connections(), 0);
  EXPECT_TRUE(dialogs.asked.empty());
}

// ---------------------------------------------------------------- download

struct BarReport {
  // What the window showed right after one progress report was handled. The total is 0 when the
  // server announced no length.
  int64_t total, readed;
  int value, maximum;
  bool infoHidden, displayShown;
  QRect display;
};

TEST_F(UpdateFormTest, VerifiedInstallerRunsAndTheProgramEnds) {
  const std::string installer = Installer(1000000);
  for (bool announce : {true, false}) {
    SCOPED_TRACE(announce ? "with Content-Length" : "without Content-Length");
    // The first round leaves a marker behind, which would make the second one pass without its
    // installer having run.
    QFile::remove(marker);
    StationScript body = HttpsStation::Answer(installer, announce);
    // Sent in pieces of 50000 bytes, so that a body of 1000000 arrives in several steps and the
    // display can be watched in between.
    body.writeSizes = {50000};
    Publish(body, release.Sign(installer));
    std::vector<BarReport> reports;
    auto handler = form->InstallerDownload()->OnProgress;
    form->InstallerDownload()->OnProgress = [&](THTTPGet* sender, int64_t total, int64_t readed) {
      // The form's own handler runs first, so the values recorded next are those the user sees
      // after this report, not before it.
      handler(sender, total, readed);
      reports.push_back({total, readed, FindControl<QProgressBar>(*form, "sProgressBar1")->value(),
                         FindControl<QProgressBar>(*form, "sProgressBar1")->maximum(),
                         FindControl<InfoLabel>(*form, "InfoPanel")->isHidden(),
                         FindControl<QFrame>(*form, "sPanel8")->isVisibleTo(form.get()),
                         FindControl<QFrame>(*form, "sPanel8")->geometry()});
    };
    form->StartInstallerDownload();
    // The condition is never met, so the loop can end with 0 only if the program quits by itself;
    // a timeout gives another value.
    EXPECT_EQ(RunAppLoopUntil([] { return false; }, 20s), 0) << "the program did not end as Exit does";
    // The wrapper refers to variables of this round, so the form's handler is put back before they
    // go away.
    form->InstallerDownload()->OnProgress = handler;

    ASSERT_GE(reports.size(), 2u);
    for (const BarReport& r : reports) {
      EXPECT_EQ(r.total, announce ? 1000000 : 0);
      // Minimum and maximum both 0 make Qt show a busy bar, which suits a download of unknown
      // length. The value says nothing then and is compared just for the announced case.
      EXPECT_EQ(r.maximum, announce ? 1000000 : 0);
      if (announce) {
        EXPECT_EQ(r.value, r.readed);
      }
      EXPECT_TRUE(r.infoHidden);
      EXPECT_TRUE(r.displayShown);
      // The display takes the whole info area once the info text is hidden.
      EXPECT_EQ(r.display, FindControl<ClickableFrame>(*form, "sPanel4")->contentsRect());
    }
    EXPECT_EQ(reports.back().readed, 1000000);
    // The installer is a process of its own and may leave its marker some time after this
    // program's loop has ended.
    EXPECT_TRUE(PumpUntil([&] { return QFile::exists(marker); }, 10000ms)) << "the installer never ran";
    EXPECT_TRUE(QFile::permissions(AppFile("install.exe")) & QFileDevice::ExeUser);
  }
  EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(UpdateFormTest, UnverifiedInstallerIsDeletedAndNeverRuns) {
  const std::string installer = Installer(200000);
  StationScript truncated = HttpsStation::Answer(installer);
  // The connection closes after half of the 200000 announced bytes.
  truncated.closeAfter = 100000;
  // Each case breaks one thing and leaves the rest in order: a signature by another key, no
  // signature, a body cut short under a valid signature, and a valid signature with no key to
  // check it against. All must end in the same error box.
  struct Case {
    const char* name;
    StationScript body;
    std::string signature;
    bool published;
    std::string key;
  } cases[] = {
      {"wrong signature", HttpsStation::Answer(installer), testsupport::KeyPair().Sign(installer), true,
       release.PublicHex()},
      {"missing signature", HttpsStation::Answer(installer), "", false, release.PublicHex()},
      {"truncated body", truncated, release.Sign(installer), true, release.PublicHex()},
      {"no key configured", HttpsStation::Answer(installer), release.Sign(installer), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.asked.clear();
    Configure(https.Host(), c.key);
    https.station.Route(kInstallerPath, c.body);
    // The route is set in both branches, because the signature of the case before would otherwise
    // still be served.
    if (c.published)
      https.station.Route(std::string(kInstallerPath) + ".sig", HttpsStation::Answer(c.signature));
    else
      https.station.Route(std::string(kInstallerPath) + ".sig", HttpsStation::Answer("", true, "HTTP/1.0 404 Not Found"));
    form->StartInstallerDownload();
    // The result tells a loop that met its condition from one that ended because the program quit,
    // which is what starting the installer would lead to.
    EXPECT_EQ(RunAppLoopUntil([&] { return !dialogs.asked.empty(); }, 20s), testsupport::kLoopDone) << "the program ended";
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("Error downloading update"));
    EXPECT_EQ(dialogs.asked[0].icon, Dialogs::Icon::Error);
    EXPECT_FALSE(QFile::exists(AppFile("install.exe")));
  }
  PumpFor(300ms);
  // Checked once for all cases, after some extra time: a run in any of them would have left the
  // marker.
  EXPECT_FALSE(QFile::exists(marker));
  // The display stays where the failed download left it.
  EXPECT_TRUE(FindControl<InfoLabel>(*form, "InfoPanel")->isHidden());
  EXPECT_TRUE(FindControl<QFrame>(*form, "sPanel8")->isVisibleTo(form.get()));
  EXPECT_EQ(FindControl<QProgressBar>(*form, "sProgressBar1")->maximum(), 200000);
}

// A verified download that cannot be started (here no program at all): the
// program says why and keeps running, instead of ending as if it had.
TEST_F(UpdateFormTest, InstallerThatCannotStartIsReportedAndTheProgramRuns) {
  // Text a shell would run; as a program it is nothing.
  std::string text = "echo ran > installer-ran\r\n";
  // Filled up to 20000 bytes in all, the size being worked out before anything is added.
  text += std::string(20000 - text.size(), '#');
  // Signed with the right key, so it passes the verification and fails at the start itself.
  Publish(HttpsStation::Answer(text), release.Sign(text));
  form->StartInstallerDownload();
  EXPECT_EQ(RunAppLoopUntil([&] { return !dialogs.asked.empty(); }, 20s), testsupport::kLoopDone) << "the program ended";
  ASSERT_EQ(dialogs.asked.size(), 1u);
  const QString prefix = QStringLiteral("Error starting update\r\n\r\n");
  EXPECT_EQ(dialogs.asked[0].kind, ScriptedDialogs::Kind::Message);
  EXPECT_EQ(dialogs.asked[0].caption, QStringLiteral("Sorvela Radio Player 3"));
  EXPECT_EQ(dialogs.asked[0].icon, Dialogs::Icon::Error);
  EXPECT_TRUE(dialogs.asked[0].text.startsWith(prefix)) << dialogs.asked[0].text.toStdString();
  // The reason comes from the system and varies, so the test asks just that something follows the
  // fixed beginning.
  EXPECT_GT(dialogs.asked[0].text.size(), prefix.size()) << "no reason given";
  // Nothing ends the program afterwards, and nothing ran.
  EXPECT_EQ(RunAppLoopUntil([] { return false; }, 500ms), testsupport::kLoopTimedOut);
  EXPECT_FALSE(QFile::exists(marker));
  EXPECT_EQ(dialogs.asked.size(), 1u);
}

TEST_F(UpdateFormTest, SecondForceUpdateDuringADownloadIsIgnored) {
  const std::string installer = Installer(60000);
  StationScript slow = HttpsStation::Answer(installer);
  // 60000 bytes at 100000 a second take about 0.6 seconds, so the second click after 150 ms falls
  // into the running download.
  slow.bytesPerSecond = 100000;
  Publish(slow, release.Sign(installer));
  // Set up before the first click; it fires inside the loop that runs the download.
  QTimer::singleShot(150, [&] {
    EXPECT_TRUE(form->InstallerDownload()->Running());
    about->sButton1Click();
  });
  about->sButton1Click();
  EXPECT_EQ(RunAppLoopUntil([] { return false; }, 20s), 0);
  EXPECT_EQ(InstallerRequests(), 1);
  EXPECT_TRUE(PumpUntil([&] { return QFile::exists(marker); }, 10000ms));
}

// ---------------------------------------------------------------- about

// Opens About as the tray menu does and runs `inside` while it is shown;
// the dialog is closed afterwards if `inside` left it open.
void WhileAboutIsOpen(TForm1& form, TForm4& about, const std::function<void()>& inside) {
  // Shows afterwards that the checks were made at all. If the dialog did not open its loop,
  // `inside` would be skipped and the test would pass with nothing tested.
  bool ran = false;
  // About1Click does not return until the dialog closes, so the work is queued beforehand and runs
  // in the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    ran = true;
    inside();
    // Without this the dialog would stay open and About1Click would not come back.
    if (about.isVisible()) about.sBitBtn1->click();
  });
  form.About1Click();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(about.isVisible());
}

TEST_F(UpdateFormTest, AboutShowsItsControlsAndTheVersionAtEveryOpening) {
  for (int opening = 0; opening < 2; ++opening) {
    // A wrong text is put in before each opening, so the right version can only come from the
    // opening itself.
    about->Version->setText(QStringLiteral("v3.xx"));
    WhileAboutIsOpen(*form, *about, [&] {
      EXPECT_TRUE(about->isVisible());
      EXPECT_TRUE(about->isModal());
      EXPECT_EQ(about->Version->text(), QStringLiteral("v3.15"));
      EXPECT_EQ(about->windowTitle(), QStringLiteral("About"));
      EXPECT_EQ(about->size(), QSize(299, 237));
      // Equal limits keep the dialog from being resized.
      EXPECT_EQ(about->minimumSize(), about->maximumSize());
      EXPECT_EQ(about->pos(), QPoint(687, 383));
    });
  }
  struct Place {
    const char* name;
    const char* parent;
    bool hidden;
  } places[] = {
      {"sButton1", "sPanel1", false},    {"sPanel1", "Form4", false},         {"sBitBtn1", "Form4", false},
      {"ProductName", "sPanel1", false}, {"Version", "sPanel1", false},       {"Label3", "sPanel1", false},
      {"Label1", "sPanel1", false},      {"Panel2", "sPanel1", false},        {"JvGIFAnimator1", "Panel2", false},
      {"JvGIFAnimator2", "sPanel1", true}, {"Memo1", "sPanel1", false},
  };
  for (const Place& p : places) {
    auto* widget = about->findChild<QWidget*>(QLatin1String(p.name));
    ASSERT_NE(widget, nullptr) << p.name;
    EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(p.parent)) << p.name;
    // The dialog is closed by now, but isHidden reports the control's own state, so it still tells
    // a control hidden on its own from those that merely went away with the dialog.
    EXPECT_EQ(widget->isHidden(), p.hidden) << p.name;
  }
  EXPECT_EQ(about->ProductName->text(), QStringLiteral("Sorvela Radio Player"));
  EXPECT_EQ(about->sButton1->text(), QStringLiteral("Force update"));
  EXPECT_TRUE(about->sBitBtn1->isDefault());
  EXPECT_TRUE(about->Memo1->isReadOnly());
  EXPECT_FALSE(about->Memo1->toPlainText().isEmpty());
  EXPECT_EQ(about->JvGIFAnimator1->size(), QSize(50, 50));
  EXPECT_EQ(about->JvGIFAnimator2->size(), QSize(50, 50));
  EXPECT_EQ(about->Label1->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(about->Label1->font().underline());
}

// In every shipped skin: the links are blue and readable on the panel,
// "Force update" sits inside the panel with the rest, and the notice shows
// whole lines, none cut at the bottom of its box.
TEST_F(UpdateFormTest, AboutLooksRightInEveryShippedSkin) {
  // Relative luminance from 0 for black to 1 for white, with each sRGB channel made linear first.
  // The ratio below is built on it: white on black gives 1.05 / 0.05 = 21, and 4.5 is the usual
  // minimum for normal text.
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  FindControl<SkinManager>(*form, "sSkinManager1")->SetSkinsDirectories({QStringLiteral(SORVELA_SHIPPED_SKINS)});
  for (const char* skin : {"Garnet II (internal)", "Ivory", "High Contrast"}) {
    SCOPED_TRACE(skin);
    ASSERT_TRUE(FindControl<SkinManager>(*form, "sSkinManager1")->ApplySkin(QString::fromUtf8(skin)));
    WhileAboutIsOpen(*form, *about, [&] {
      const QColor ground = about->sPanel1->palette().color(QPalette::Window);
      // The casts give both links the common type that the braced list needs.
      for (QLabel* link : {static_cast<QLabel*>(about->Label1), static_cast<QLabel*>(about->Label3)}) {
        const QColor ink = link->palette().color(QPalette::WindowText);
        // A grey has no hue and Qt reports -1 for it, so a link without color fails here as well.
        EXPECT_GE(ink.hsvHue(), 200) << link->objectName().toStdString() << " " << ink.name().toStdString();
        EXPECT_LE(ink.hsvHue(), 250) << link->objectName().toStdString() << " " << ink.name().toStdString();
        EXPECT_GE(ink.hsvSaturationF(), 0.4) << ink.name().toStdString();
        // Sorted by brightness, so the ratio is at least 1 on dark and light skins alike.
        const double lighter = std::max(luminance(ink), luminance(ground));
        const double darker = std::min(luminance(ink), luminance(ground));
        EXPECT_GE((lighter + 0.05) / (darker + 0.05), 4.5) << ink.name().toStdString() << " on "
                                                            << ground.name().toStdString();
      }
      EXPECT_EQ(about->sButton1->parentWidget(), about->sPanel1);
      EXPECT_TRUE(about->sPanel1->contentsRect().contains(about->sButton1->geometry()));
      EXPECT_FALSE(about->sButton1->geometry().intersects(about->Memo1->geometry()));

      QPlainTextEdit& memo = *about->Memo1;
      const int bottom = memo.viewport()->height();
      const QTextBlock block = memo.document()->firstBlock();
      ASSERT_NE(block.layout(), nullptr);
      // The notice is one long paragraph that wraps, so its lines are counted in the layout of the
      // first block, not as blocks.
      ASSERT_GT(block.layout()->lineCount(), 1);
      int whole = 0;
      for (int i = 0; i < block.layout()->lineCount(); ++i) {
        // Where the line is shown: the rectangle of a cursor at its start.
        QTextCursor start(memo.document());
        // A line knows its start within the block, while the cursor wants a position in the
        // document, so the start of the block is added.
        start.setPosition(block.position() + block.layout()->lineAt(i).textStart());
        const QRect line = memo.cursorRect(start);
        // Lines that begin below the box are not shown at all and cannot be cut.
        if (line.top() >= bottom) break;
        EXPECT_LE(line.bottom() + 1, bottom) << "line " << i << " is cut";
        ++whole;
      }
      // Without a minimum, a box too small to show any line would pass too.
      EXPECT_GE(whole, 3);
    });
  }
}

// The second, hidden animator holds the picture for the swap. Pictures are compared by identity,
// so both are fetched before anything is clicked.
TEST_F(UpdateFormTest, LogoRunsAndItsSwapLastsForTheRun) {
  const auto first = about->JvGIFAnimator1->Picture();
  const auto second = about->JvGIFAnimator2->Picture();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_GT(first->frames.size(), 1u);
  EXPECT_NE(first->frames[0], second->frames[0]);
  for (const QImage& frame : first->frames) EXPECT_EQ(frame.size(), QSize(50, 50));

  WhileAboutIsOpen(*form, *about, [&] {
    const int start = about->JvGIFAnimator1->CurrentFrame();
    // Any change of frame will do; which frame the logo has reached when the dialog opens is not
    // fixed.
    EXPECT_TRUE(PumpUntil([&] { return about->JvGIFAnimator1->CurrentFrame() != start; }, 3000ms)) << "not animated";
    const QPointF at(25, 25);
    QMouseEvent press(QEvent::MouseButtonPress, at, about->JvGIFAnimator1->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, about->JvGIFAnimator1->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // A press comes ahead of the double click, as it does with a real mouse.
    QCoreApplication::sendEvent(about->JvGIFAnimator1, &press);
    QCoreApplication::sendEvent(about->JvGIFAnimator1, &twice);
    EXPECT_EQ(about->JvGIFAnimator1->Picture(), second);
  });
  WhileAboutIsOpen(*form, *about, [&] {
    EXPECT_EQ(about->JvGIFAnimator1->Picture(), second);
    EXPECT_TRUE(about->JvGIFAnimator1->Animating());
    // A further double click does not bring the first picture back; the swap goes one way.
    about->JvGIFAnimator1DblClick();
    EXPECT_EQ(about->JvGIFAnimator1->Picture(), second);
  });
}

TEST_F(UpdateFormTest, LinksOpenTheMailProgramAndTheWebSite) {
  // Sends a press and a release to the middle of the control, since a link may react to either
  // one.
  const auto click = [](QWidget* widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &up);
  };
  // The build's defaults first, then values from the settings.
  WhileAboutIsOpen(*form, *about, [&] {
    EXPECT_EQ(about->Label1->text().toStdString(), update::DefaultContactMail());
    EXPECT_EQ(about->Label3->text().toStdString(), update::DefaultWebSite());
    click(about->Label1);
    click(about->Label3);
  });
  {
    // The block closes the store before the dialog is opened again and reads the values.
    Settings store(kSettingsStore);
    store.WriteString(kSettingsSection, update::kContactMailKey, "listeners@radio.example.net");
    store.WriteString(kSettingsSection, update::kWebSiteKey, "radio.example.net");
  }
  WhileAboutIsOpen(*form, *about, [&] {
    EXPECT_EQ(about->Label1->text(), QStringLiteral("listeners@radio.example.net"));
    click(about->Label1);
    click(about->Label3);
  });
  // Four addresses in the order of the clicks. The settings and defaults hold the bare mail
  // address and host; the scheme in front is added when a link is opened.
  EXPECT_EQ(opened, (std::vector<QString>{QString::fromStdString("mailto:" + update::DefaultContactMail()),
                                          QString::fromStdString("http://" + update::DefaultWebSite()),
                                          QStringLiteral("mailto:listeners@radio.example.net"),
                                          QStringLiteral("http://radio.example.net")}));
}

TEST_F(UpdateFormTest, ForceUpdateWhilePlayingStopsAndDownloads) {
  fake::OpenScript open;
  // A handle of its own, by which the freed stream is recognized at the end.
  open.handle = 5;
  FakeEngine::Get().opens.push_back(open);
  StationScript stalled = HttpsStation::Answer(Installer(100000));
  // The server takes the request but sends none of the body, so the download is still running
  // while the checks are made and cannot end the program.
  stalled.stallAfter = 0;
  https.station.Route(kInstallerPath, stalled);
  form->Session().UrlToPlay = "http://127.0.0.1:9/live";
  form->sbitbtn3Click();
  // Waits for the stream to play and for the opening thread to be gone, so that Force update meets
  // a station that is really playing and not one still connecting. The lock is needed because that
  // thread writes to the engine's lists.
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard lock(FakeEngine::Get().mutex);
    return !FakeEngine::Get().plays.empty() && form->OpenerThread() == 0;
  }));
  ASSERT_TRUE(form->Session().Playing());

  WhileAboutIsOpen(*form, *about, [&] {
    EXPECT_TRUE(about->sButton1->isEnabled());
    about->sButton1->click();
  });
  // Starting the download first stops the station: the idle banner is back and the stream's handle
  // has been freed.
  EXPECT_FALSE(form->Session().Playing());
  EXPECT_EQ(form->InfoText(), kBanner);
  EXPECT_TRUE(form->InstallerDownload()->Running());
  ASSERT_TRUE(PumpUntil([&] { return InstallerRequests() == 1; }));
  {
    std::lock_guard lock(FakeEngine::Get().mutex);
    EXPECT_EQ(FakeEngine::Get().freedHandles.back(), 5u);
  }
}

TEST_F(UpdateFormTest, ForceUpdateIsOffWithoutAnUpdateServer) {
  if (!update::DefaultServer().empty()) GTEST_SKIP() << "this build has an update server";
  Configure("", "");
  // The button is judged at opening time, after the server was taken out of the settings of a form
  // that already existed.
  WhileAboutIsOpen(*form, *about, [&] { EXPECT_FALSE(about->sButton1->isEnabled()); });
}

}  // namespace
