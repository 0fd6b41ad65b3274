// The skinning layer, without widgets: where the skins are, which names it
// offers, and the style sheet that a name stands for. Applying a sheet to
// the windows is the application's part.
//
// A skin is a folder inside the skins folder that holds a file "skin.qss"
// (a Qt style sheet, UTF-8); the folder's name is the skin's name. Relative
// image paths in url(...) are taken from the skin's own folder. The skin
// compiled into the program is offered too, and any name the layer does not
// know (the empty name included) stands for it.
#pragma once

#include <QString>
#include <QStringList>

// "Garnet II (internal)".
QString BuiltInSkinName();
// The built-in skin's style sheet.
QString BuiltInStyleSheet();

struct LoadedSkin {
  QString name;        // the skin that was loaded (the built-in name for an unknown one)
  QString styleSheet;  // ready to apply; image paths are absolute
  QString error;       // why the skin cannot be used; empty when it can
  bool Ok() const { return error.isEmpty(); }
};

class SkinLibrary {
 public:
  void SetSkinsDirectory(const QString& folder) { folders_ = QStringList{folder}; }
  // Several skins folders (an installed one and the user's own): a skin of a
  // later folder wins over one of the same name in an earlier one.
  void SetSkinsDirectories(const QStringList& folders) { folders_ = folders; }
  // The last (the user's own) skins folder.
  QString SkinsDirectory() const { return folders_.isEmpty() ? QString() : folders_.last(); }

  // The built-in skin and every skin of the folder, sorted by name without
  // regard to case. A folder named like the built-in skin is not offered: the
  // name stays the built-in's.
  QStringList SkinNames() const;

  // The skin `name` stands for. A skin of the folder that cannot be read or
  // parsed gives an error naming the reason, never a partial sheet.
  LoadedSkin Load(const QString& name) const;

 private:
  // The folder holding the skin `name`, empty for none.
  QString FolderOf(const QString& name) const;

  QStringList folders_;
};

// Rewrites every relative url(...) of `sheet` to an absolute path inside
// `folder`. Paths that are already absolute, resource paths (":/...") and
// URLs with a scheme stay as they are. Image files that do not exist are
// listed in `missing` when it is given.
QString ResolveSkinUrls(const QString& sheet, const QString& folder, QStringList* missing = nullptr);

// The first fault that keeps `sheet` from being a well-formed style sheet
// ("line 4: a \"}\" is missing"), or an empty text.
QString FindStyleSheetFault(const QString& sheet);
