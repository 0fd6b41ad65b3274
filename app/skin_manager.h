// The window's skinning layer (sSkinManager1): applies the style sheet of
// a skin to the whole application, so the main window, the favorites
// window, About and every message box take it alike. Finding and loading
// skins is the options library's part.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "skins.h"

class SkinManager : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  void SetSkinsDirectories(const QStringList& folders) { library_.SetSkinsDirectories(folders); }
  // The names of the skins offered, sorted without regard to case.
  QStringList SkinNames() const { return library_.SkinNames(); }

  // Applies the skin `name` stands for (the built-in one for a name it does
  // not know). A skin that cannot be loaded is reported in an error box and
  // the skin in use stays. True when the skin was applied.
  bool ApplySkin(const QString& name);
  // The skin in use; empty before the first ApplySkin.
  const QString& CurrentSkin() const { return current_; }

 signals:
  // A skin was applied; the glyph colours follow it already.
  void SkinApplied();

 private:
  SkinLibrary library_;
  QString current_;
};
