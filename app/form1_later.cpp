// Operations of features that are not built yet. Start-up calls them at
// their places; each is an empty placeholder until its feature lands.
#include "form1.h"

// Spectrum analyser.
void TForm1::CreateSpectrum() {}
void TForm1::render_timerTimer() {}
