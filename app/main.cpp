// Program entry: the application object, the main window, the
// single-instance guard, the other windows, the message loop.
#include <QUrl>
#include <chrono>
#include <cstdlib>

#include "application.h"
#include "command_line.h"
#include "form1.h"
#include "form2.h"
#include "form4.h"
#include "mpris.h"
#include "single_instance.h"
#include "widgets.h"

int main(int argc, char** argv) {
  // --help and --version end here, before Qt, the guard or any file.
  if (const int status = cmdline::HandlePlayerCommandLine(argc, argv, stdout, stderr); status >= 0) return status;
  SorvelaApplication app(argc, argv);
  int status = 0;
  {
    TForm1 form(RealEngine());
    SingleInstanceGuard guard(SingleInstanceGuard::ServerNameFor(QCoreApplication::applicationFilePath()));
    if (!guard.Acquire()) return 0;
    guard.onRaise = [&form] { form.BringToFront(); };
    guard.onExit = [&form] { form.Exit1Click(); };
    guard.onStatus = [&form, &guard] {
      const QPoint spectrum = form.PaintFrame->mapTo(&form, QPoint(0, 0));
      return QStringLiteral("visible=%1 minimized=%2 active=%3 raises=%4 worker=%5 playing=%6 wid=%7 info=%8 spectrum=%9,%10")
          .arg(form.isVisible() ? 1 : 0)
          .arg(form.isMinimized() ? 1 : 0)
          .arg(form.isActiveWindow() ? 1 : 0)
          .arg(guard.RaiseRequests())
          .arg(form.OpenerThread() != 0 ? 1 : 0)
          .arg(form.Playing ? 1 : 0)
          .arg(form.winId())
          .arg(QString::fromLatin1(QUrl::toPercentEncoding(form.InfoText())))
          .arg(spectrum.x())
          .arg(spectrum.y());
    };

    RunShowingErrors([&form] { form.FormCreate(); });
    // Media keys and the desktop's player controls; without a session bus
    // the player simply has none.
    (new MprisService(form))->Register(QDBusConnection::sessionBus());
    // The favorites window exists with the main window; created now means
    // its history is loaded.
    RunShowingErrors([&form] { form.Form2->FormCreate(); });
    TForm4 about(form);
    form.Form4 = &about;
    CenterOnScreen(form);
    form.show();
    status = app.exec();
  }
  // A worker that was still opening returns from the aborted open now; let
  // it finish before the process tears down what it might still touch.
  StreamOpener::WaitForWorkers(std::chrono::seconds(3));
  return status;
}
