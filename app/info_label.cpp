#include "info_label.h"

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
  emit infoTextChanged(text);
}
