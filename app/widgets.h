// Small widgets the main window's layout needs beyond Qt's own: panels and
// labels that report clicks, and the info label that keeps its text exactly
// (with its leading carriage returns) while showing a readable form of it.
#pragma once

#include <QAbstractListModel>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QString>
#include <QTableView>
#include <string>
#include <vector>

// Moves a window to the middle of the primary screen's free area.
void CenterOnScreen(QWidget& window);

// A list box over a one-column model, one line of text per row. A list view
// lays out every row again whenever a row is added, which a history of a
// hundred thousand lines feels on every title; a table of fixed-height rows
// without headers looks the same and only ever measures the rows it shows.
class SongListBox : public QTableView {
  Q_OBJECT

 public:
  explicit SongListBox(QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void FitRowHeight();
};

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

// The station box: a view of the station lines themselves, showing each
// line's name part. A list of a million stations then costs no item object
// and no copied name per row. Call Reload() after the lines changed.
class StationBox : public QListView {
 public:
  StationBox(const std::vector<std::string>* lines, QWidget* parent);

  void Reload();
  int count() const;
  int currentRow() const;       // -1: none
  void setCurrentRow(int row);  // selects that row alone; -1 clears
  bool RowSelected(int row) const;
  QString Name(int row) const;

 private:
  class Names : public QAbstractListModel {
   public:
    Names(const std::vector<std::string>* lines, QObject* parent) : QAbstractListModel(parent), lines_(lines) {}
    int rowCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void Reload();

   private:
    const std::vector<std::string>* lines_;
  };
  Names* names_;
};

#include <QTabBar>
#include <QTabWidget>

// Tabs on the left side, each in a column of its own with its caption
// turned, so that whole captions fit beside a low page control where tabs
// stacked one over the other would be cut short.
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
  int ColumnAt(const QPoint& point) const;
  int ColumnWidth() const;
  int hovered_ = -1;
};

// A page control with its tabs in columns on the left.
class PageControl : public QTabWidget {
  Q_OBJECT

 public:
  explicit PageControl(QWidget* parent = nullptr);
  ColumnTabBar* Columns() const { return columns_; }

 private:
  ColumnTabBar* columns_;
};
