// The pictures of the window: button glyphs and the tray images, drawn in
// code so that no image files need to be shipped. Every glyph is drawn as
// vectors at the size and scale it is shown at, so it stays sharp on a
// display scaled x2; button glyphs take their colours from the skin.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

enum class Glyph {
  Play,
  Stop,
  AddFavorite,
  Favorites,
  Search,
  SpeakerStruck,  // sound on: the mute button offers to silence it
  SpeakerWaves,   // muted: the mute button offers the sound back
  TraySound,      // tray image 0
  TrayMuted,      // tray image 1
  Select,
  Add,
  Remove,
};

// The colours of the button glyphs; the skin sets them.
struct GlyphInk {
  QColor ink{40, 40, 48};          // a button's glyph
  QColor hovered{0, 0, 0};         // under the mouse
  QColor disabled{150, 150, 150};  // on a disabled button
  QColor accent{200, 140, 30};     // fillings: the favorite stars
};
void SetGlyphInk(const GlyphInk& ink);
const GlyphInk& CurrentGlyphInk();

// An icon that draws `glyph` at whatever size and scale it is asked for, in
// the ink current at that moment. `size` is the size it is mostly shown at.
QIcon GlyphIcon(Glyph glyph, int size = 16);
// The glyph as a picture of size x size pixels, in the current ink.
QPixmap GlyphPixmap(Glyph glyph, int size = 16, QIcon::Mode mode = QIcon::Normal);

class QLabel;
// A picture label that shows a glyph keeps which glyph it shows, so the
// picture can be redrawn in a new ink and lent to a button as its icon.
void ShowGlyph(QLabel& label, Glyph glyph, int size);
void RedrawGlyph(QLabel& label);
QIcon GlyphIconOf(const QLabel& label);

class QToolButton;
class QWidget;
// An icon-only button: its hint is its tooltip and its accessible name.
QToolButton* MakeGlyphButton(QWidget* parent, const char* name, const QString& hint, Glyph glyph);
