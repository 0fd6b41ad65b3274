#include "page_control.h"

PageControl::PageControl(QWidget* parent) : QTabWidget(parent), columns_(new ColumnTabBar(this)) {
  setTabBar(columns_);
  setTabPosition(QTabWidget::West);
}
