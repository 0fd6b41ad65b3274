// The main window's spectrum on the offscreen platform: the feed asks the
// engine and draws only while a stream plays, with the window's
// configuration and offsets; the picture stays after Stop until the area is
// repainted; the timer runs only while a stream plays on screen; a frame
// repaints the spectrum's rectangle and nothing else.
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "fake_engine.h"
#include "form1.h"
#include "fake_window_test.h"
#include "form_test_support.h"
#include "picture.h"

namespace {

using fake::FakeEngine;
using formtest::PumpFor;
using formtest::PumpUntil;
using testsupport::Picture;
using namespace std::chrono_literals;

// What the engine gives the feed; only the user-interface thread asks.
struct Feed {
  uint32_t state = ENGINE_ACTIVE_PLAYING;
  bool hasData = true;
  FftBlock block{};
  std::vector<uint32_t> stateAsked;                       // handles
  std::vector<std::pair<uint32_t, uint32_t>> dataAsked;  // handle, length
};
Feed feed;

uint32_t IsActive(uint32_t handle) {
  feed.stateAsked.push_back(handle);
  return feed.state;
}

uint32_t GetData(uint32_t handle, void* buffer, uint32_t length) {
  feed.dataAsked.push_back({handle, length});
  if (!feed.hasData) return 0xFFFFFFFFu;
  std::memcpy(buffer, feed.block.data(), 512 * sizeof(float));
  return 2048;
}

// 2799 Hz sits on bin 65, which column 20 reads (5 + 20 × 3): x = 22.
FftBlock Tone() {
  FftBlock block{};
  block[65] = 0.5f;
  return block;
}

// The tone's frame from levels at 0: column x = 22 full height, every other
// column its peak dot on the bottom row, x = 2 to 75.
std::vector<std::string> ToneFrame() {
  std::vector<std::string> rows(49, std::string(76, '.'));
  for (auto& row : rows) row[22] = 'G';
  rows[48] = ".." + std::string(74, 'G');
  return rows;
}

std::vector<std::string> SilenceFrame() {
  std::vector<std::string> rows(49, std::string(76, '.'));
  rows[48] = ".." + std::string(74, 'G');
  return rows;
}

// What the screen shows in the paint box: the window's backing store.
QImage OnScreen(TForm1& f) {
  const QRect box(FindControl<SpectrumBox>(f, "PaintFrame")->mapTo(&f, QPoint(0, 0)),
                  FindControl<SpectrumBox>(f, "PaintFrame")->size());
  return f.screen()->grabWindow(f.winId(), box.x(), box.y(), box.width(), box.height()).toImage();
}

int GreenPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) | 0xFF000000u) == qRgb(0, 255, 0) ? 1 : 0;
  return n;
}

class SpectrumFeed : public formtest::FakeWindowTest {
 protected:
  void SetUp() override {
    FakeWindowTest::SetUp();
    feed = Feed{};
    api.ChannelIsActive = IsActive;
    api.ChannelGetData = GetData;
  }

  // The window with stream 77 open and playing.
  TForm1& Playing() {
    fake::OpenScript open;
    open.handle = 77;
    FakeEngine::Get().opens.push_back(open);
    Create();
    form->Session().UrlToPlay = "http://tone/";
    form->sbitbtn3Click();
    EXPECT_TRUE(PumpUntil([&] { return form->OpenerThread() == 0 && form->StreamHandle() == 77; }));
    return *form;
  }
};

