// The main window's side of the favorites: the add button with its short
// feedback, the button that opens the favorites window, and the operations
// start-up and the status tick call. The lists live in the favorites window.
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include "form1.h"
#include "form2.h"

void TForm1::sSpeedButton3Click() {
  sLabel1->setText(QStringLiteral("-: Song added to favorites :-"));
  sLabel1->show();
  // While playing this puts its result into the label.
  Form2->sBitBtn3Click();
  Timer2->start();
  sSpeedButton3->setEnabled(false);
}

void TForm1::Addcurrentsongtofavorites1Click() { sSpeedButton3Click(); }

void TForm1::Timer2Timer() {
  Timer2->stop();
  sSpeedButton3->setEnabled(true);
  sLabel1->hide();
}

void TForm1::sSpeedButton6Click() {
  if (Form2->isMinimized()) Form2->setWindowState(Form2->windowState() & ~Qt::WindowMinimized);
  Form2->show();
  Form2->raise();
  Form2->activateWindow();
  Form2->SortFavorites();
  ReloadFavorites();
  // 0 and 1 name a page; anything else (2 when never stored) keeps the one shown.
  const int tab = Settings ? Settings->ReadInteger(kSettingsSection, "tab", 2) : 2;
  if (tab == 0 || tab == 1) Form2->SelectPage(tab);
}

void TForm1::AppendHistoryLine(const QString& title) { Form2->AppendHistoryLine(title); }

bool TForm1::FavoritesContain(const QString& title) { return Form2->FavoritesContain(title); }

void TForm1::ReloadFavorites() { Form2->ReloadFavorites(); }
