#include "widgets.h"

#include <QMouseEvent>

namespace {

bool TakePress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  event->accept();
  return true;
}

bool TakeClick(QWidget* widget, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  event->accept();
  return widget->rect().contains(event->position().toPoint());
}

}  // namespace

void ClickableFrame::mousePressEvent(QMouseEvent* event) {
  if (!TakePress(event)) QFrame::mousePressEvent(event);
}

void ClickableFrame::mouseReleaseEvent(QMouseEvent* event) {
  if (TakeClick(this, event)) emit clicked();
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
  if (!TakePress(event)) QLabel::mousePressEvent(event);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (TakeClick(this, event)) emit clicked();
}

QString InfoLabel::DisplayForm(const QString& text) {
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.remove(QChar(u'\r'));
  // The leading line break of the banners only positions them.
  if (shown.startsWith(u'\n')) shown.remove(0, 1);
  return shown;
}

void InfoLabel::SetInfoText(const QString& text) {
  info_ = text;
  setText(DisplayForm(text));
  emit infoTextChanged(text);
}
