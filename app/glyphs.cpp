/*
 * Draws each glyph as vectors inside a square of side s, with coordinates given as fractions of s,
 * so one set of shapes serves every size. Icons go through GlyphEngine and plain pictures through
 * Render, and both end in Draw, which picks colours by icon mode from one shared GlyphInk. Because
 * that ink is read while drawing, an icon takes a new colour at its next paint, whereas a label
 * holds a finished pixmap until RedrawGlyph replaces it. ShowGlyph therefore stores the glyph on
 * the label as a property, which RedrawGlyph and GlyphIconOf read back.
 */
#include "glyphs.h"

#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QToolButton>
#include <cmath>
#include <numbers>

namespace {

// The one ink object, returned by reference so that SetGlyphInk can assign through it. It starts
// with the default colours from GlyphInk.
GlyphInk& Ink() {
  static GlyphInk ink;
  return ink;
}

QColor InkFor(QIcon::Mode mode) {
  switch (mode) {
    case QIcon::Disabled:
      return Ink().disabled;
    case QIcon::Active:
      return Ink().hovered;
    case QIcon::Normal:
    case QIcon::Selected:
      break;
  }
  return Ink().ink;
}

QPen Stroke(const QColor& color, double width) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

QPainterPath Star(double cx, double cy, double outer, double inner) {
  QPainterPath star;
  // Ten corners, 36 degrees apart, alternate between the outer and inner radius. The start at
  // -pi/2 puts the first tip straight up, since y grows downwards: centre y 0.53 * s with outer
  // radius 0.42 * s gives a tip at 0.11 * s.
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 == 0 ? outer : inner;
    const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    const QPointF point(cx + r * std::cos(a), cy + r * std::sin(a));
    if (i == 0)
      star.moveTo(point);
    else
      star.lineTo(point);
  }
  star.closeSubpath();
  return star;
}

QPainterPath Speaker(double s, double left) {
  QPainterPath body;
  body.moveTo(left * s, 0.37 * s);
  body.lineTo((left + 0.16) * s, 0.37 * s);
  body.lineTo((left + 0.40) * s, 0.15 * s);
  body.lineTo((left + 0.40) * s, 0.85 * s);
  body.lineTo((left + 0.16) * s, 0.63 * s);
  body.lineTo(left * s, 0.63 * s);
  body.closeSubpath();
  return body;
}

void DrawWaves(QPainter& p, double s, double left, const QColor& color, double width) {
  p.setPen(Stroke(color, width));
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, so each arc runs from 55 degrees below the
  // three o'clock direction to 55 above it. With left = 0.58 the arcs reach furthest right at 0.76
  // * s and 0.94 * s.
  p.drawArc(QRectF((left - 0.12) * s, 0.32 * s, 0.30 * s, 0.36 * s), -55 * 16, 110 * 16);
  p.drawArc(QRectF((left - 0.14) * s, 0.16 * s, 0.50 * s, 0.68 * s), -55 * 16, 110 * 16);
}

// A tray image: a round badge that reads on light and dark panels alike.
void DrawTrayBadge(QPainter& p, double s, const QColor& top, const QColor& bottom) {
  QLinearGradient face(0, 0, 0, s);
  face.setColorAt(0, top);
  face.setColorAt(1, bottom);
  p.setPen(QPen(QColor(255, 255, 255, 200), std::max(1.0, s / 16)));
  p.setBrush(face);
  // Half the pen's width, because the outline straddles the ellipse's edge and would otherwise be
  // clipped. At s = 32 the pen is 2 wide and the inset 1, so the ring just touches the picture's
  // border.
  const double inset = std::max(0.5, s / 32);
  p.drawEllipse(QRectF(inset, inset, s - 2 * inset, s - 2 * inset));
}

// The white speaker on a tray badge, with what `beside` draws next to it.
template <typename Beside>
void DrawTraySpeaker(QPainter& p, double s, Beside beside) {
  p.save();
  // A margin of 0.12 on both sides plus the 0.76 scale fills the whole width, which centres the
  // speaker's square on the badge. `beside` runs under the same transform, so its pen widths
  // shrink by 0.76 too, and it has to set its own pen because none is active here.
  p.translate(0.12 * s, 0.12 * s);
  p.scale(0.76, 0.76);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPath(Speaker(s, 0.04));
  beside();
  p.restore();
}

