// The built program as a user runs it: a real X server (Xvfb), SDL's disk
// audio driver, a stored station on a local Icecast. It plays; it ends
// cleanly on close and on "Exit", and at once on SIGTERM, while a worker is
// still connecting to a server that never answers; a second start raises
// the first and exits 0.
//
// The running program is watched through its single-instance socket, whose
// "status" and "exit" commands exist only with SORVELA_TEST_HOOKS=1.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <csignal>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "form1.h"
#include "icecast_server.h"
#include "private_folders.h"
#include "pump.h"
#include "shared_icecast.h"
#include "single_instance.h"
#include "test_station.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WaitUntil;

QString ProgramPath() { return QStringLiteral(SORVELA_PROGRAM); }

// Nothing this test starts outlives it, even when it crashes: a player left
// running would hold the single-instance socket for the next run.
void DieWithTheTest(QProcess& process) {
  process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

struct World {
  QProcess xvfb;
  QString display;
  teststation::TestStation never;
};
World* world = nullptr;

class WorldEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    world = new World;
    // A free display number: no lock file, and Xvfb must come up on it.
    for (int n = 90 + static_cast<int>(QCoreApplication::applicationPid() % 40); n < 200; ++n) {
      if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
      DieWithTheTest(world->xvfb);
      world->xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
      if (!world->xvfb.waitForStarted(5000)) break;
      const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
      if (WaitUntil([&] { return QFile::exists(socket) || world->xvfb.state() == QProcess::NotRunning; }, 10s) &&
          world->xvfb.state() == QProcess::Running) {
        world->display = QStringLiteral(":%1").arg(n);
        break;
      }
      world->xvfb.kill();
      world->xvfb.waitForFinished(5000);
    }
    ASSERT_FALSE(world->display.isEmpty()) << "no Xvfb display";

    teststation::StationScript silent;
    silent.neverAnswer = true;
    world->never.Route("/never", silent);
    ASSERT_NE(world->never.Start(), 0);
  }
  void TearDown() override {
    world->never.Stop();
    world->xvfb.terminate();
    if (!world->xvfb.waitForFinished(5000)) world->xvfb.kill();
    world->xvfb.waitForFinished(5000);
    delete world;
    world = nullptr;
  }
};

// One run of the program with its own settings and application folder.
class PlayerRun {
 public:
  explicit PlayerRun(const std::map<std::string, std::string>& strings, const std::map<std::string, bool>& flags) {
    folders.Use();
    Settings store(kSettingsStore);
    for (const auto& [key, value] : strings) store.WriteString(kSettingsSection, key, value);
    for (const auto& [key, value] : flags) store.WriteBool(kSettingsSection, key, value);
  }

  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), world->display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    folders.AddTo(env);
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("disk"));
    env.insert(QStringLiteral("SDL_DISKAUDIOFILE"), AudioFile());
    env.insert(QStringLiteral("SORVELA_TEST_HOOKS"), QStringLiteral("1"));
    // In sanitizer builds: libdbus (used by Qt's desktop integration) keeps
    // two buffers to the end of the process; that is not ours to fix.
    QFile suppressions(folders.Path(QStringLiteral("lsan.supp")));
    if (suppressions.open(QIODevice::WriteOnly)) suppressions.write("leak:libdbus-1.so\n");
    QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
    if (!lsan.isEmpty()) lsan += u':';
    env.insert(QStringLiteral("LSAN_OPTIONS"), lsan + QStringLiteral("suppressions=") + suppressions.fileName());
    return env;
  }

  void Start(QProcess& process) const {
    process.setProcessEnvironment(Environment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    DieWithTheTest(process);
    process.start(ProgramPath(), {});
  }

  QString AudioFile() const { return folders.Path(QStringLiteral("audio.raw")); }

  // The settings and application folders' files with their times.
  std::map<QString, QDateTime> Files() const {
    std::map<QString, QDateTime> files;
    for (const QString& folder : {folders.Config(), folders.App()}) {
      QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        it.next();
        files[it.filePath()] = it.fileInfo().lastModified();
      }
    }
    return files;
  }

  static QString ServerName() { return SingleInstanceGuard::ServerNameFor(ProgramPath()); }

  // The running program's status as key=value pairs (empty: no answer).
  static std::map<QString, QString> Status() {
    std::map<QString, QString> fields;
    const QString answer = SingleInstanceGuard::SendCommand(ServerName(), QStringLiteral("status"), 2000);
    for (const QString& field : answer.split(u' ', Qt::SkipEmptyParts)) {
      const qsizetype eq = field.indexOf(u'=');
      if (eq > 0) fields[field.left(eq)] = field.mid(eq + 1);
    }
    return fields;
  }

  static bool WaitStatus(const QString& key, const QString& value) {
    return WaitUntil([&] { return Status()[key] == value; }, 20s);
  }

  testsupport::PrivateFolders folders;
};

