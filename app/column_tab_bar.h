// Tabs on the left side, each in a column of its own with its caption
// turned, so that whole captions fit beside a low page control where tabs
// stacked one over the other would be cut short.
#pragma once

#include <QTabBar>

class ColumnTabBar : public QTabBar {
  Q_OBJECT

 public:
  explicit ColumnTabBar(QWidget* parent = nullptr);

  // Where tab `index` is drawn and takes clicks.
  QRect ColumnRect(int index) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  QSize tabSizeHint(int index) const override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class PageControl;
  void KeepRowLayout();
  int ColumnAt(const QPoint& point) const;
  int ColumnWidth() const;
  int hovered_ = -1;
};