void Draw(QPainter& p, Glyph glyph, double s, QIcon::Mode mode) {
  const QColor ink = InkFor(mode);
  const QColor accent = mode == QIcon::Disabled ? Ink().disabled : Ink().accent;
  // The base stroke that most glyphs scale from: 2 at s = 16, and never below 1.5, which takes
  // over under s = 12.
  const double line = std::max(1.5, s / 8);
  p.setRenderHint(QPainter::Antialiasing);
  // The starting pen and brush, which Play, Stop and Select use as they are; the other cases
  // replace what they need.
  p.setPen(Stroke(ink, line / 2));
  p.setBrush(ink);
  switch (glyph) {
    case Glyph::Play: {
      QPolygonF triangle;
      triangle << QPointF(0.28 * s, 0.16 * s) << QPointF(0.84 * s, 0.5 * s) << QPointF(0.28 * s, 0.84 * s);
      p.drawPolygon(triangle);
      break;
    }
    case Glyph::Stop:
      p.drawRoundedRect(QRectF(0.24 * s, 0.24 * s, 0.52 * s, 0.52 * s), 0.07 * s, 0.07 * s);
      break;
    case Glyph::AddFavorite: {
      p.setBrush(accent);
      p.setPen(Stroke(accent, line / 2));
      p.drawPath(Star(0.44 * s, 0.47 * s, 0.40 * s, 0.17 * s));
      // The plus, cut out of the star's corner.
      p.setPen(Stroke(ink, line));
      p.drawLine(QPointF(0.80 * s, 0.62 * s), QPointF(0.80 * s, 0.94 * s));
      p.drawLine(QPointF(0.64 * s, 0.78 * s), QPointF(0.96 * s, 0.78 * s));
      break;
    }
    case Glyph::Favorites: {
      p.setBrush(Qt::NoBrush);
      p.setPen(Stroke(ink, line * 0.8));
      p.drawPath(Star(0.5 * s, 0.53 * s, 0.42 * s, 0.18 * s));
      break;
    }
    case Glyph::Search:
      p.setBrush(Qt::NoBrush);
      p.setPen(Stroke(ink, line * 0.85));
      p.drawEllipse(QRectF(0.14 * s, 0.14 * s, 0.48 * s, 0.48 * s));
      p.setPen(Stroke(ink, line * 1.3));
      p.drawLine(QPointF(0.60 * s, 0.60 * s), QPointF(0.86 * s, 0.86 * s));
      break;
    case Glyph::SpeakerStruck:
      p.drawPath(Speaker(s, 0.06));
      p.setPen(Stroke(ink, line * 0.8));
      p.drawLine(QPointF(0.62 * s, 0.34 * s), QPointF(0.92 * s, 0.66 * s));
      p.drawLine(QPointF(0.62 * s, 0.66 * s), QPointF(0.92 * s, 0.34 * s));
      break;
    case Glyph::SpeakerWaves:
      p.drawPath(Speaker(s, 0.06));
      DrawWaves(p, s, 0.58, ink, line * 0.7);
      break;
    // The tray images use fixed colours, so neither the skin's ink nor the icon mode changes them.
    case Glyph::TraySound:
      DrawTrayBadge(p, s, QColor(0xd0, 0x3a, 0x52), QColor(0x7a, 0x14, 0x26));
      DrawTraySpeaker(p, s, [&] { DrawWaves(p, s, 0.56, Qt::white, std::max(1.2, s / 10)); });
      break;
    case Glyph::TrayMuted:
      DrawTrayBadge(p, s, QColor(0x86, 0x80, 0x82), QColor(0x4a, 0x44, 0x46));
      DrawTraySpeaker(p, s, [&] {
        p.setPen(Stroke(QColor(0xff, 0x9a, 0xa8), std::max(1.4, s / 9)));
        p.drawLine(QPointF(0.58 * s, 0.34 * s), QPointF(0.90 * s, 0.66 * s));
        p.drawLine(QPointF(0.58 * s, 0.66 * s), QPointF(0.90 * s, 0.34 * s));
      });
      break;
    case Glyph::Select: {
      QPolygonF triangle;
      triangle << QPointF(0.30 * s, 0.20 * s) << QPointF(0.78 * s, 0.5 * s) << QPointF(0.30 * s, 0.80 * s);
      p.drawPolygon(triangle);
      break;
    }
    case Glyph::Add:
      p.setPen(Stroke(ink, line));
      p.drawLine(QPointF(0.5 * s, 0.2 * s), QPointF(0.5 * s, 0.8 * s));
      p.drawLine(QPointF(0.2 * s, 0.5 * s), QPointF(0.8 * s, 0.5 * s));
      break;
    case Glyph::Remove:
      p.setPen(Stroke(ink, line));
      p.drawLine(QPointF(0.2 * s, 0.5 * s), QPointF(0.8 * s, 0.5 * s));
      break;
  }
}

