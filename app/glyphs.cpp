#include "glyphs.h"

#include <QPainter>
#include <cmath>
#include <QPainterPath>
#include <QPolygonF>

namespace {

void DrawSpeaker(QPainter& p, double s) {
  QPolygonF body;
  body << QPointF(0.10 * s, 0.38 * s) << QPointF(0.28 * s, 0.38 * s) << QPointF(0.52 * s, 0.15 * s)
       << QPointF(0.52 * s, 0.85 * s) << QPointF(0.28 * s, 0.62 * s) << QPointF(0.10 * s, 0.62 * s);
  p.drawPolygon(body);
}

void DrawWaves(QPainter& p, double s) {
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(0.45 * s, 0.30 * s, 0.25 * s, 0.40 * s), -60 * 16, 120 * 16);
  p.drawArc(QRectF(0.45 * s, 0.15 * s, 0.45 * s, 0.70 * s), -60 * 16, 120 * 16);
}

}  // namespace

QPixmap GlyphPixmap(Glyph glyph, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  const QColor ink(40, 40, 48);
  p.setPen(QPen(ink, s / 12.0));
  p.setBrush(ink);
  switch (glyph) {
    case Glyph::Play: {
      QPolygonF tri;
      tri << QPointF(0.25 * s, 0.15 * s) << QPointF(0.85 * s, 0.5 * s) << QPointF(0.25 * s, 0.85 * s);
      p.drawPolygon(tri);
      break;
    }
    case Glyph::Stop:
      p.drawRect(QRectF(0.22 * s, 0.22 * s, 0.56 * s, 0.56 * s));
      break;
    case Glyph::AddFavorite:
    case Glyph::Favorites: {
      QPolygonF star;
      for (int i = 0; i < 10; ++i) {
        const double r = (i % 2 == 0 ? 0.45 : 0.2) * s;
        const double a = -1.5707963 + i * 0.6283185;
        star << QPointF(0.5 * s + r * std::cos(a), 0.52 * s + r * std::sin(a));
      }
      if (glyph == Glyph::Favorites) p.setBrush(Qt::NoBrush);
      p.drawPolygon(star);
      break;
    }
    case Glyph::Search:
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(0.15 * s, 0.15 * s, 0.45 * s, 0.45 * s));
      p.drawLine(QPointF(0.55 * s, 0.55 * s), QPointF(0.85 * s, 0.85 * s));
      break;
    case Glyph::SpeakerStruck:
      DrawSpeaker(p, s);
      p.drawLine(QPointF(0.62 * s, 0.30 * s), QPointF(0.92 * s, 0.70 * s));
      p.drawLine(QPointF(0.62 * s, 0.70 * s), QPointF(0.92 * s, 0.30 * s));
      break;
    case Glyph::SpeakerWaves:
    case Glyph::TraySound:
      DrawSpeaker(p, s);
      DrawWaves(p, s);
      break;
    case Glyph::TrayMuted:
      DrawSpeaker(p, s);
      p.setPen(QPen(QColor(210, 30, 30), s / 9.0));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(0.08 * s, 0.08 * s, 0.84 * s, 0.84 * s));
      p.drawLine(QPointF(0.22 * s, 0.22 * s), QPointF(0.78 * s, 0.78 * s));
      break;
    case Glyph::Select: {
      QPolygonF tri;
      tri << QPointF(0.3 * s, 0.2 * s) << QPointF(0.75 * s, 0.5 * s) << QPointF(0.3 * s, 0.8 * s);
      p.drawPolygon(tri);
      break;
    }
    case Glyph::Add:
      p.drawLine(QPointF(0.5 * s, 0.2 * s), QPointF(0.5 * s, 0.8 * s));
      p.drawLine(QPointF(0.2 * s, 0.5 * s), QPointF(0.8 * s, 0.5 * s));
      break;
    case Glyph::Remove:
      p.drawLine(QPointF(0.2 * s, 0.5 * s), QPointF(0.8 * s, 0.5 * s));
      break;
  }
  return pixmap;
}

QIcon GlyphIcon(Glyph glyph, int size) { return QIcon(GlyphPixmap(glyph, size)); }
