// PaintFrame, the paint box of the live spectrum. It shows only what the
// analyser last copied into its surface, and paints nothing of its own: a
// repaint that no new frame asked for (after being covered, hidden or
// restyled) shows the panel behind it until the next frame.
#pragma once

#include <QImage>
#include <QWidget>

class SpectrumBox : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  // The image frames are copied into, at the box's size; made again only
  // when that size changes, never per frame.
  QImage& Surface();
  // Puts what was just copied on the screen, repainting the box's own
  // rectangle only, and only when the screen does not show that picture
  // already: a repaint costs far more than the frame.
  void ShowFrame();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage surface_;
  QImage onScreen_;            // the picture last painted, while showing_
  bool showing_ = false;       // the box shows onScreen_, not the panel behind
  bool framePending_ = false;  // a frame was copied and is not painted yet
};
