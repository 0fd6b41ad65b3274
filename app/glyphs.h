// The pictures of the window: button glyphs and the tray images, drawn in
// code so that no image files need to be shipped.
#pragma once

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

QPixmap GlyphPixmap(Glyph glyph, int size = 16);
QIcon GlyphIcon(Glyph glyph, int size = 16);
