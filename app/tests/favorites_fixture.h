// The favorites' test fixture: the main window in private folders with
// scripted dialogs and the fake engine, a station list, a song playing.
#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <string>

#include "application.h"
#include "fake_engine.h"
#include "form2.h"
#include "song_list_box.h"
#include "song_list_file.h"
#include "station_volume_fixture.h"

namespace favoritestest {

using Kind = ScriptedDialogs::Kind;
using Answer = Dialogs::Answer;

inline std::string Utf16File(const QStringList& entries) { return FormatSongList(entries).toStdString(); }

inline QStringList L(std::initializer_list<const char*> entries) {
  QStringList list;
  for (const char* entry : entries) list << QString::fromUtf8(entry);
  return list;
}

class Favorites : public FormSandbox {
 protected:
  void SetUp() override {
    FormSandbox::SetUp();
    fake::FakeEngine::Get().Reset();
    WriteAppFile(QStringLiteral("radio.cfg"), "Test FM|http://h:1/stream\r\n");
  }

  // The main window after its start-up, favorites loaded, `title` playing.
  TForm1& StartPlaying(const QString& title = QStringLiteral(" Song A")) {
    TForm1& f = Start(engine_);
    f.ReloadFavorites();
    f.Session().SetPhase(PlayerPhase::Playing);
    f.SetInfoText(title);
    return f;
  }

  TForm2& Window() const { return form->FavoritesWindow(); }

  void SelectFavorite(int row) const {
    SongListBox* list = Window().TntListBox1;
    list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    Window().TntListBox1Click();
  }

  static void PressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
  }

  // The message of the last default error box ("" when none was shown).
  QString LastErrorBox() const {
    for (auto it = dialogs.asked.rbegin(); it != dialogs.asked.rend(); ++it) {
      if (it->kind == Kind::Message && it->caption == QString::fromUtf8(kApplicationTitle)) return it->text;
    }
    return QString();
  }

  QString ErrorPrefix(const char* what, const char* file) const {
    return QString::fromLatin1(what) + QStringLiteral(" file \"") + AppFile(QString::fromLatin1(file)) +
           QStringLiteral("\". ");
  }

  EngineApi engine_ = fake::FakeEngine::Api();
};

}  // namespace favoritestest
