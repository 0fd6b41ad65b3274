// The favorites window with a long history: what a new title costs the
// user-interface thread, and what opening the window costs, on the
// offscreen platform with the scripted engine. Files go to a private
// temporary folder.
//
//   build/app/bench/favorites_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTabWidget>
#include <memory>

#include "app_paths.h"
#include "dialogs.h"
#include "fake_engine.h"
#include "form1.h"
#include "form2.h"
#include "private_folders.h"
#include "song_list_box.h"
#include "song_list_file.h"

namespace {

testsupport::PrivateFolders* folders = nullptr;

QStringList HistoryOf(int lines) {
  QStringList history;
  history.reserve(lines);
  for (int i = 0; i < lines; ++i)
    history << QStringLiteral("20 Dec 2026 %1:%2:%3 -->  Artist number %4 - The title of song %4")
                   .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                   .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                   .arg(i % 60, 2, 10, QLatin1Char('0'))
                   .arg(i);
  return history;
}

void WriteHistory(int lines) {
  QFile file(folders->AppFile(QStringLiteral("history.txt")));
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(FormatSongList(HistoryOf(lines)));
}

// The main window after both stages of its creation, history loaded.
std::unique_ptr<TForm1> StartedForm() {
  static const EngineApi engine = fake::FakeEngine::Api();
  auto form = std::make_unique<TForm1>(engine);
  form->FormCreate();
  form->FavoritesWindow().FormCreate();
  return form;
}

void Drain() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// One new title: the line, the file, the selection, and the window's
// repaint when it is open on the history page.
void BM_AppendHistoryLine(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const bool windowOpen = state.range(1) != 0;
  WriteHistory(lines);
  std::unique_ptr<TForm1> form = StartedForm();
  if (windowOpen) {
    form->Store()->WriteInteger(kSettingsSection, "tab", 1);
    form->sSpeedButton6Click();
    Drain();
  }
  const QString title = QStringLiteral(" Artist - The song that is playing now");
  for (auto _ : state) {
    form->AppendHistoryLine(title);
    Drain();
  }
  state.counters["lines_at_end"] = static_cast<double>(form->FavoritesWindow().History().size());
  form.reset();
  Drain();
}
BENCHMARK(BM_AppendHistoryLine)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"lines", "window_open"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// For comparison: what every title would cost if the whole file were
// rewritten (a temporary file, sync, rename), as the fallback does.
void BM_SaveWholeHistory(benchmark::State& state) {
  const QStringList history = HistoryOf(static_cast<int>(state.range(0)));
  SongListFile file(folders->AppFile(QStringLiteral("history.txt")));
  for (auto _ : state) file.Save(history);
}
BENCHMARK(BM_SaveWholeHistory)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The favorites window's creation at program start: reading history.txt.
void BM_LoadHistoryAtStart(benchmark::State& state) {
  WriteHistory(static_cast<int>(state.range(0)));
  const EngineApi engine = fake::FakeEngine::Api();
  for (auto _ : state) {
    state.PauseTiming();
    auto form = std::make_unique<TForm1>(engine);
    state.ResumeTiming();
    form->FavoritesWindow().FormCreate();
    state.PauseTiming();
    form.reset();
    Drain();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadHistoryAtStart)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main window's button that opens the favorites window, until the
// window has been laid out and drawn; page 1 shows the history.
void BM_OpenFavoritesWindow(benchmark::State& state) {
  const int page = static_cast<int>(state.range(1));
  WriteHistory(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TForm1> form = StartedForm();
    form->Store()->WriteInteger(kSettingsSection, "tab", page);
    Drain();
    state.ResumeTiming();
    form->sSpeedButton6Click();
    Drain();
    benchmark::DoNotOptimize(
        form->FavoritesWindow().TntListBox2->visualRect(form->FavoritesWindow().TntListBox2->model()->index(0, 0)));
    state.PauseTiming();
    form.reset();
    Drain();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenFavoritesWindow)
    ->ArgsProduct({{100000}, {0, 1}})
    ->ArgNames({"lines", "page"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testsupport::PrivateFolders privateFolders;
  privateFolders.Use();
  folders = &privateFolders;
  ScriptedDialogs dialogs;
  InstallDialogs(&dialogs);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  InstallDialogs(nullptr);
  return 0;
}
