// The direct X11 path of the spectrum box: each frame put on the window's
// pixels with one request, past Qt's backing store.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>

#include "spectrum_box.h"

namespace {

xcb_connection_t* X11Connection() {
  if (qGuiApp == nullptr) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

// Whether the server takes our 32-bit pixels as they are for a window of
// `depth` and `visual`: four bytes a pixel, blue first, rows unpadded.
bool TakesRgb32(xcb_connection_t* connection, uint8_t depth, xcb_visualid_t visual) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (depth != 24 && depth != 32)) return false;
  bool format = false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth == depth) format = it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
  }
  if (!format) return false;
  for (auto screen = xcb_setup_roots_iterator(setup); screen.rem > 0; xcb_screen_next(&screen)) {
    for (auto d = xcb_screen_allowed_depths_iterator(screen.data); d.rem > 0; xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
        if (v.data->visual_id != visual) continue;
        return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000u &&
               v.data->green_mask == 0xFF00u && v.data->blue_mask == 0xFFu;
      }
    }
  }
  return false;
}

// Bytes a row of a w-pixel bitmap the server reads as we write it (bit x
// of a row in byte x / 8, lowest bit first); 0 when it reads them otherwise.
int BitmapStride(xcb_connection_t* connection, int w) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const int pad = setup->bitmap_format_scanline_pad;
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
      setup->bitmap_format_bit_order != XCB_IMAGE_ORDER_LSB_FIRST || (pad != 8 && pad != 16 && pad != 32)) {
    return 0;
  }
  return (w + pad - 1) / pad * (pad / 8);
}

}  // namespace

SpectrumBox::~SpectrumBox() {
  if (x11Gc_ != 0 && X11Connection() == x11_) xcb_free_gc(x11_, x11Gc_);
}

bool SpectrumBox::PutOnX11Window() {
  QWidget* top = window();
  QWindow* handle = top->windowHandle();
  // A scaled window has more device pixels than the frame: Qt scales it.
  if (handle == nullptr || handle->devicePixelRatio() != 1.0 || !isVisible() || surface_.isNull()) return false;
  const auto id = static_cast<uint32_t>(top->internalWinId());
  if (id == 0 || !PrepareX11Window(id)) return false;
  const QPoint at = mapTo(top, QPoint(0, 0));
  const auto w = static_cast<uint16_t>(surface_.width());
  const auto h = static_cast<uint16_t>(surface_.height());
  uint32_t ink = 0, paper = 0;
  if (PackTwoColors(ink, paper)) {
    if (ink != gcInk_ || paper != gcPaper_) {
      const uint32_t colors[] = {ink, paper};
      xcb_change_gc(x11_, x11Gc_, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, colors);
      gcInk_ = ink;
      gcPaper_ = paper;
    }
    xcb_put_image(x11_, XCB_IMAGE_FORMAT_XY_BITMAP, id, x11Gc_, w, h, static_cast<int16_t>(at.x()),
                  static_cast<int16_t>(at.y()), 0, 1, static_cast<uint32_t>(bitmap_.size()), bitmap_.data());
  } else {
    xcb_put_image(x11_, XCB_IMAGE_FORMAT_Z_PIXMAP, id, x11Gc_, w, h, static_cast<int16_t>(at.x()),
                  static_cast<int16_t>(at.y()), 0, x11Depth_, static_cast<uint32_t>(surface_.sizeInBytes()),
                  surface_.constBits());
  }
  xcb_flush(x11_);
  return true;
}

// Packs the surface into bitmap_ when it holds at most two colors: `paper`
// the top left pixel's, `ink` the other one's, as the window's pixel values.
bool SpectrumBox::PackTwoColors(uint32_t& ink, uint32_t& paper) {
  if (bitmapStride_ == 0 ||
      bitmap_.size() != static_cast<std::size_t>(bitmapStride_) * static_cast<std::size_t>(surface_.height())) {
    return false;
  }
  const int w = surface_.width();
  const QRgb ground = reinterpret_cast<const QRgb*>(surface_.constScanLine(0))[0];
  QRgb other = ground;
  std::fill(bitmap_.begin(), bitmap_.end(), uint8_t{0});
  for (int y = 0; y < surface_.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(surface_.constScanLine(y));
    uint8_t* bits = bitmap_.data() + static_cast<std::ptrdiff_t>(y) * bitmapStride_;
    for (int x = 0; x < w; ++x) {
      const QRgb p = row[x];
      if (p == ground) continue;
      if (other == ground) other = p;
      if (p != other) return false;
      bits[x / 8] = static_cast<uint8_t>(bits[x / 8] | (1u << (x % 8)));
    }
  }
  // An opaque 32-bit window keeps the alpha byte; a 24-bit one has none.
  const uint32_t mask = x11Depth_ == 32 ? 0xFFFFFFFFu : 0x00FFFFFFu;
  ink = other & mask;
  paper = ground & mask;
  return true;
}

bool SpectrumBox::PrepareX11Window(uint32_t id) {
  if (id == x11Window_) return x11Gc_ != 0;
  if (x11_ == nullptr) x11_ = X11Connection();
  if (x11_ == nullptr) return false;
  if (x11Gc_ != 0) xcb_free_gc(x11_, x11Gc_);
  x11Window_ = id;
  x11Gc_ = 0;
  // Once per window: the only round trips of the direct way.
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(x11_, xcb_get_geometry(x11_, id), nullptr);
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(x11_, xcb_get_window_attributes(x11_, id), nullptr);
  const bool known = geometry != nullptr && attributes != nullptr;
  x11Depth_ = geometry != nullptr ? geometry->depth : 0;
  const xcb_visualid_t visual = attributes != nullptr ? attributes->visual : 0;
  std::free(geometry);
  std::free(attributes);
  const auto bytes = static_cast<uint64_t>(surface_.sizeInBytes());
  if (!known || !TakesRgb32(x11_, x11Depth_, visual) || surface_.bytesPerLine() != surface_.width() * 4 ||
      bytes + 64 > static_cast<uint64_t>(xcb_get_maximum_request_length(x11_)) * 4) {
    return false;
  }
  bitmapStride_ = BitmapStride(x11_, surface_.width());
  bitmap_.assign(static_cast<std::size_t>(bitmapStride_) * static_cast<std::size_t>(surface_.height()), 0);
  x11Gc_ = xcb_generate_id(x11_);
  gcInk_ = gcPaper_ = 0;
  const uint32_t values[] = {0, 0, 0};  // foreground, background, no exposure events
  xcb_create_gc(x11_, x11Gc_, id, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
  if (watched_ != window()->windowHandle()) {
    if (watched_) watched_->removeEventFilter(this);
    watched_ = window()->windowHandle();
    watched_->installEventFilter(this);
  }
  return true;
}
