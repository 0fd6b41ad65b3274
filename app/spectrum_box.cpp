#include "spectrum_box.h"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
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

xcb_connection_t* X11Connection() {
  if (qGuiApp == nullptr) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

// Whether the server takes our 32-bit pixels as they are for a window of
// `depth`: four bytes a pixel, blue first, rows unpadded.
bool TakesRgb32(xcb_connection_t* connection, uint8_t depth) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (depth != 24 && depth != 32)) return false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth == depth) return it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
  }
  return false;
}

}  // namespace

SpectrumBox::~SpectrumBox() {
  if (x11Gc_ == 0) return;
  if (xcb_connection_t* connection = X11Connection()) xcb_free_gc(connection, x11Gc_);
}

QImage& SpectrumBox::Surface() {
  // The analyser's own format, so its copy is a plain one and painting the
  // surface needs no conversion.
  if (surface_.size() != size()) {
    surface_ = QImage(size(), QImage::Format_RGB32);
    onScreen_ = QImage(size(), QImage::Format_RGB32);
    showing_ = false;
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

bool SpectrumBox::PutOnX11Window() {
  QWidget* top = window();
  QWindow* handle = top->windowHandle();
  // A scaled window has more device pixels than the frame: Qt scales it.
  if (handle == nullptr || handle->devicePixelRatio() != 1.0 || !isVisible()) return false;
  const auto id = static_cast<uint32_t>(top->internalWinId());
  if (id == 0 || !PrepareX11Window(id)) return false;
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) return false;
  const QPoint at = mapTo(top, QPoint(0, 0));
  xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, x11Gc_, static_cast<uint16_t>(surface_.width()),
                static_cast<uint16_t>(surface_.height()), static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), 0,
                x11Depth_, static_cast<uint32_t>(surface_.sizeInBytes()), surface_.constBits());
  xcb_flush(connection);
  return true;
}

bool SpectrumBox::PrepareX11Window(uint32_t id) {
  if (id == x11Window_) return x11Gc_ != 0;
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) return false;
  if (x11Gc_ != 0) xcb_free_gc(connection, x11Gc_);
  x11Window_ = id;
  x11Gc_ = 0;
  // Once per window: the one round trip of the direct way.
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
  if (geometry == nullptr) return false;
  x11Depth_ = geometry->depth;
  std::free(geometry);
  const auto bytes = static_cast<uint64_t>(surface_.sizeInBytes());
  if (!TakesRgb32(connection, x11Depth_) || surface_.bytesPerLine() != surface_.width() * 4 ||
      bytes + 64 > static_cast<uint64_t>(xcb_get_maximum_request_length(connection)) * 4) {
    return false;
  }
  x11Gc_ = xcb_generate_id(connection);
  const uint32_t noExposures = 0;
  xcb_create_gc(connection, x11Gc_, id, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  if (watched_ != window()->windowHandle()) {
    if (watched_) watched_->removeEventFilter(this);
    watched_ = window()->windowHandle();
    watched_->installEventFilter(this);
  }
  return true;
}
