#include "page_control.h"

PageControl::PageControl(QWidget* parent) : QTabWidget(parent), columns_(new ColumnTabBar(this)) {
  setTabBar(columns_);
  setTabPosition(QTabWidget::West);
  // The page control placed its bar on the west side and made its tabs
  // west tabs; the bar keeps its row of columns.
  columns_->KeepRowLayout();
}
