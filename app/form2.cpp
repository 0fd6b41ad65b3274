// The favorites window and its commands; fav.txt and history.txt through
// the song lists library.
//
// A failed save is thrown to the default error box after the list has
// taken its change, so the list keeps it and the file its old content. A
// file that failed to load is not saved over while it still cannot be read
// (each save shows the read's error); once it reads, its entries join the
// list's.
#include "form2.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStringListModel>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "accessible_menus.h"
#include "app_paths.h"
#include "application.h"
#include "center_on_screen.h"
#include "dialogs.h"
#include "glyphs.h"
#include "main_window_roles.h"
#include "player_session.h"
#include "settings.h"
#include "song_list_box.h"
#include "song_titles.h"

namespace {

// Two string models hold the favorites and the history; the lists display them, and the commands
// change the model first and then save through a SongListFile. What a save returns can differ from
// what was passed in, so it is compared with the model or put back into it. Favorites are read by
// ReloadFavorites and not when the window is built, while FormCreate reads the history. Buttons,
// the popup menu and the Delete key end in the same handlers, which act on the selected favorite
// and reach the player through main_.
SongListBox* MakeList(QWidget* parent, const char* name, QStringListModel* model, const QString& accessibleName) {
  auto* list = new SongListBox(parent);
  list->setObjectName(name);
  list->setModel(model);
  list->setAccessibleName(accessibleName);
  return list;
}

// A page: a row of buttons above its list.
QVBoxLayout* MakePage(QWidget* page, std::initializer_list<QWidget*> buttons, SongListBox* list) {
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(2);
  auto* row = new QHBoxLayout;
  row->setSpacing(2);
  for (QWidget* button : buttons) row->addWidget(button);
  // The stretch keeps the buttons packed at the left, and the list's factor of 1 below gives it
  // the height the row leaves over.
  row->addStretch(1);
  column->addLayout(row);
  column->addWidget(list, 1);
  return column;
}

}  // namespace

// BuildLayout must run first: WireHandlers connects the controls it creates and the selection
// model that the list gets with its model. Neither step reads a file.
TForm2::TForm2(FavoritesHost& main)
    : main_(main),
      favoritesFile_(ApplicationFile(QStringLiteral("fav.txt"))),
      historyFile_(ApplicationFile(QStringLiteral("history.txt"))) {
  BuildLayout();
  WireHandlers();
}

TForm2::~TForm2() = default;

