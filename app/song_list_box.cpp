/*
 * Strips a table view down to a plain single-selection list and keeps its fixed row height in step
 * with the font, at construction and on later font or style changes.
 */
#include "song_list_box.h"

#include <QEvent>
#include <QHeaderView>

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
  setTabKeyNavigation(false);
  FitRowHeight();
}

void SongListBox::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) FitRowHeight();
}

// The header's sections are Fixed, so rows keep this height until the next call: a 16-pixel font
// gives 18-pixel rows.
void SongListBox::FitRowHeight() { verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2); }
