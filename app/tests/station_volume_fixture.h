// A main window in a sandbox: settings and the application folder in fresh
// temporary folders, scripted dialogs, and the engine the test chooses.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app_paths.h"
#include "dialogs.h"
#include "find_control.h"
#include "form1.h"
#include "form2.h"
#include "private_folders.h"
#include "pump.h"
#include "qstring_print.h"
#include "settings.h"
#include "stream_opener.h"

class FormSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folders_.IsValid());
    folders_.Use();
    InstallDialogs(&dialogs);
  }

  void TearDown() override {
    form.reset();
    InstallDialogs(nullptr);
    SetApplicationFolder(QString());
    // A worker of the last Play must not outlive the engine the test gave.
    EXPECT_TRUE(StreamOpener::WaitForWorkers(std::chrono::seconds(20)));
  }

  // Creates the window on `engine` (which must outlive it) and runs
  // FormCreate, then the favorites window's, as the program does.
  template <typename Form = TForm1>
  Form& Start(const EngineApi& engine) {
    auto created = std::make_unique<Form>(engine);
    Form& ref = *created;
    form = std::move(created);
    form->FormCreate();
    form->FavoritesWindow().FormCreate();
    return ref;
  }

  // The titles of the history lines: each line's text after its " --> ".
  QStringList HistoryTitles() const {
    QStringList titles;
    for (const QString& line : form->FavoritesWindow().History()) {
      const qsizetype arrow = line.indexOf(QStringLiteral(" --> "));
      titles << (arrow < 0 ? QStringLiteral("<no arrow: ") + line + u'>' : line.mid(arrow + 5));
    }
    return titles;
  }

  // As the program's messages name it (with backslashes on Windows).
  QString AppFile(const QString& name) const { return QDir::toNativeSeparators(folders_.AppFile(name)); }
  QString AppFolder() const { return folders_.App(); }

  std::string ReadAppFile(const QString& name) const {
    QFile file(AppFile(name));
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }

  void WriteAppFile(const QString& name, const std::string& bytes) const {
    QFile file(AppFile(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
  }

  // A settings store over the same file the window uses.
  static ::Settings Store() { return ::Settings(kSettingsStore); }

  QStringList BoxNames() const {
    QStringList names;
    const QAbstractItemModel* shown = FindControl<StationBox>(*form, "TntListBox1")->model();
    for (int i = 0; i < shown->rowCount(); ++i) names << shown->index(i, 0).data().toString();
    return names;
  }

  // Processes events until `pred` holds; false after `limit`.
  static bool WaitUntil(const std::function<bool()>& pred,
                        std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    return testsupport::PumpUntil(pred, limit);
  }

  ScriptedDialogs dialogs;
  std::unique_ptr<TForm1> form;

 private:
  testsupport::PrivateFolders folders_;
};
