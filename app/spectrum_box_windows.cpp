// Windows has no X11 path: every frame goes through Qt's paint.
#include "spectrum_box.h"

SpectrumBox::~SpectrumBox() = default;

bool SpectrumBox::PutOnX11Window() { return false; }
