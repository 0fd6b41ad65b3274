// The live spectrum: the analyser's configuration and its 20 ms feed.
#include <QEvent>
#include <QTimer>

#include "form1.h"

namespace {

// Tells the window whenever it is shown, hidden, minimized or restored.
class WindowSeenWatch : public QObject {
 public:
  WindowSeenWatch(QWidget* window, std::function<void()> changed)
      : QObject(window), changed_(std::move(changed)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowStateChange:
        changed_();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> changed_;
};

}  // namespace

void TForm1::CreateSpectrum() {
  Spectrum = std::make_unique<TSpectrum>(PaintFrame->width(), PaintFrame->height());
  Spectrum->BinStep = 3;
  Spectrum->BarColor = 0x0000FF00;       // green
  Spectrum->PeakMarkColor = 0x000000FF;  // red
  Spectrum->ClearColor = 0x00000000;     // black
  Spectrum->DrawStyle = 0;               // lines
  Spectrum->BlockWidth = 1;
  Spectrum->BarDecay = 6;
  new WindowSeenWatch(this, [this] { UpdateRenderTimer(); });
}

// Frames nobody can see change nothing a user sees: the feed runs only while
// a stream plays in a window on the screen, so a player in the tray does not
// wake 50 times a second.
void TForm1::UpdateRenderTimer() {
  const bool run = Playing && isVisible() && !isMinimized();
  if (run == render_timer->isActive()) return;
  if (run)
    render_timer->start();
  else
    render_timer->stop();
}

void TForm1::render_timerTimer() {
  if (!Playing || !Spectrum) return;
  const uint32_t stream = StreamHandle();
  if (engine_.ChannelIsActive(stream) != ENGINE_ACTIVE_PLAYING) return;
  FftBlock block{};
  // No data for this tick (the stream went away meanwhile): skip the frame.
  if (engine_.ChannelGetData(stream, block.data(), ENGINE_DATA_FFT1024) == 0xFFFFFFFFu) return;
  Spectrum->RenderFrame(PaintFrame->Surface(), block, 2, -1);
  PaintFrame->ShowFrame();
}