QPixmap Render(Glyph glyph, const QSize& size, QIcon::Mode mode, qreal scale) {
  const int side = std::min(size.width(), size.height());
  QPixmap pixmap(QSize(side, side) * scale);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    Draw(p, glyph, side * scale, mode);
  }
  // Set only after painting: Draw gets its side in device pixels, and a ratio set earlier would
  // make the painter scale the glyph a second time. A side of 16 at scale 2 is drawn as 32 pixels,
  // then shown as 16.
  pixmap.setDevicePixelRatio(scale);
  return pixmap;
}

// Draws at the asked size and device scale every time, never from a scaled
// cache, and in the ink the skin has set by then.
class GlyphEngine : public QIconEngine {
 public:
  explicit GlyphEngine(Glyph glyph) : glyph_(glyph) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const int side = std::min(rect.width(), rect.height());
    painter->save();
    // Centres the square in the rectangle: in one of 30 x 20 the side is 20 and the glyph moves 5
    // to the right.
    painter->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
    Draw(*painter, glyph_, side, mode);
    painter->restore();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override { return Render(glyph_, size, mode, 1); }
  // `size` is in device pixels already; QIcon sets the ratio from it.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
    (void)scale;
    return Render(glyph_, size, mode, 1);
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int side = std::min(size.width(), size.height());
    return {side, side};
  }
  QIconEngine* clone() const override { return new GlyphEngine(glyph_); }
  QString key() const override { return QStringLiteral("sorvela-glyph"); }

 private:
  Glyph glyph_;
};

}  // namespace

void SetGlyphInk(const GlyphInk& ink) { Ink() = ink; }
const GlyphInk& CurrentGlyphInk() { return Ink(); }

QIcon GlyphIcon(Glyph glyph, int size) {
  (void)size;  // drawn at any size
  // The QIcon takes ownership of the engine.
  return QIcon(new GlyphEngine(glyph));
}

QPixmap GlyphPixmap(Glyph glyph, int size, QIcon::Mode mode) { return Render(glyph, QSize(size, size), mode, 1); }

namespace {
const char* const kGlyphProperty = "sorvelaGlyph";
}

void ShowGlyph(QLabel& label, Glyph glyph, int size) {
  label.setProperty(kGlyphProperty, static_cast<int>(glyph));
  label.setPixmap(GlyphPixmap(glyph, size));
}

void RedrawGlyph(QLabel& label) {
  const QVariant glyph = label.property(kGlyphProperty);
  // A label that never went through ShowGlyph has no such property and keeps its picture. The size
  // comes from the current pixmap, which is square with a ratio of 1, so its width is the size
  // ShowGlyph was given.
  if (glyph.isValid()) label.setPixmap(GlyphPixmap(static_cast<Glyph>(glyph.toInt()), label.pixmap().width()));
}

// Meant for a label set by ShowGlyph; without the property, toInt() yields 0, which is
// Glyph::Play.
QIcon GlyphIconOf(const QLabel& label) { return GlyphIcon(static_cast<Glyph>(label.property(kGlyphProperty).toInt())); }

QToolButton* MakeGlyphButton(QWidget* parent, const char* name, const QString& hint, Glyph glyph) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setToolTip(hint);
  button->setAccessibleName(hint);
  button->setIcon(GlyphIcon(glyph, 24));
  button->setAutoRaise(true);
  return button;
}
