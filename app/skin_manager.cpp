#include "skin_manager.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>

#include "dialogs.h"
#include "glyphs.h"

namespace {

QColor Blend(const QColor& a, const QColor& b, int bShare) {
  const auto mix = [bShare](int x, int y) { return (x * (100 - bShare) + y * bShare) / 100; };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// The glyphs are drawn in the colours a skin gives an unnamed tool button:
// its text colour, its disabled text colour and its selection colour.
GlyphInk InkOfSkin() {
  QToolButton probe;
  probe.ensurePolished();
  const QPalette palette = probe.palette();
  GlyphInk ink;
  ink.ink = palette.color(QPalette::Active, QPalette::ButtonText);
  ink.disabled = palette.color(QPalette::Disabled, QPalette::ButtonText);
  ink.accent = palette.color(QPalette::Active, QPalette::Highlight);
  ink.hovered = Blend(ink.ink, ink.accent, 40);
  return ink;
}

}  // namespace

bool SkinManager::ApplySkin(const QString& name) {
  const LoadedSkin skin = library_.Load(name);
  if (!skin.Ok()) {
    ActiveDialogs().Message(QString::fromUtf8(kApplicationTitle),
                            QStringLiteral("The skin \"%1\" cannot be loaded:\n%2").arg(skin.name, skin.error),
                            Dialogs::Icon::Error);
    return false;
  }
  // Skins are drawn over one base style everywhere, so a skin looks the same
  // on every desktop.
  if (QApplication::style()->name().compare(u"fusion", Qt::CaseInsensitive) != 0)
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  qApp->setStyleSheet(skin.styleSheet);
  current_ = skin.name;
  SetGlyphInk(InkOfSkin());
  for (QWidget* widget : QApplication::allWidgets()) widget->update();
  emit SkinApplied();
  return true;
}
