// The skins folder as the player finds it: which names are offered, in which
// order, what each name loads, and the faults that make a skin unusable.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "skins.h"

namespace {

class SkinsFolder : public ::testing::Test {
 protected:
  // The skins folder is named but not created, so a test can also see what happens when it does
  // not exist.
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    library.SetSkinsDirectory(home.filePath(QStringLiteral("skins")));
  }

  // A skin folder with its skin.qss (and any further files).
  void Skin(const QString& name, const QByteArray& sheet) { Write(name + QStringLiteral("/skin.qss"), sheet); }
  // Takes a path relative to the skins folder and creates the parents it needs. WriteOnly
  // truncates, so writing the same skin again replaces its sheet, which the loop over broken
  // sheets relies on. The file is closed on return, before a test loads it. A failed ASSERT leaves
  // this helper but not the calling test.
  void Write(const QString& path, const QByteArray& bytes) {
    const QString full = QDir(library.SkinsDirectory()).filePath(path);
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  QTemporaryDir home;
  SkinLibrary library;
};

TEST_F(SkinsFolder, OffersTheBuiltInSkinAndEveryFolderWithASheetInCaseFreeOrder) {
  EXPECT_EQ(library.SkinNames(), QStringList{BuiltInSkinName()}) << "no skins folder at all";
  QDir().mkpath(library.SkinsDirectory());
  EXPECT_EQ(library.SkinNames(), QStringList{BuiltInSkinName()}) << "an empty skins folder";

  // Four of these entries must not add a name: one folder has no skin.qss, loose.qss is not a
  // folder, ".hidden" is skipped on Unix because the listing does not ask for hidden entries, and
  // the last takes the built-in name. "Amber" counts although its sheet is empty.
  Skin(QStringLiteral("zinc"), "QWidget { color: red; }");
  Skin(QStringLiteral("Amber"), "");
  Skin(QStringLiteral("high contrast"), "QWidget { color: white; }");
  Write(QStringLiteral("no sheet/readme.txt"), "not a skin");
  Write(QStringLiteral("loose.qss"), "QWidget { color: red; }");
  Skin(QStringLiteral(".hidden"), "");
  // A folder cannot take the built-in skin's name away from it.
  Skin(BuiltInSkinName(), "QWidget { color: red; }");
  EXPECT_EQ(library.SkinNames(),
            (QStringList{QStringLiteral("Amber"), BuiltInSkinName(), QStringLiteral("high contrast"),
                         QStringLiteral("zinc")}));
  // The red sheet in the folder of that name must not be what loads.
  EXPECT_EQ(library.Load(BuiltInSkinName()).styleSheet, BuiltInStyleSheet());
}

TEST_F(SkinsFolder, NamesItDoesNotKnowGiveTheBuiltInSkin) {
  Skin(QStringLiteral("Dark"), "QWidget { color: red; }");
  Write(QStringLiteral("outside/skin.qss"), "QWidget { color: blue; }");
  // With an empty built-in sheet the comparisons below would hold without proving anything.
  ASSERT_FALSE(BuiltInStyleSheet().isEmpty());
  // The names fail at different points. The empty one, ".." and the one with slashes are no folder
  // names; "dark" differs from the listed "Dark" in case, even where the file system would accept
  // it; the other two have no folder. Joined to the skins folder as it stands, "Dark/../outside"
  // would reach a real sheet, the blue one.
  for (const QString& name : {QString(), QStringLiteral("Select skin"), QStringLiteral("dark"),
                             QStringLiteral("Removed"), QStringLiteral("Dark/../outside"), QStringLiteral("..")}) {
    const LoadedSkin skin = library.Load(name);
    EXPECT_TRUE(skin.Ok()) << name.toStdString();
    EXPECT_EQ(skin.name, BuiltInSkinName()) << name.toStdString();
    EXPECT_EQ(skin.styleSheet, BuiltInStyleSheet()) << name.toStdString();
  }
  EXPECT_EQ(library.Load(QStringLiteral("Dark")).styleSheet, QStringLiteral("QWidget { color: red; }"));
}

TEST_F(SkinsFolder, RelativeImagePathsAreTakenFromTheSkinsOwnFolder) {
  // The comment and the quoted label text must come through untouched although both contain
  // "url(". The second image has blanks around its quotes and one inside its name. The resource
  // path needs a file that is compiled in, because existence is checked for it too; that it is no
  // image does not matter.
  Skin(QStringLiteral("Light"),
       "/* url(comment.png) stays */\n"
       "QCheckBox::indicator:checked { image: url(images/check.png); }\n"
       "QComboBox::down-arrow { image: url( \"images/down arrow.png\" ); }\n"
       "QSpinBox::up-arrow { image: url(:/skins/builtin/skin.qss); }\n"
       "QLabel { qproperty-text: \"url(not-an-image)\"; }\n");
  // Without these two files Load() would stop with a missing image and give no sheet to compare.
  Write(QStringLiteral("Light/images/check.png"), "png");
  Write(QStringLiteral("Light/images/down arrow.png"), "png");
  const QString folder = QDir(library.SkinsDirectory()).filePath(QStringLiteral("Light"));

  const LoadedSkin skin = library.Load(QStringLiteral("Light"));
  ASSERT_TRUE(skin.Ok()) << skin.error.toStdString();
  // Each rewritten url( comes out in double quotes without outer blanks, the resource path
  // included, though its path is unchanged.
  EXPECT_EQ(skin.styleSheet, QStringLiteral("/* url(comment.png) stays */\n"
                                            "QCheckBox::indicator:checked { image: url(\"%1/images/check.png\"); }\n"
                                            "QComboBox::down-arrow { image: url(\"%1/images/down arrow.png\"); }\n"
                                            "QSpinBox::up-arrow { image: url(\":/skins/builtin/skin.qss\"); }\n"
                                            "QLabel { qproperty-text: \"url(not-an-image)\"; }\n")
                                 .arg(folder));
}

TEST_F(SkinsFolder, ABrokenSkinGivesTheReasonAndNoSheet) {
  struct Case {
    const char* what;
    QByteArray sheet;
    const char* reason;
  } cases[] = {
      {"rule never closed", "QWidget {\n  color: red;\n", "skin.qss, line 1: the rule is not closed with \"}\""},
      {"stray brace", "QWidget { color: red; }\n}\n", "skin.qss, line 2: a \"}\" without its rule"},
      {"nested rule", "QWidget { QLabel { color: red; } }", "skin.qss, line 1: a \"{\" inside a rule"},
      {"comment never closed", "QWidget { color: red; }\n/* to the end", "skin.qss, line 2: a comment is not closed"},
      {"quote never closed", "QLabel {\n qproperty-text: \"open;\n}", "skin.qss, line 2: a text in quotes is not closed"},
      {"declaration without colon", "QWidget {\n\n color red; }",
       "skin.qss, line 3: \"color red\" is not a declaration (no \":\")"},
      {"property without a value", "QWidget { color: ; }", "skin.qss, line 1: \"color\" has no value"},
      {"selector without a block", "QWidget { color: red; }\nQLabel", "skin.qss, line 2: a selector without its rule"},
      {"missing image", "QWidget { background: url(gone.png); }", "the image \"gone.png\" is missing"},
      {"not UTF-8", "QWidget { color: red; } /* \xff\xfe */", "skin.qss is not UTF-8 text"},
      {"too large", QByteArray((1 << 20) + 1, ' '), "skin.qss is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    Skin(QStringLiteral("Broken"), c.sheet);
    const LoadedSkin skin = library.Load(QStringLiteral("Broken"));
    EXPECT_EQ(skin.error.toStdString(), c.reason) << c.what;
    // A broken skin keeps its own name; falling back to the built-in one is for unknown names.
    EXPECT_EQ(skin.name, QStringLiteral("Broken")) << c.what;
    EXPECT_TRUE(skin.styleSheet.isEmpty()) << c.what;
  }
  // Hostile sheets of nearly the largest size are judged in one pass.
  Skin(QStringLiteral("Broken"), QByteArray("QWidget { image: ") + QByteArray("url(", 4) .repeated(250000) + "; }");
  // 250000 times "url(" makes 1000020 bytes with the rest, just under the limit of 1048576. The
  // syntax check sees one long value. The first "url(" finds no ")", and the later ones are then
  // copied without searching; a search from each would cost over a hundred billion steps.
  EXPECT_EQ(library.Load(QStringLiteral("Broken")).error.toStdString(), "") << "unclosed url( is left as it is";
  Skin(QStringLiteral("Broken"), QByteArray(1000000, 'a'));
  // With no brace at all, the whole text is gathered as one selector and judged at the end.
  EXPECT_EQ(library.Load(QStringLiteral("Broken")).error.toStdString(), "skin.qss, line 1: a selector without its rule");
  // A folder in the place of the sheet is offered but cannot be loaded.
  QDir().mkpath(QDir(library.SkinsDirectory()).filePath(QStringLiteral("Folder/skin.qss")));
  // Listing asks whether skin.qss exists, loading whether it is a file.
  EXPECT_TRUE(library.SkinNames().contains(QStringLiteral("Folder")));
  EXPECT_EQ(library.Load(QStringLiteral("Folder")).error, QStringLiteral("skin.qss is not a file"));
}

TEST(ShippedSkins, EachLoadsWithItsImages) {
  QStringList missing;
  // Load() returns the built-in sheet without looking at its images, so they are checked here. The
  // rewritten text is dropped; the list of missing files is what counts.
  ResolveSkinUrls(BuiltInStyleSheet(), QString(), &missing);
  EXPECT_TRUE(missing.isEmpty()) << "not compiled in: " << missing.join(u',').toStdString();

  SkinLibrary library;
  library.SetSkinsDirectory(QStringLiteral(SORVELA_SHIPPED_SKINS));
  const QStringList names = library.SkinNames();
  // The built-in name is always in the list, so three means at least two skins from the folder. A
  // wrong folder would otherwise leave the loop with the built-in skin alone and pass.
  EXPECT_GE(names.size(), 3) << names.join(u',').toStdString();
  for (const QString& name : names) {
    const LoadedSkin skin = library.Load(name);
    EXPECT_TRUE(skin.Ok()) << name.toStdString() << ": " << skin.error.toStdString();
    // An unknown name also loads without an error, as the built-in skin; the name shows that this
    // did not happen.
    EXPECT_EQ(skin.name, name);
    EXPECT_FALSE(skin.styleSheet.isEmpty()) << name.toStdString();
  }
}

TEST(StyleSheetFault, WellFormedSheetsPass) {
  // These come close to a fault without being one: a last declaration ended by "}" instead of ";",
  // further colons after the first, which belong to the value, braces and semicolons inside
  // quotes, an empty declaration between two semicolons, and a property that starts with a hyphen.
  for (const char* sheet : {
           "",
           "/* only a comment */",
           "QPushButton:hover:!pressed, QToolButton#sbitbtn3 { color: #fff; background: qlineargradient(x1:0, y1:0, "
           "x2:0, y2:1, stop:0 #a00, stop:1 #600) }",
           "QLabel { qproperty-text: \"a } b { c ; d\"; font: 8pt 'Lucida Console'; }",
           "QTabBar::tab:selected{margin-left:-2px;;}",
           "* { -qt-background-role: window; }",
       }) {
    EXPECT_EQ(FindStyleSheetFault(QString::fromUtf8(sheet)).toStdString(), "") << sheet;
  }
  // Load() does not run this check on the built-in sheet.
  EXPECT_EQ(FindStyleSheetFault(BuiltInStyleSheet()).toStdString(), "");
}

}  // namespace

// An installed player looks in its installed skins and then in the user's
// own; the user's copy of a skin wins.
TEST(SkinFolders, AUserSkinWinsOverAnInstalledOneOfTheSameName) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString installed = home.filePath(QStringLiteral("share/skins"));
  const QString own = home.filePath(QStringLiteral("data/skins"));
  // Creates the skin's folder with all its parents, so neither skins folder has to exist
  // beforehand.
  const auto write = [](const QString& folder, const QString& name, const QByteArray& sheet) {
    QDir().mkpath(QDir(folder).filePath(name));
    QFile file(QDir(folder).filePath(name + QStringLiteral("/skin.qss")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sheet);
  };
  // "Light" is in both folders with different colours, so the text tells which copy was loaded;
  // "Contrast" is in the first alone and must still be found.
  write(installed, QStringLiteral("Light"), "QWidget { color: black; }");
  write(installed, QStringLiteral("Contrast"), "QWidget { color: yellow; }");
  write(own, QStringLiteral("Light"), "QWidget { color: blue; }");

  SkinLibrary library;
  library.SetSkinsDirectories({installed, own});
  // "Light" appears once, although both folders hold it.
  EXPECT_EQ(library.SkinNames(),
            (QStringList{QStringLiteral("Contrast"), BuiltInSkinName(), QStringLiteral("Light")}));
  EXPECT_TRUE(library.Load(QStringLiteral("Light")).styleSheet.contains(QStringLiteral("blue")));
  EXPECT_TRUE(library.Load(QStringLiteral("Contrast")).styleSheet.contains(QStringLiteral("yellow")));
  EXPECT_EQ(library.SkinsDirectory(), own);
}
