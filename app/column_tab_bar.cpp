#include "column_tab_bar.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QToolTip>
#include <algorithm>

ColumnTabBar::ColumnTabBar(QWidget* parent) : QTabBar(parent) {
  KeepRowLayout();
  setElideMode(Qt::ElideNone);
  setUsesScrollButtons(false);
  setDrawBase(false);
  setMouseTracking(true);
}

// The columns stand side by side: QTabBar's own layout of a row, one
// column a tab, puts each tab where it is drawn, so what Qt reports of a tab
// (its rectangle to assistive technology, tabAt) is where it shows.
void ColumnTabBar::KeepRowLayout() {
  if (shape() != QTabBar::RoundedNorth) setShape(QTabBar::RoundedNorth);
}

int ColumnTabBar::ColumnWidth() const { return fontMetrics().height() + 6; }

QRect ColumnTabBar::ColumnRect(int index) const {
  if (index < 0 || index >= count()) return {};
  return tabRect(index);
}

int ColumnTabBar::ColumnAt(const QPoint& point) const {
  for (int i = 0; i < count(); ++i)
    if (ColumnRect(i).contains(point)) return i;
  return -1;
}

QSize ColumnTabBar::tabSizeHint(int index) const {
  // The caption runs along the column, with room for the tab's frame; the
  // column is as high as the bar.
  return {ColumnWidth(), std::max(fontMetrics().horizontalAdvance(tabText(index)) + 14, height())};
}

QSize ColumnTabBar::sizeHint() const {
  int tallest = 0;
  for (int i = 0; i < count(); ++i) tallest = std::max(tallest, tabSizeHint(i).height());
  return {count() * ColumnWidth(), tallest};
}

QSize ColumnTabBar::minimumSizeHint() const { return sizeHint(); }

void ColumnTabBar::paintEvent(QPaintEvent* event) {
  (void)event;
  QStylePainter painter(this);
  for (int i = 0; i < count(); ++i) {
    QStyleOptionTab option;
    initStyleOption(&option, i);
    // Laid out as a row, drawn as tabs on the west side: turned captions.
    option.shape = QTabBar::RoundedWest;
    option.rect = ColumnRect(i);
    option.text = tabText(i);
    option.state.setFlag(QStyle::State_MouseOver, i == hovered_ && isTabEnabled(i));
    painter.drawControl(QStyle::CE_TabBarTab, option);
  }
}

void ColumnTabBar::mousePressEvent(QMouseEvent* event) {
  // The columns are not where QTabBar would put the tabs, so clicks are
  // mapped here and never reach its own handling.
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const int index = ColumnAt(event->position().toPoint());
  if (index >= 0 && isTabEnabled(index)) setCurrentIndex(index);
}

void ColumnTabBar::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void ColumnTabBar::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  const int index = ColumnAt(event->position().toPoint());
  if (index != hovered_) {
    hovered_ = index;
    update();
  }
}

void ColumnTabBar::leaveEvent(QEvent* event) {
  QTabBar::leaveEvent(event);
  hovered_ = -1;
  update();
}

bool ColumnTabBar::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int index = ColumnAt(help->pos());
    if (index >= 0 && !tabToolTip(index).isEmpty())
      QToolTip::showText(help->globalPos(), tabToolTip(index), this, ColumnRect(index));
    else
      QToolTip::hideText();
    return true;
  }
  if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverEnter) return true;
  return QTabBar::event(event);
}