// The largest sample magnitude in the last `seconds` of 32-bit float stereo.
double RecentPeak(const QString& path, double seconds) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const qint64 span = static_cast<qint64>(seconds * 44100 * 2) * 4;
  if (file.size() > span) file.seek(file.size() - span);
  const QByteArray bytes = file.readAll();
  double peak = 0;
  for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) {
    float sample;
    std::memcpy(&sample, bytes.constData() + i, 4);
    if (std::isfinite(sample)) peak = std::max(peak, static_cast<double>(std::fabs(sample)));
  }
  return peak;
}

// The atom of `name` on `connection` (XCB_ATOM_NONE when the server gives none).
xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t result = XCB_ATOM_NONE;
  if (reply != nullptr) result = reply->atom;
  std::free(reply);
  return result;
}

// What a window manager sends when the user clicks the close box.
bool SendCloseRequest(uint32_t window) {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(qPrintable(world->display), &screen);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return false;
  }
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = InternAtom(connection, "WM_PROTOCOLS");
  event.data.data32[0] = InternAtom(connection, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  const bool ok = xcb_flush(connection) > 0;
  xcb_disconnect(connection);
  return ok;
}

// True once `window` is mapped and viewable: a close request sent earlier
// can be lost by the X server.
bool WindowViewable(uint32_t window) {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(qPrintable(world->display), &screen);
  bool viewable = false;
  if (xcb_connection_has_error(connection) == 0) {
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    if (reply != nullptr) viewable = reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
  }
  xcb_disconnect(connection);
  return viewable;
}

// The title the window shows, as the X server has it (_NET_WM_NAME).
std::string WindowTitle(uint32_t window) {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(qPrintable(world->display), &screen);
  std::string title;
  if (xcb_connection_has_error(connection) == 0) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, InternAtom(connection, "_NET_WM_NAME"), InternAtom(connection, "UTF8_STRING"), 0, 1024),
        nullptr);
    if (reply != nullptr) {
      title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                   static_cast<std::size_t>(xcb_get_property_value_length(reply)));
      std::free(reply);
    }
  }
  xcb_disconnect(connection);
  return title;
}

// The viewable top-level windows whose title is `title`, asked over one
// connection: a test that polls must not crowd the server's door.
std::vector<uint32_t> WindowsTitled(const std::string& title) {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(qPrintable(world->display), &screen);
  std::vector<uint32_t> found;
  if (xcb_connection_has_error(connection) == 0) {
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t name = InternAtom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = InternAtom(connection, "UTF8_STRING");
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root->root), nullptr);
    if (tree != nullptr) {
      const xcb_window_t* children = xcb_query_tree_children(tree);
      for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable) continue;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, children[i], name, utf8, 0, 1024), nullptr);
        if (reply != nullptr &&
            std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply))) == title)
          found.push_back(children[i]);
        std::free(reply);
      }
      std::free(tree);
    }
  }
  xcb_disconnect(connection);
  return found;
}

// The heights of the green bars in a w × h area of `window` as the X
// server shows it, one per pixel column (empty when it cannot be read).
std::vector<int> GreenColumns(uint32_t window, int x, int y, int w, int h) {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(qPrintable(world->display), &screen);
  std::vector<int> heights;
  if (xcb_connection_has_error(connection) == 0) {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u),
        nullptr);
    // A 24-bit screen: four bytes a pixel, blue first.
    if (reply != nullptr && reply->depth == 24 && xcb_get_image_data_length(reply) == w * h * 4) {
      const uint8_t* pixels = xcb_get_image_data(reply);
      heights.assign(static_cast<std::size_t>(w), 0);
      for (int row = 0; row < h; ++row) {
        for (int column = 0; column < w; ++column) {
          const uint8_t* p = pixels + (row * w + column) * 4;
          if (p[1] > 200 && p[0] < 60 && p[2] < 60) ++heights[static_cast<std::size_t>(column)];
        }
      }
    }
    std::free(reply);
  }
  xcb_disconnect(connection);
  return heights;
}