void TForm2::BuildLayout() {
  setObjectName("Form2");
  // The favorites list's menu, for assistive technology.
  ExposeOwnedMenus(*this);
  setWindowTitle(QStringLiteral("Favorites"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  resize(kClientWidth, kClientHeight);

  favorites_ = new QStringListModel(this);
  history_ = new QStringListModel(this);

  sPageControl2 = new QTabWidget(this);
  sPageControl2->setObjectName("sPageControl2");
  auto* whole = new QVBoxLayout(this);
  whole->setContentsMargins(0, 0, 0, 0);
  whole->addWidget(sPageControl2);

  sTabSheet1 = new QWidget;
  sTabSheet1->setObjectName("sTabSheet1");
  sBitBtn3 = MakeGlyphButton(sTabSheet1, "sBitBtn3", QStringLiteral("Add current song to favorites"), Glyph::AddFavorite);
  sBitBtn1 = MakeGlyphButton(sTabSheet1, "sBitBtn1", QStringLiteral("Remove selected song from favorites"), Glyph::Remove);
  // Nothing is selected yet. TntListBox1Click enables this button and the search button once a
  // favorite is.
  sBitBtn1->setEnabled(false);
  sBitBtn2 = MakeGlyphButton(sTabSheet1, "sBitBtn2", QStringLiteral("Search selected item on the web"), Glyph::Search);
  sBitBtn2->setEnabled(false);
  sBitBtn4 = MakeGlyphButton(sTabSheet1, "sBitBtn4", QStringLiteral("Manualy add text to favorites"), Glyph::Add);
  for (QToolButton* button : {sBitBtn3, sBitBtn1, sBitBtn2, sBitBtn4}) {
    button->setFixedSize(32, 27);
    button->setIconSize(QSize(18, 18));
  }
  TntListBox1 = MakeList(sTabSheet1, "TntListBox1", favorites_, QStringLiteral("Saved favorites"));
  TntListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  MakePage(sTabSheet1, {sBitBtn3, sBitBtn1, sBitBtn2, sBitBtn4}, TntListBox1);
  sPageControl2->addTab(sTabSheet1, QStringLiteral("Saved favorites"));

  sTabSheet2 = new QWidget;
  sTabSheet2->setObjectName("sTabSheet2");
  sBitBtn6 = new QPushButton(QStringLiteral("Clear history"), sTabSheet2);
  sBitBtn6->setObjectName("sBitBtn6");
  sBitBtn6->setToolTip(QStringLiteral("Clear history"));
  sBitBtn6->setFixedHeight(27);
  TntListBox2 = MakeList(sTabSheet2, "TntListBox2", history_, QStringLiteral("Songs history"));
  MakePage(sTabSheet2, {sBitBtn6}, TntListBox2);
  sPageControl2->addTab(sTabSheet2, QStringLiteral("Songs history"));
  // Set before WireHandlers connects currentChanged, so building the window never stores a page
  // number.
  sPageControl2->setCurrentIndex(0);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  Delete1 = PopupMenu1->addAction(QStringLiteral("Delete"));
  Delete1->setObjectName("Delete1");
}

void TForm2::WireHandlers() {
  ConnectHandler(sBitBtn3, &QToolButton::clicked, this, &TForm2::sBitBtn3Click);
  ConnectHandler(sBitBtn1, &QToolButton::clicked, this, &TForm2::sBitBtn1Click);
  ConnectHandler(sBitBtn2, &QToolButton::clicked, this, &TForm2::sBitBtn2Click);
  ConnectHandler(sBitBtn4, &QToolButton::clicked, this, &TForm2::sBitBtn4Click);
  ConnectHandler(sBitBtn6, &QPushButton::clicked, this, &TForm2::sBitBtn6Click);
  ConnectHandler(Delete1, &QAction::triggered, this, &TForm2::Delete1Click);
  // A scrolling view reports this position relative to its viewport, hence the mapping through the
  // viewport and not the list itself.
  ConnectHandler(TntListBox1, &QWidget::customContextMenuRequested, this,
                 [this](const QPoint& pos) { PopupMenu1->popup(TntListBox1->viewport()->mapToGlobal(pos)); });
  for (SongListBox* list : {TntListBox1, TntListBox2}) {
    ConnectHandler(list, &QAbstractItemView::clicked, this, &TForm2::TntListBox1Click);
    list->installEventFilter(this);
  }
  // Moving through the favorites with the keys selects as a click does.
  ConnectHandler(TntListBox1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                 &TForm2::TntListBox1Click);
  ConnectHandler(sPageControl2, &QTabWidget::currentChanged, this, [this] {
    if (!selectingPage_) sPageControl2Change();
  });
}

// ---------------------------------------------------------------- lists

void TForm2::FormCreate() {
  if (historyFile_.Exists()) history_->setStringList(historyFile_.Load());
}

QStringList TForm2::Favorites() const { return favorites_->stringList(); }
QStringList TForm2::History() const { return history_->stringList(); }

// Sorting happens once; afterwards the flag makes AddFavorite, ReloadFavorites and SaveFavorites
// keep the order. Nothing is written here, so fav.txt takes the new order at the next save.
void TForm2::SortFavorites() {
  if (favoritesSorted_) return;
  favoritesSorted_ = true;
  QStringList entries = favorites_->stringList();
  ::SortFavorites(entries);
  favorites_->setStringList(entries);
}

void TForm2::ReloadFavorites() {
  if (!favoritesFile_.Exists()) return;
  // If the load throws, the model has not been touched and the list stays as it was.
  QStringList entries = favoritesFile_.Load();
  if (favoritesSorted_) ::SortFavorites(entries);
  favorites_->setStringList(entries);
}

void TForm2::SaveFavorites() {
  // A fav.txt that failed to load gives back its own entries too, once it reads.
  QStringList saved = favoritesFile_.Save(favorites_->stringList());
  // Setting the string list resets the model and drops the selection, so it is done only when the
  // save brought back something different.
  if (saved == favorites_->stringList()) return;
  if (favoritesSorted_) ::SortFavorites(saved);
  favorites_->setStringList(saved);
}

bool TForm2::FavoritesContain(const QString& title) const { return ::FavoritesContain(favorites_->stringList(), title); }

// The line goes in as one new row, without resetting the model. If the save throws, the line stays
// in the list but is not selected.
void TForm2::AppendHistoryLine(const QString& title) {
  const int row = history_->rowCount();
  history_->insertRows(row, 1);
  const QModelIndex line = history_->index(row);
  history_->setData(line, HistoryLine(QDateTime::currentDateTime(), title, QLocale::system()));
  const QStringList saved = historyFile_.SaveAppended(history_->stringList());
  // A history.txt that failed to load gives back its own lines too, once it reads.
  if (saved.size() != history_->rowCount()) history_->setStringList(saved);
  // Looked up afresh, because a reset invalidates earlier indexes and moves the end: with 201
  // lines the last row is 200, not the row inserted above.
  const QModelIndex last = history_->index(history_->rowCount() - 1);
  TntListBox2->setCurrentIndex(last);
  TntListBox2->scrollTo(last);
}

// Neither checks for duplicates nor saves; both are left to the caller. In a sorted list of 4, a
// SortedPosition of 2 puts the entry at row 2 and moves the old rows 2 and 3 down to 3 and 4.
void TForm2::AddFavorite(const QString& entry) {
  const int row = favoritesSorted_ ? static_cast<int>(SortedPosition(favorites_->stringList(), entry))
                                   : favorites_->rowCount();
  favorites_->insertRows(row, 1);
  favorites_->setData(favorites_->index(row), entry);
}

int TForm2::SelectedFavorite() const {
  const QModelIndexList selected = TntListBox1->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.front().row();
}

// The tab widget emits currentChanged inside setCurrentIndex, so the flag needs to be up only for
// this call; the connected lambda then skips sPageControl2Change.
void TForm2::SelectPage(int index) {
  selectingPage_ = true;
  sPageControl2->setCurrentIndex(index);
  selectingPage_ = false;
}

// ---------------------------------------------------------------- commands

void TForm2::sBitBtn3Click() {
  if (!main_.Session().Playing()) return;
  main_.Session().FavoriteCandidate = main_.Session().CurrentTitle;
  // Reloading before the check lets it see entries that are so far only in fav.txt, and keeps the
  // save below from writing a list without them. If it throws, nothing is added.
  ReloadFavorites();
  if (FavoritesContain(main_.Session().FavoriteCandidate)) {
    main_.ShowFavoriteFeedback(QStringLiteral("Already in favorites"), QStringLiteral("Song is already in favorites."));
    return;
  }
  AddFavorite(StoredTitle(main_.Session().FavoriteCandidate));
  // Reported before saving: the song is in the list by now, and a failing save raises its own
  // error afterwards.
  main_.ShowFavoriteFeedback(QStringLiteral("Song added to favorites"), QStringLiteral("Song added to favorites."));
  SaveFavorites();
}

void TForm2::sBitBtn1Click() {
  const int row = SelectedFavorite();
  if (row < 0) return;
  // The text is copied while the row still exists, for the question below.
  const QString entry = favorites_->index(row).data().toString();
  // Any answer but Yes, so both No and Cancel, leaves the list and the file alone.
  if (ActiveDialogs().AskYesNoCancel(QString::fromUtf8(kApplicationTitle),
                                     QStringLiteral("Delete ") + entry + QStringLiteral(" from favorites ?"),
                                     Dialogs::Icon::None) != Dialogs::Answer::Yes) {
    return;
  }
  favorites_->removeRows(row, 1);
  // Removing the current row can make the view select a neighbour, which a second Delete would
  // then hit. The buttons are disabled after this, since such a selection change would have
  // enabled them again.
  TntListBox1->selectionModel()->clear();
  sBitBtn2->setEnabled(false);
  sBitBtn1->setEnabled(false);
  SaveFavorites();
}

// Searches for the entry as the list shows it; without a selection nothing happens.
void TForm2::sBitBtn2Click() {
  const int row = SelectedFavorite();
  if (row >= 0) main_.OpenWebSearch(favorites_->index(row).data().toString());
}

void TForm2::sBitBtn4Click() {
  const QString text = ActiveDialogs().InputBox(QStringLiteral("Name of song or interpret"), QStringLiteral("Text:"),
                                                QString());
  // Kept in the list only; the next save takes it along.
  if (!text.isEmpty() && text != QStringLiteral(" ")) AddFavorite(text);
}

void TForm2::sBitBtn6Click() {
  if (!ActiveDialogs().AskYesNo(QString::fromUtf8(kApplicationTitle), QStringLiteral("Clear history ?"),
                                Dialogs::Icon::None)) {
    return;
  }
  // Emptied before the save, so the list is clear even if writing throws. After a save that
  // succeeds, the list shows what the file now holds.
  history_->setStringList({});
  history_->setStringList(historyFile_.Save({}));
}

void TForm2::Delete1Click() { sBitBtn1Click(); }

// Only ever enables; sBitBtn1Click does the disabling. A click in the history list counts only if
// a favorite is selected, and the selection change from clearing the list ends at the first line.
void TForm2::TntListBox1Click() {
  if (SelectedFavorite() < 0) return;
  sBitBtn1->setEnabled(true);
  sBitBtn2->setEnabled(true);
}

// The Delete key removes the selected favorite, from either list.
void TForm2::TntListBox1KeyDown(int key) {
  if (key == Qt::Key_Delete) sBitBtn1Click();
}

void TForm2::sPageControl2Change() {
  // Without a settings store the page still changes, but is not remembered.
  if (::Settings* store = main_.Store()) store->WriteInteger(kSettingsSection, "tab", sPageControl2->currentIndex());
}

// The history needs no save here, as each append and each clearing writes it at once.
void TForm2::FormClose() { SaveFavorites(); }

// ---------------------------------------------------------------- events

void TForm2::closeEvent(QCloseEvent* event) {
  // Closing only hides the window, also when the save fails.
  event->accept();
  // Qt does not support exceptions leaving an event handler, so an error from the save is shown
  // here instead of passing through.
  RunShowingErrors([this] { FormClose(); });
}

void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Centred at the first showing only, so that a window the user has moved reappears where it was
  // left.
  if (centred_) return;
  centred_ = true;
  CenterOnScreen(*this);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == TntListBox1 || watched == TntListBox2) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    RunShowingErrors([this, key] { TntListBox1KeyDown(key); });
  }
  // The key is only observed: the event goes on to the list, which still handles it as usual.
  return QWidget::eventFilter(watched, event);
}
