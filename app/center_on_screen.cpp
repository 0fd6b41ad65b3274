/*
 * Aligns the window's middle with that of the primary screen's available area; without a screen
 * the window stays put.
 */
#include "center_on_screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void CenterOnScreen(QWidget& window) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    const QSize size = window.frameSize().isValid() ? window.frameSize() : window.size();
    window.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
  }
}
