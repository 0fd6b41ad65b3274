// The info text. InfoText() is the text exactly as set ("\rconnecting...",
// " Artist - Song"); the label shows it without the carriage returns, always
// as plain text, and assistive technology reads what is shown. Its height
// follows its text, font and skin at once, as far as its panel allows.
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

  // The height of one line: the label never gets lower.
  static constexpr int kMinimumHeight = 14;

 signals:
  void infoTextChanged(const QString& text);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void FitHeight();
  QString info_;
};
