#include "widgets.h"

#include <QMouseEvent>

void ClickableFrame::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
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