// Lays a window of another client over a w × h area of `window` for a
// moment and takes it away, as a passing menu or tooltip does: the area
// comes back by an exposure.
bool CoverForAMoment(uint32_t window, int x, int y, int w, int h) {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(qPrintable(world->display), &screen);
  bool ok = false;
  if (xcb_connection_has_error(connection) == 0) {
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        connection,
        xcb_translate_coordinates(connection, window, root->root, static_cast<int16_t>(x), static_cast<int16_t>(y)),
        nullptr);
    if (at != nullptr) {
      const xcb_window_t cover = xcb_generate_id(connection);
      const uint32_t values[] = {root->white_pixel, 1};
      xcb_create_window(connection, XCB_COPY_FROM_PARENT, cover, root->root, at->dst_x, at->dst_y,
                        static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        root->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
      xcb_map_window(connection, cover);
      std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
      QThread::msleep(300);
      xcb_destroy_window(connection, cover);
      ok = xcb_flush(connection) > 0;
      std::free(at);
    }
  }
  xcb_disconnect(connection);
  return ok;
}

bool EndsWithStatusZero(QProcess& process) {
  if (process.state() != QProcess::NotRunning && !process.waitForFinished(20000)) {
    process.kill();
    process.waitForFinished(5000);
    ADD_FAILURE() << "the program did not end";
    return false;
  }
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

TEST(Program, PlaysTheStoredStationAndEndsOnExit) {
  PlayerRun run({{"urltoplay", testsupport::SharedIcecast::Server().Url("tone")}}, {{"auto", true}});
  QProcess player;
  run.Start(player);
  ASSERT_TRUE(player.waitForStarted(10000));
  ASSERT_TRUE(PlayerRun::WaitStatus(QStringLiteral("playing"), QStringLiteral("1"))) << "no status from the program";
  ASSERT_TRUE(PlayerRun::WaitStatus(QStringLiteral("worker"), QStringLiteral("0"))) << "the stream did not open";
  // The tone reaches the device: the file grows, with samples of about
  // its amplitude (1/8) in it.
  ASSERT_TRUE(WaitUntil([&] { return RecentPeak(run.AudioFile(), 0.5) > 0.06; }, 20s))
      << "peak " << RecentPeak(run.AudioFile(), 0.5);
  const qint64 size = QFile(run.AudioFile()).size();
  EXPECT_TRUE(WaitUntil([&] { return QFile(run.AudioFile()).size() > size; }, 10s));

  EXPECT_EQ(SingleInstanceGuard::SendCommand(PlayerRun::ServerName(), QStringLiteral("exit")), QStringLiteral("ok"));
  EndsWithStatusZero(player);
}

// The window draws what it plays: on the screen, the tallest bar of the
// spectrum stands in the column of the tone's bin (column 20, 2 pixels in).
TEST(Program, TheSpectrumShowsTheTonesBarInItsColumn) {
  PlayerRun run({{"urltoplay", testsupport::SharedIcecast::Server().Url("bin65")}}, {{"auto", true}});
  QProcess player;
  run.Start(player);
  ASSERT_TRUE(player.waitForStarted(10000));
  ASSERT_TRUE(PlayerRun::WaitStatus(QStringLiteral("worker"), QStringLiteral("0"))) << "the stream did not open";
  ASSERT_TRUE(PlayerRun::WaitStatus(QStringLiteral("visible"), QStringLiteral("1")));
  auto status = PlayerRun::Status();
  const uint32_t window = status[QStringLiteral("wid")].toUInt();
  const QStringList at = status[QStringLiteral("spectrum")].split(u',');
  ASSERT_NE(window, 0u);
  ASSERT_EQ(at.size(), 2);
  const int x = at[0].toInt(), y = at[1].toInt();
  std::vector<int> heights;
  auto tallest = [&] { return std::max_element(heights.begin(), heights.end()) - heights.begin(); };
  auto toneShows = [&] {
    return WaitUntil(
        [&] {
          heights = GreenColumns(window, x, y, 76, 49);
          if (heights.empty() || tallest() != 22 || heights[22] < 30) return false;
          // Alone: every other column far below it.
          for (std::size_t column = 0; column < heights.size(); ++column)
            if (column != 22 && heights[column] > 10) return false;
          return true;
        },
        20s);
  };
  auto shown = [&] {
    std::string text;
    for (int height : heights) text += std::to_string(height) + " ";
    return text;
  };
  EXPECT_TRUE(toneShows()) << "column heights: " << shown();
  // A steady tone draws the same frame again and again; once the box was
  // covered and exposed, that frame must still come back.
  ASSERT_TRUE(CoverForAMoment(window, x, y, 76, 49));
  EXPECT_TRUE(toneShows()) << "after an exposure, column heights: " << shown();

  EXPECT_EQ(SingleInstanceGuard::SendCommand(PlayerRun::ServerName(), QStringLiteral("exit")), QStringLiteral("ok"));
  EndsWithStatusZero(player);
}

TEST(Program, EndsCleanlyOnCloseAndOnExitWhileAWorkerStillConnects) {
  for (bool viaExit : {false, true}) {
    PlayerRun run({{"urltoplay", world->never.Url("/never")}}, {{"auto", true}});
    QProcess player;
    run.Start(player);
    ASSERT_TRUE(player.waitForStarted(10000));
    ASSERT_TRUE(PlayerRun::WaitStatus(QStringLiteral("worker"), QStringLiteral("1"))) << "no connecting worker";
    ASSERT_TRUE(PlayerRun::WaitStatus(QStringLiteral("visible"), QStringLiteral("1")));
    if (viaExit) {
      EXPECT_EQ(SingleInstanceGuard::SendCommand(PlayerRun::ServerName(), QStringLiteral("exit")), QStringLiteral("ok"));
    } else {
      const uint32_t window = PlayerRun::Status()[QStringLiteral("wid")].toUInt();
      ASSERT_NE(window, 0u);
      ASSERT_TRUE(WaitUntil([&] { return WindowViewable(window); }, 10s));
      // Sent again should one still get lost; the program ends on the first it sees.
      ASSERT_TRUE(WaitUntil([&] { return !SendCloseRequest(window) || player.waitForFinished(1000); }, 20s));
    }
    EXPECT_TRUE(EndsWithStatusZero(player)) << (viaExit ? "exit" : "close");
  }
}

// A session ending sends SIGTERM: the program ends at once, not after the
// open's 10 s time-out of a station that never answers.
TEST(Program, EndsOnSigtermWhileAWorkerStillConnects) {
  PlayerRun run({{"urltoplay", world->never.Url("/never")}}, {{"auto", true}});
  QProcess player;
  run.Start(player);
  ASSERT_TRUE(player.waitForStarted(10000));
  ASSERT_TRUE(PlayerRun::WaitStatus(QStringLiteral("worker"), QStringLiteral("1"))) << "no connecting worker";
  player.terminate();
  if (!player.waitForFinished(5000)) {
    player.kill();
    player.waitForFinished(5000);
    FAIL() << "the program did not end on SIGTERM";
  }
  const bool killedBySigterm = player.exitStatus() == QProcess::CrashExit && player.exitCode() == SIGTERM;
  const bool endedCleanly = player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
  EXPECT_TRUE(killedBySigterm || endedCleanly) << player.exitStatus() << " " << player.exitCode();
}

TEST(Program, TheWindowShowsItsOwnCaptionAndNothingMore) {
  PlayerRun run({}, {});
  QProcess player;
  run.Start(player);
  ASSERT_TRUE(player.waitForStarted(10000));
  ASSERT_TRUE(PlayerRun::WaitStatus(QStringLiteral("visible"), QStringLiteral("1")));
  const uint32_t window = PlayerRun::Status()[QStringLiteral("wid")].toUInt();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(WindowTitle(window), "Sorvela Radio Player");
  EXPECT_EQ(SingleInstanceGuard::SendCommand(PlayerRun::ServerName(), QStringLiteral("exit")), QStringLiteral("ok"));
  EndsWithStatusZero(player);
}

// A settings file that cannot be read, or that holds a value of the wrong
// kind, never stops the program: it shows its error boxes (captioned with
// the application title), and the window opens and works.
TEST(Program, StartsWithASettingsFileItCannotReadOrOfTheWrongKind) {
  for (bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "settings.reg is a folder" : "a value of the wrong kind");
    PlayerRun run({{"urltoplay", world->never.Url("/never")}}, {});
    const QString file = run.folders.Config() + QStringLiteral("/Sorvela Radio Player 3/settings.reg");
    if (folder) {
      ASSERT_TRUE(QFile::remove(file));
      ASSERT_TRUE(QDir().mkpath(file));
    } else {
      QFile reg(file);
      ASSERT_TRUE(reg.open(QIODevice::Append));
      reg.write("\"website\"=dword:00000001\n");
    }
    QProcess player;
    run.Start(player);
    ASSERT_TRUE(player.waitForStarted(10000));
    // The program answers once its window exists, that is once it has its
    // own connection to the X server: only then does the test poll that.
    ASSERT_TRUE(WaitUntil([] { return !PlayerRun::Status().empty(); }, 20s)) << "no status from the program";
    // Each box is closed as a user would; the folder gives one in the
    // start-up and one in the deferred start-up.
    std::set<uint32_t> boxes;
    const auto closeBoxes = [&] {
      for (uint32_t box : WindowsTitled("Sorvela Radio Player 3")) {
        EXPECT_EQ(WindowsTitled("Sorvela Radio Player 3").size(), 1u) << "one box at a time";
        SendCloseRequest(box);
        boxes.insert(box);
        // A request that comes too early after the box appeared is lost:
        // the next round sends it again.
        WaitUntil([&] { return WindowsTitled("Sorvela Radio Player 3").empty(); }, 1s);
      }
      QThread::msleep(100);
      return PlayerRun::Status()[QStringLiteral("visible")] == QStringLiteral("1");
    };
    ASSERT_TRUE(WaitUntil(closeBoxes, 30s)) << "the window did not open";
    // Past the deferred start-up, whose box is closed too.
    const QDateTime until = QDateTime::currentDateTime().addSecs(3);
    WaitUntil([&] { return !closeBoxes() || QDateTime::currentDateTime() > until; }, 5s);
    EXPECT_EQ(boxes.size(), folder ? 2u : 0u);
    ASSERT_EQ(player.state(), QProcess::Running);
    auto status = PlayerRun::Status();
    EXPECT_EQ(status[QStringLiteral("visible")], QStringLiteral("1"));
    EXPECT_EQ(WindowTitle(status[QStringLiteral("wid")].toUInt()), "Sorvela Radio Player");
    EXPECT_EQ(SingleInstanceGuard::SendCommand(PlayerRun::ServerName(), QStringLiteral("exit")), QStringLiteral("ok"));
    EndsWithStatusZero(player);
  }
}

