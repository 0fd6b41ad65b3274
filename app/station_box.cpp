#include "station_box.h"

#include "narrow_text.h"
#include "station_lines.h"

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

int StationBox::currentRow() const {
  const QModelIndex index = currentIndex();
  return index.isValid() ? index.row() : -1;
}

void StationBox::setCurrentRow(int row) {
  selectionModel()->setCurrentIndex(names_->index(row), QItemSelectionModel::ClearAndSelect);
}

bool StationBox::RowSelected(int row) const { return selectionModel()->isRowSelected(row, QModelIndex()); }

QString StationBox::Name(int row) const { return names_->data(names_->index(row), Qt::DisplayRole).toString(); }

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

void StationBox::Names::Reload() {
  beginResetModel();
  endResetModel();
}
