#include "spectrum_box.h"

#include <QPainter>

QImage& SpectrumBox::Surface() {
  // The analyser's own format, so its copy is a plain one and painting the
  // surface needs no conversion.
  if (surface_.size() != size()) surface_ = QImage(size(), QImage::Format_RGB32);
  return surface_;
}

void SpectrumBox::ShowFrame() {
  framePending_ = true;
  update();
}

void SpectrumBox::paintEvent(QPaintEvent* /*event*/) {
  if (!framePending_) return;
  framePending_ = false;
  QPainter painter(this);
  painter.drawImage(0, 0, surface_);
}
