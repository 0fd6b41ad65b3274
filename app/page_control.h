// A page control with its tabs in columns on the left.
#pragma once

#include <QTabWidget>

#include "column_tab_bar.h"

class PageControl : public QTabWidget {
  Q_OBJECT

 public:
  explicit PageControl(QWidget* parent = nullptr);
  ColumnTabBar* Columns() const { return columns_; }

 private:
  ColumnTabBar* columns_;
};
