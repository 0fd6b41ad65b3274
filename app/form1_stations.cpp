// The station list, its file radio.cfg and its commands.
// Not built yet: every function below is an empty placeholder.
#include "form1.h"

void TForm1::LoadStations() {}
void TForm1::WriteDefaultStations() {}
void TForm1::DeriveStationName() {}
void TForm1::RebuildStationBox() {}
void TForm1::TntListBox1Click() {}
void TForm1::TntListBox1DblClick() {}
void TForm1::sSpeedButton1Click() {}
void TForm1::sSpeedButton8Click() {}
void TForm1::Add1Click() {}
void TForm1::Edit1Click() {}
void TForm1::sSpeedButton9Click() {}
void TForm1::Delete1Click() {}
void TForm1::Setdefaults1Click() {}
