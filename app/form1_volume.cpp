// Volume, mute, the status tick, the station information box and the web
// search. Not built yet: every function below is an empty placeholder.
#include "form1.h"

void TForm1::tTimer() {}
void TForm1::StatusTick() {}
void TForm1::sTrackBar1Change() {}
void TForm1::sSpeedButton4Click() {}
void TForm1::Mute1Click() {}
void TForm1::sPanel2Click() {}
void TForm1::Image1Click() {}
void TForm1::sPanel4Click() {}
void TForm1::InfoPanelClick() {}
void TForm1::sSpeedButton7Click() {}
void TForm1::OpenWebSearch(const QString& text) { (void)text; }
