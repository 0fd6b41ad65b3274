/*
 * Turns a skin name into a checked style sheet and lists the names on offer. Both jobs work on the
 * same folder list: SkinNames() merges its folders from first to last, while Load() finds its
 * folder through FolderOf(), which goes from last to first so that the later one wins. Load() then
 * takes the bytes through the size, UTF-8, syntax and image checks in that order. The sheet is
 * filled in after the last check has passed, so a failed skin carries its name and an error but no
 * text.
 */
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "skins.h"
#include "utf8_text.h"

namespace {

constexpr qint64 kLargestSheet = 1 << 20;  // a style sheet is a few kilobytes; more is not a skin

const QString& SheetFileName() {
  static const QString name = QStringLiteral("skin.qss");
  return name;
}

// A skin name is one folder name; anything that would lead out of the skins
// folder names no skin of it.
bool IsFolderName(const QString& name) {
  return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\');
}

LoadedSkin BuiltIn() { return {BuiltInSkinName(), BuiltInStyleSheet(), {}}; }

}  // namespace

QString BuiltInSkinName() { return QStringLiteral("Garnet II (internal)"); }

QString BuiltInStyleSheet() {
  QFile file(QStringLiteral(":/skins/builtin/skin.qss"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QStringList SkinLibrary::SkinNames() const {
  QStringList names{BuiltInSkinName()};
  for (const QString& folder : folders_) {
    if (folder.isEmpty()) continue;
    const QDir dir(folder);
    for (const QString& entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      // A name found in two folders is listed once. Existence is enough here, so a folder called
      // skin.qss still gets its skin listed, and Load() reports it.
      if (entry != BuiltInSkinName() && !names.contains(entry) &&
          QFileInfo::exists(dir.filePath(entry + u'/' + SheetFileName())))
        names.append(entry);
    }
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) {
    const int order = collator.compare(a, b);
    // "Dark" and "dark" compare equal without case; the plain comparison then puts "Dark" first,
    // so their order does not depend on the folders.
    return order != 0 ? order < 0 : a < b;
  });
  return names;
}

QString SkinLibrary::FolderOf(const QString& name) const {
  for (auto folder = folders_.crbegin(); folder != folders_.crend(); ++folder) {
    if (folder->isEmpty()) continue;
    const QDir dir(*folder);
    // The folder's own spelling: a file system that ignores case (Windows)
    // would otherwise load "Dark" for a stored "dark" the list never shows.
    if (!dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot).contains(name)) continue;
    const QString skinFolder = dir.filePath(name);
    if (QFileInfo::exists(QDir(skinFolder).filePath(SheetFileName()))) return skinFolder;
  }
  return {};
}

LoadedSkin SkinLibrary::Load(const QString& name) const {
  if (!IsFolderName(name) || name == BuiltInSkinName()) return BuiltIn();
  const QString skinFolder = FolderOf(name);
  if (skinFolder.isEmpty()) return BuiltIn();
  const QFileInfo info(QDir(skinFolder).filePath(SheetFileName()));

  LoadedSkin skin{name, {}, {}};
  if (!info.isFile()) {
    skin.error = QStringLiteral("%1 is not a file").arg(SheetFileName());
    return skin;
  }
  if (info.size() > kLargestSheet) {
    skin.error = QStringLiteral("%1 is larger than 1 MiB").arg(SheetFileName());
    return skin;
  }
  QFile file(info.filePath());
  if (!file.open(QIODevice::ReadOnly)) {
    skin.error = QStringLiteral("%1 cannot be read: %2").arg(SheetFileName(), file.errorString());
    return skin;
  }
  // Asks for one byte more than the limit: a file that grew after the size check shows up as
  // 1048577 bytes instead of being cut off silently.
  const QByteArray bytes = file.read(kLargestSheet + 1);
  if (bytes.size() > kLargestSheet) {
    skin.error = QStringLiteral("%1 is larger than 1 MiB").arg(SheetFileName());
    return skin;
  }
  QString text = DecodeUtf8Strict(bytes.toStdString());
  // An empty file is no fault and gives an empty sheet.
  if (text.isEmpty() && !bytes.isEmpty()) {
    skin.error = QStringLiteral("%1 is not UTF-8 text").arg(SheetFileName());
    return skin;
  }
  // Left in, the byte order mark would count as the first character of a selector.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  if (const QString fault = FindStyleSheetFault(text); !fault.isEmpty()) {
    skin.error = QStringLiteral("%1, %2").arg(SheetFileName(), fault);
    return skin;
  }
  QStringList missing;
  QString sheet = ResolveSkinUrls(text, skinFolder, &missing);
  if (!missing.isEmpty()) {
    skin.error = QStringLiteral("the image \"%1\" is missing").arg(missing.front());
    return skin;
  }
  skin.styleSheet = std::move(sheet);
  return skin;
}
