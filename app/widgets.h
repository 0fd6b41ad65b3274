// Small widgets the main window's layout needs beyond Qt's own: panels and
// labels that report clicks, and the info label that keeps its text exactly
// (with its leading carriage returns) while showing a readable form of it.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>

// A click is a left press and release inside the widget; both are taken,
// so a click on a child never also counts for its parent.
class ClickableFrame : public QFrame {
  Q_OBJECT

 public:
  using QFrame::QFrame;

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class ClickableLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// The info text. InfoText() is the text exactly as set ("\rconnecting...",
// " Artist - Song"); the label shows it without the carriage returns, and
// assistive technology reads what is shown.
class InfoLabel : public ClickableLabel {
  Q_OBJECT

 public:
  using ClickableLabel::ClickableLabel;

  void SetInfoText(const QString& text);
  const QString& InfoText() const { return info_; }
  // The text as shown.
  static QString DisplayForm(const QString& text);

 signals:
  void infoTextChanged(const QString& text);

 private:
  QString info_;
};
