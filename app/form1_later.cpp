// Operations of features that are not built yet. Start-up calls them at
// their places; each is an empty placeholder until its feature lands.
#include "form1.h"

// Favorites and history.
void TForm1::sSpeedButton3Click() {}
void TForm1::Addcurrentsongtofavorites1Click() {}
void TForm1::sSpeedButton6Click() {}
void TForm1::Timer2Timer() {}
void TForm1::AppendHistoryLine(const QString& title) { (void)title; }
bool TForm1::FavoritesContain(const QString& title) {
  (void)title;
  return false;
}
void TForm1::ReloadFavorites() {}

// Spectrum analyser.
void TForm1::CreateSpectrum() {}
void TForm1::render_timerTimer() {}

// Update check and About dialog.
void TForm1::StartVersionCheck() {}
void TForm1::About1Click() {}
