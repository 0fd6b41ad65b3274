// The click rule of the clickable panel and label: a click is a left press
// and release inside the widget; both are taken, so a click on a child never
// also counts for its parent.
#pragma once

#include <QMouseEvent>
#include <QWidget>

namespace clicks {

inline bool TakePress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  event->accept();
  return true;
}

inline bool TakeClick(QWidget* widget, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  event->accept();
  return widget->rect().contains(event->position().toPoint());
}

}  // namespace clicks
