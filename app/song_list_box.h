// A list box over a one-column model, one line of text per row. A list view
// lays out every row again whenever a row is added, which a history of a
// hundred thousand lines feels on every title; a table of fixed-height rows
// without headers looks the same and only ever measures the rows it shows.
#pragma once

#include <QTableView>

class SongListBox : public QTableView {
  Q_OBJECT

 public:
  explicit SongListBox(QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void FitRowHeight();
};
