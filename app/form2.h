// TForm2, the favorites window: the saved favorites and the song history,
// each a list with a row of buttons above it, on two pages. It is created
// hidden with the main window, shown on demand, hidden when closed and
// never destroyed before the program ends.
//
// The lists are views over string models, so that a history of a hundred
// thousand lines opens and grows without one widget item per line and
// without laying out every line again.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "song_list_file.h"

class QAction;
class QMenu;
class QPushButton;
class QStringListModel;
class QTabWidget;
class QToolButton;
class SongListBox;
class FavoritesHost;

class TForm2 : public QWidget {
  Q_OBJECT

 public:
  // Builds the window; `main` is the main window, which owns it.
  explicit TForm2(FavoritesHost& main);
  ~TForm2() override;

  // Loads the history (when history.txt exists). Throws the file's error.
  void FormCreate();

  // ------------------------------------------------------------ the lists
  QStringList Favorites() const;
  QStringList History() const;
  // From now on for the rest of the run, the favorites are kept sorted.
  void SortFavorites();
  bool FavoritesSorted() const { return favoritesSorted_; }
  // Replaces the favorites with fav.txt's entries when the file exists.
  void ReloadFavorites();
  void SaveFavorites();
  bool FavoritesContain(const QString& title) const;
  // Adds the dated line for `title`, saves the history and selects the line.
  void AppendHistoryLine(const QString& title);
  // Shows a page without counting it as the user's change of page.
  void SelectPage(int index);

  // ------------------------------------------------------------ handlers
  void sBitBtn3Click();  // add current song
  void sBitBtn1Click();  // remove
  void sBitBtn2Click();  // search
  void sBitBtn4Click();  // manual add
  void sBitBtn6Click();  // clear history
  void Delete1Click();
  // Both lists: a click, and the Delete key.
  void TntListBox1Click();
  void TntListBox1KeyDown(int key);
  void sPageControl2Change();
  void FormClose();

  // ------------------------------------------------------------ controls
  QTabWidget* sPageControl2 = nullptr;
  QWidget* sTabSheet1 = nullptr;  // "Saved favorites"
  QWidget* sTabSheet2 = nullptr;  // "Songs history"
  QToolButton* sBitBtn3 = nullptr;
  QToolButton* sBitBtn1 = nullptr;
  QToolButton* sBitBtn2 = nullptr;
  QToolButton* sBitBtn4 = nullptr;
  QPushButton* sBitBtn6 = nullptr;
  SongListBox* TntListBox1 = nullptr;  // favorites
  SongListBox* TntListBox2 = nullptr;  // history
  QMenu* PopupMenu1 = nullptr;
  QAction* Delete1 = nullptr;

  static constexpr int kClientWidth = 360;
  static constexpr int kClientHeight = 320;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildLayout();
  void WireHandlers();
  // The row of the selected favorite, or -1.
  int SelectedFavorite() const;
  // At the end, or at its sorted place once the list is sorted.
  void AddFavorite(const QString& entry);

  FavoritesHost& main_;
  QStringListModel* favorites_ = nullptr;
  QStringListModel* history_ = nullptr;
  SongListFile favoritesFile_;
  SongListFile historyFile_;
  bool favoritesSorted_ = false;
  bool selectingPage_ = false;
  bool centred_ = false;
};