TEST_F(SpectrumFeed, DrawsOnlyWhilePlayingAndTheStreamIsInThePlayingState) {
  TForm1& f = Playing();
  feed.block = Tone();
  const struct {
    const char* what;
    bool playing;
    uint32_t state;
    bool hasData;
    bool asksState, asksData, draws;
  } cases[] = {
      {"not playing", false, ENGINE_ACTIVE_PLAYING, true, false, false, false},
      {"stopped", true, ENGINE_ACTIVE_STOPPED, true, true, false, false},
      {"stalled", true, ENGINE_ACTIVE_STALLED, true, true, false, false},
      {"paused", true, 3, true, true, false, false},
      {"no data this tick", true, ENGINE_ACTIVE_PLAYING, false, true, true, false},
      {"playing", true, ENGINE_ACTIVE_PLAYING, true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    feed.stateAsked.clear();
    feed.dataAsked.clear();
    feed.state = c.state;
    feed.hasData = c.hasData;
    f.Session().SetPhase(c.playing ? PlayerPhase::Playing : PlayerPhase::Stopped);
    FindControl<SpectrumBox>(f, "PaintFrame")->Surface().fill(qRgb(0, 0, 255));
    f.render_timerTimer();
    EXPECT_EQ(feed.stateAsked, c.asksState ? std::vector<uint32_t>{77} : std::vector<uint32_t>{});
    using Asked = std::vector<std::pair<uint32_t, uint32_t>>;
    const Asked asked = c.asksData ? Asked{{77, 0x80000002u}} : Asked{};
    EXPECT_EQ(feed.dataAsked, asked);
    if (c.draws) {
      EXPECT_EQ(Picture(FindControl<SpectrumBox>(f, "PaintFrame")->Surface()), ToneFrame());
    } else {
      EXPECT_EQ(f.Analyser()->BarLevels[20], 0);
      EXPECT_EQ(FindControl<SpectrumBox>(f, "PaintFrame")->Surface().pixel(0, 0), qRgb(0, 0, 255)) << "drawn";
    }
  }
  // Silence: the tone's bar falls, its peak follows one pixel a frame.
  feed.block = FftBlock{};
  for (int frame = 0; frame < 100; ++frame) f.render_timerTimer();
  EXPECT_EQ(Picture(FindControl<SpectrumBox>(f, "PaintFrame")->Surface()), SilenceFrame());
}

TEST_F(SpectrumFeed, ThePictureStaysAfterStopUntilTheAreaIsRepainted) {
  TForm1& f = Playing();
  f.show();
  ASSERT_TRUE(PumpUntil([&] { return f.isVisible(); }));
  feed.block = Tone();
  f.render_timerTimer();
  ASSERT_TRUE(PumpUntil([&] { return Picture(OnScreen(f)) == ToneFrame(); })) << "the frame never showed";

  f.sBitBtn1Click();
  feed.block = FftBlock{};
  for (int tick = 0; tick < 5; ++tick) f.render_timerTimer();
  PumpFor(100ms);
  EXPECT_EQ(Picture(OnScreen(f)), ToneFrame());
  EXPECT_EQ(f.Analyser()->BarLevels[20], 100) << "the levels stay for the next Play";

  // A repaint no frame asked for shows the panel behind the box.
  FindControl<QFrame>(f, "sPanel7")->repaint();
  PumpFor(50ms);
  EXPECT_EQ(GreenPixels(OnScreen(f)), 0);
}

TEST_F(SpectrumFeed, TheTimerRunsOnlyWhileAStreamPlaysOnScreen) {
  TForm1& f = Playing();
  EXPECT_FALSE(FindControl<QTimer>(f, "render_timer")->isActive()) << "the window is not shown yet";
  f.show();
  EXPECT_TRUE(FindControl<QTimer>(f, "render_timer")->isActive());
  f.HideToTray();  // hides, or minimizes where the desktop has no tray
  EXPECT_FALSE(FindControl<QTimer>(f, "render_timer")->isActive());
  f.RestoreFromTray();
  EXPECT_TRUE(FindControl<QTimer>(f, "render_timer")->isActive());
  f.showMinimized();
  EXPECT_FALSE(FindControl<QTimer>(f, "render_timer")->isActive());
  f.showNormal();
  EXPECT_TRUE(FindControl<QTimer>(f, "render_timer")->isActive());
  f.sBitBtn1Click();
  EXPECT_FALSE(FindControl<QTimer>(f, "render_timer")->isActive());
  f.hide();
  f.sbitbtn3Click();
  EXPECT_FALSE(FindControl<QTimer>(f, "render_timer")->isActive()) << "playing, but not on screen";
  f.show();
  EXPECT_TRUE(FindControl<QTimer>(f, "render_timer")->isActive());
}

// While the window is in the tray the feed sleeps; back on the screen the
// analyser first falls for every 20 ms step it missed, so its first frame is
// the one a feed that never stopped would have shown. A Stop in the tray
// ends the missed time there: after Stop the levels stay.
TEST_F(SpectrumFeed, BackFromTheTrayTheFirstFrameIsTheOneANeverStoppedFeedShows) {
  TForm1& f = Playing();
  int64_t clock = 5000;
  f.SetSpectrumClock([&] { return clock; });
  f.show();
  feed.block = Tone();
  f.render_timerTimer();
  ASSERT_EQ(f.Analyser()->BarLevels[20], 100);
  // The same analyser fed every tick, silence while the window was away.
  TSpectrum never = *f.Analyser();
  QImage neverShown(FindControl<SpectrumBox>(f, "PaintFrame")->Surface().size(), QImage::Format_RGB32);
  const FftBlock silence{};

  f.HideToTray();
  ASSERT_FALSE(FindControl<QTimer>(f, "render_timer")->isActive());
  clock += 8 * 20 + 13;  // eight whole steps and a part of one
  f.RestoreFromTray();
  ASSERT_TRUE(FindControl<QTimer>(f, "render_timer")->isActive());
  feed.block = silence;
  f.render_timerTimer();
  for (int tick = 0; tick < 8 + 1; ++tick) never.RenderFrame(neverShown, silence, 2, -1);
  EXPECT_EQ(f.Analyser()->BarLevels, never.BarLevels);
  EXPECT_EQ(f.Analyser()->PeakLevels, never.PeakLevels);
  EXPECT_EQ(Picture(FindControl<SpectrumBox>(f, "PaintFrame")->Surface()), Picture(neverShown));
  ASSERT_EQ(f.Analyser()->PeakLevels[20], 91) << "the peak falls one pixel a frame";

  // Away again, Stopped from the tray after five steps, back much later.
  f.HideToTray();
  clock += 5 * 20;
  f.sBitBtn1Click();
  clock += 60000;
  f.RestoreFromTray();
  never.AdvanceSilentFrames(5);
  EXPECT_EQ(f.Analyser()->PeakLevels, never.PeakLevels);
  EXPECT_EQ(f.Analyser()->PeakLevels[20], 86);
}

// Records the paint events of every widget of one window, in window coordinates.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~PaintLog() override { qApp->removeEventFilter(this); }
  std::vector<std::pair<QString, QRect>> paints;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint && widget && widget->window() == window_) {
      const QRect rect = static_cast<QPaintEvent*>(event)->rect();
      paints.push_back({widget->objectName(), QRect(widget->mapTo(window_, rect.topLeft()), rect.size())});
    }
    return false;
  }

 private:
  QWidget* window_;
};

