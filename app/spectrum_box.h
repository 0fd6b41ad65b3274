// PaintFrame, the paint box of the live spectrum. It shows only what the
// analyser last copied into its surface, and paints nothing of its own: a
// repaint that no new frame asked for (after being covered, hidden or
// restyled) shows the panel behind it until the next frame.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <vector>

class QWindow;
struct xcb_connection_t;

class SpectrumBox : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  ~SpectrumBox() override;

  // The image frames are copied into, at the box's size; made again only
  // when that size changes, never per frame.
  QImage& Surface();
  // Puts what was just copied on the screen, the box's own rectangle only,
  // and only when the screen does not show that picture already: a repaint
  // costs far more than the frame.
  void ShowFrame();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool PutOnX11Window();
  bool PrepareX11Window(uint32_t id);
  bool PackTwoColors(uint32_t& ink, uint32_t& paper);

  QImage surface_;
  QImage onScreen_;            // the picture last shown, while showing_
  bool showing_ = false;       // the box shows onScreen_, not the panel behind
  bool framePending_ = false;  // a frame was copied and is not painted yet
  // On X11 a frame goes to the window's pixels at once, past Qt's backing
  // store: a repaint through it costs a round trip to the server each time.
  xcb_connection_t* x11_ = nullptr;
  uint32_t x11Window_ = 0;  // the window the context below was made for
  uint32_t x11Gc_ = 0;      // 0: this window takes frames through Qt
  uint8_t x11Depth_ = 0;
  uint32_t gcInk_ = 0, gcPaper_ = 0;  // the context's colors now
  // A frame of two colors (the bars and the ground) goes as a bitmap, a
  // thirtieth of its pixels' bytes.
  std::vector<uint8_t> bitmap_;
  int bitmapStride_ = 0;  // bytes a row, 0: the server takes no such bitmaps
  QPointer<QWindow> watched_;  // whose exposures wipe the frame
};
