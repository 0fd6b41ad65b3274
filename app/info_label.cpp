#include "info_label.h"

#include <QEvent>
#include <algorithm>

#include "display_text.h"

InfoLabel::InfoLabel(QWidget* parent) : ClickableLabel(parent) {
  // A station's title is never markup.
  setTextFormat(Qt::PlainText);
}

// Every line break shows, the leading one too: it places the banners and
// status texts in the middle of the info area.
QString InfoLabel::DisplayForm(const QString& text) { return WithLineFeeds(text); }

void InfoLabel::SetInfoText(const QString& text) {
  info_ = text;
  setText(DisplayForm(text));
  FitHeight();
  emit infoTextChanged(text);
}

void InfoLabel::changeEvent(QEvent* event) {
  ClickableLabel::changeEvent(event);
  // A new font size or skin lays the text out again now, not at the next
  // text: a title at a larger size would be cut to half a line until then.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) FitHeight();
}

void InfoLabel::FitHeight() {
  // Down to the panel's bottom, with the margin the label keeps at its top.
  const int room = parentWidget() != nullptr ? parentWidget()->height() - 2 * y() : height();
  resize(width(), std::clamp(heightForWidth(width()), kMinimumHeight, std::max(kMinimumHeight, room)));
}