TEST_F(SpectrumFeed, AFrameRepaintsTheSpectrumsRectangleAndNothingElse) {
  TForm1& f = Playing();
  f.show();
  PumpFor(200ms);  // the first full paint of the window
  FindControl<QTimer>(f, "render_timer")->stop();  // the test makes the frames
  PaintLog log(&f);
  auto boxPaints = [&] {
    return std::count_if(log.paints.begin(), log.paints.end(),
                         [](const auto& paint) { return paint.first == QLatin1String("PaintFrame"); });
  };
  for (int frame = 0; frame < 10; ++frame) {
    feed.block[65] = (static_cast<float>(frame * 4) + 0.5f) / 500.0f;  // rising, within the box
    f.render_timerTimer();
    PumpFor(25ms);
  }
  const QRect box(FindControl<SpectrumBox>(f, "PaintFrame")->mapTo(&f, QPoint(0, 0)),
                  FindControl<SpectrumBox>(f, "PaintFrame")->size());
  std::set<std::string> outside, behind;
  for (const auto& [name, rect] : log.paints) {
    if (!box.contains(rect)) outside.insert(name.toStdString());
    if (name != QLatin1String("PaintFrame")) behind.insert(name.toStdString());
  }
  EXPECT_EQ(outside, std::set<std::string>{}) << "painted outside the spectrum";
  // A frame covers the box: the panels behind it are not painted for it.
  EXPECT_EQ(behind, std::set<std::string>{});
  EXPECT_GE(boxPaints(), 5);

  // A frame the screen shows already is not painted again...
  const auto before = boxPaints();
  for (int frame = 0; frame < 5; ++frame) {
    f.render_timerTimer();
    PumpFor(25ms);
  }
  EXPECT_EQ(boxPaints(), before);
  // ...unless the box lost it to a repaint of the panel behind.
  FindControl<QFrame>(f, "sPanel7")->repaint();
  PumpFor(25ms);
  ASSERT_EQ(GreenPixels(OnScreen(f)), 0);
  f.render_timerTimer();
  EXPECT_TRUE(PumpUntil([&] { return GreenPixels(OnScreen(f)) > 0; })) << "the same frame must show again";
}

}  // namespace
