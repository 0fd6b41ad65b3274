// The live spectrum: the analyser's configuration and its 20 ms feed.
#include <QTimer>

#include "form1.h"

void TForm1::CreateSpectrum() {
  Spectrum = std::make_unique<TSpectrum>(PaintFrame->width(), PaintFrame->height());
  Spectrum->BinStep = 3;
  Spectrum->BarColor = 0x0000FF00;       // green
  Spectrum->PeakMarkColor = 0x000000FF;  // red
  Spectrum->ClearColor = 0x00000000;     // black
  Spectrum->DrawStyle = 0;               // lines
  Spectrum->BlockWidth = 1;
  Spectrum->BarDecay = 6;
}

// Frames nobody can see change nothing a user sees: the feed runs only while
// a stream plays in a window on the screen, so a player in the tray does not
// wake 50 times a second.
void TForm1::UpdateRenderTimer() {
  const bool run = session_.Playing() && isVisible() && !isMinimized();
  if (run == render_timer->isActive()) return;
  if (run)
    render_timer->start();
  else
    render_timer->stop();
}

void TForm1::render_timerTimer() {
  if (!session_.Playing() || !Spectrum) return;
  const uint32_t stream = StreamHandle();
  if (engine_.ChannelIsActive(stream) != ENGINE_ACTIVE_PLAYING) return;
  FftBlock block{};
  // No data for this tick (the stream went away meanwhile): skip the frame.
  if (engine_.ChannelGetData(stream, block.data(), ENGINE_DATA_FFT1024) == 0xFFFFFFFFu) return;
  Spectrum->RenderFrame(PaintFrame->Surface(), block, 2, -1);
  PaintFrame->ShowFrame();
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  UpdateRenderTimer();
}

void TForm1::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  UpdateRenderTimer();
}
