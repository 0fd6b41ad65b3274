// The info text. InfoText() is the text exactly as set ("\rconnecting...",
// " Artist - Song"); the label shows it without the carriage returns, always
// as plain text, and assistive technology reads what is shown.
#pragma once

#include <QString>

#include "clickable_label.h"

class InfoLabel : public ClickableLabel {
  Q_OBJECT

 public:
  explicit InfoLabel(QWidget* parent = nullptr);

  void SetInfoText(const QString& text);
  const QString& InfoText() const { return info_; }
  // The text as shown.
  static QString DisplayForm(const QString& text);

 signals:
  void infoTextChanged(const QString& text);

 private:
  QString info_;
};