TEST(Program, SecondStartBringsTheFirstToTheFrontAndExitsZero) {
  PlayerRun run({}, {{"minimize", true}});
  QProcess first;
  run.Start(first);
  ASSERT_TRUE(first.waitForStarted(10000));
  // "Start minimized": away from the screen about a second after start.
  ASSERT_TRUE(PlayerRun::WaitStatus(QStringLiteral("minimized"), QStringLiteral("1")) || PlayerRun::WaitStatus(QStringLiteral("visible"), QStringLiteral("0")))
      << "the window did not go away";

  const std::map<QString, QDateTime> before = run.Files();
  QProcess second;
  run.Start(second);
  ASSERT_TRUE(second.waitForStarted(10000));
  EXPECT_TRUE(EndsWithStatusZero(second));

  auto status = PlayerRun::Status();
  EXPECT_EQ(status[QStringLiteral("raises")], QStringLiteral("1"));
  EXPECT_EQ(status[QStringLiteral("visible")], QStringLiteral("1"));
  EXPECT_EQ(status[QStringLiteral("minimized")], QStringLiteral("0"));
  EXPECT_EQ(status[QStringLiteral("active")], QStringLiteral("1"));
  // The second start wrote no settings and no data file.
  EXPECT_EQ(run.Files(), before);

  EXPECT_EQ(SingleInstanceGuard::SendCommand(PlayerRun::ServerName(), QStringLiteral("exit")), QStringLiteral("ok"));
  EndsWithStatusZero(first);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // 2799 Hz lies on FFT bin 65 (of 1024 at 44100 Hz): the bin of the
  // spectrum's column 20.
  testsupport::SharedIcecast::Register({{"tone", icecastfixture::Codec::Mp3, 440, "Process FM", ""},
                                        {"bin65", icecastfixture::Codec::Mp3, 2799, "Spectrum FM", ""}});
  ::testing::AddGlobalTestEnvironment(new WorldEnvironment);
  return RUN_ALL_TESTS();
}
