/*
 * Handles the mouse, painting and row access of the main window's small widgets. The clickable
 * ones take the left press, so Qt sends them the release too, and decide there whether it was a
 * click. StationBox reads through its model straight from the caller's vector, which must outlive
 * the box. ColumnTabBar puts its own columns in place of QTabBar's layout: painting, clicks, hover
 * and tool tips share ColumnRect, so a change there moves them together.
 */
#include "widgets.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QToolTip>
#include <algorithm>

#include "narrow_text.h"
#include "station_lines.h"

#include "display_text.h"

namespace {

// A press left ignored would go on to the parent, and the release with it. For other buttons the
// event stays untouched and false tells the caller to use its base class.
bool TakePress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  event->accept();
  return true;
}

// The release is taken even outside the widget but counts only inside, so dragging off before
// letting go cancels the click. In a widget 76 wide, x = 75 is inside and x = 76 is not.
bool TakeClick(QWidget* widget, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  event->accept();
  return widget->rect().contains(event->position().toPoint());
}

}  // namespace

void ClickableFrame::mousePressEvent(QMouseEvent* event) {
  if (!TakePress(event)) QFrame::mousePressEvent(event);
}

void ClickableFrame::mouseReleaseEvent(QMouseEvent* event) {
  if (TakeClick(this, event)) emit clicked();
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
  if (!TakePress(event)) QLabel::mousePressEvent(event);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (TakeClick(this, event)) emit clicked();
}

// Every line break shows, the leading one too: it places the banners and
// status texts in the middle of the info area.
QString InfoLabel::DisplayForm(const QString& text) { return WithLineFeeds(text); }

// The signal carries the text as set, not as shown, and goes out last, so a slot that reads
// InfoText() already gets the new one.
void InfoLabel::SetInfoText(const QString& text) {
  info_ = text;
  setText(DisplayForm(text));
  emit infoTextChanged(text);
}

StationBox::StationBox(const std::vector<std::string>* lines, QWidget* parent)
    : QListView(parent), names_(new Names(lines, this)) {
  setModel(names_);
  // Every row is one line of text in one font: the layout measures one row
  // instead of every station of a long list.
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void StationBox::Reload() { names_->Reload(); }

int StationBox::count() const { return names_->rowCount(QModelIndex()); }

// An invalid index stands for no current row.
int StationBox::currentRow() const {
  const QModelIndex index = currentIndex();
  return index.isValid() ? index.row() : -1;
}

// A row outside the list gives an invalid index, so one past the end clears just as -1 does.
void StationBox::setCurrentRow(int row) {
  selectionModel()->setCurrentIndex(names_->index(row), QItemSelectionModel::ClearAndSelect);
}

// Qt keeps the selection apart from the current index, which is what currentRow() reads.
bool StationBox::RowSelected(int row) const { return selectionModel()->isRowSelected(row, QModelIndex()); }

// A row that does not exist gives an empty name.
QString StationBox::Name(int row) const { return names_->data(names_->index(row), Qt::DisplayRole).toString(); }

// Rows hang only under the invalid root index; a valid parent is itself a row and has no children.
int StationBox::Names::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_->size());
}

QVariant StationBox::Names::data(const QModelIndex& index, int role) const {
  // Between a change of the lines and Reload() the view may ask for a row
  // that is gone.
  if (role != Qt::DisplayRole || !index.isValid() || static_cast<std::size_t>(index.row()) >= lines_->size()) {
    return {};
  }
  return NarrowToWide(StationNamePart((*lines_)[static_cast<std::size_t>(index.row())]));
}

// A reset also drops the view's current row and selection, so a caller who wants to keep them
// reads currentRow() before and sets it again after.
void StationBox::Names::Reload() {
  beginResetModel();
  endResetModel();
}

// ---------------------------------------------------------------- tabs in columns

ColumnTabBar::ColumnTabBar(QWidget* parent) : QTabBar(parent) {
  setShape(QTabBar::RoundedWest);
  setElideMode(Qt::ElideNone);
  setUsesScrollButtons(false);
  setDrawBase(false);
  // Without tracking, moves arrive only while a button is held, and hovered_ would not follow the
  // pointer.
  setMouseTracking(true);
}

// The caption is turned, so the font's height sets the width: a font 17 high gives columns of 23,
// and tab 2 starts at x = 46.
int ColumnTabBar::ColumnWidth() const { return fontMetrics().height() + 6; }

QRect ColumnTabBar::ColumnRect(int index) const {
  if (index < 0 || index >= count()) return {};
  return {index * ColumnWidth(), 0, ColumnWidth(), height()};
}

// A column reaches down the whole bar, so a point below a short caption still hits its tab. Right
// of the last column the answer is -1.
int ColumnTabBar::ColumnAt(const QPoint& point) const {
  for (int i = 0; i < count(); ++i)
    if (ColumnRect(i).contains(point)) return i;
  return -1;
}

QSize ColumnTabBar::tabSizeHint(int index) const {
  // The caption runs along the column, with room for the tab's frame.
  return {ColumnWidth(), fontMetrics().horizontalAdvance(tabText(index)) + 14};
}

// Widths add up and the longest caption sets the height: three tabs 23 wide and 60, 90 and 74 tall
// need 69 by 90.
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
    // The style option was filled in for QTabBar's own layout, so place, caption and hover are set
    // again for the column.
    option.rect = ColumnRect(i);
    option.text = tabText(i);
    // Setting the flag to false also clears a hover state that came with the option; a disabled
    // tab is not lit.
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

// Kept from QTabBar, which never saw the press that belongs to this release.
void ColumnTabBar::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void ColumnTabBar::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  const int index = ColumnAt(event->position().toPoint());
  // Repaints only when the pointer enters another column or leaves them, not on every move.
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

// Tool tips and hover are caught before QTabBar, which would look up the tab by its own layout.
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

PageControl::PageControl(QWidget* parent) : QTabWidget(parent), columns_(new ColumnTabBar(this)) {
  // QTabWidget wants its tab bar replaced before the first page is added, hence here.
  setTabBar(columns_);
  setTabPosition(QTabWidget::West);
}

void CenterOnScreen(QWidget& window) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    const QSize size = window.frameSize().isValid() ? window.frameSize() : window.size();
    // move() places the corner of the frame, so the frame counts in the size. A window of 400 by
    // 300 in a free area of 1920 by 1040 at 0,0 has the centre 959,519 and goes to 759,369.
    window.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
  }
}

SongListBox::SongListBox(QWidget* parent) : QTableView(parent) {
  horizontalHeader()->hide();
  horizontalHeader()->setStretchLastSection(true);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setShowGrid(false);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab then leaves the list for the next widget instead of stepping through the rows.
  setTabKeyNavigation(false);
  FitRowHeight();
}

void SongListBox::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  // The default row height does not follow the font by itself; rows would keep the height fitted
  // in the constructor.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) FitRowHeight();
}

void SongListBox::FitRowHeight() { verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2); }
