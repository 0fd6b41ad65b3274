#include "spectrum_box.h"

#include <QEvent>
#include <QPainter>
#include <QWindow>
#include <cstring>

namespace {

bool SamePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.format() != b.format()) return false;
  const auto bytes = static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(a.depth() / 8);
  for (int y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) != 0) return false;
  }
  return true;
}

}  // namespace

QImage& SpectrumBox::Surface() {
  // The analyser's own format, so its copy is a plain one and painting the
  // surface needs no conversion.
  if (surface_.size() != size()) {
    surface_ = QImage(size(), QImage::Format_RGB32);
    onScreen_ = QImage(size(), QImage::Format_RGB32);
    showing_ = false;
    x11Window_ = 0;  // the bitmap and the checks are made for one size
  }
  return surface_;
}

void SpectrumBox::ShowFrame() {
  if (showing_ && !framePending_ && SamePixels(surface_, onScreen_)) return;
  if (PutOnX11Window()) {
    showing_ = true;
  } else {
    framePending_ = true;
    // The frame covers the whole box: the panels behind need no repaint
    // for it. Any other repaint finds the box transparent again.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    update();
    return;
  }
  if (onScreen_.size() == surface_.size()) {
    std::memcpy(onScreen_.bits(), surface_.constBits(), static_cast<std::size_t>(surface_.sizeInBytes()));
  }
}

void SpectrumBox::paintEvent(QPaintEvent* /*event*/) {
  showing_ = framePending_;
  if (!framePending_) return;
  framePending_ = false;
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  QPainter painter(this);
  painter.drawImage(0, 0, surface_);
  if (onScreen_.size() == surface_.size()) {
    std::memcpy(onScreen_.bits(), surface_.constBits(), static_cast<std::size_t>(surface_.sizeInBytes()));
  }
}

// An exposure is refilled from Qt's backing store, which never held the
// frames that went past it: the next frame must be put again.
bool SpectrumBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watched_ && event->type() == QEvent::Expose) showing_ = false;
  return QWidget::eventFilter(watched, event);
}
