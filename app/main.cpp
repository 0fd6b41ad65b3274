// Program entry: the application object, the main window, the
// single-instance guard, the other windows, the message loop.
#include <QIcon>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdlib>

#include "application.h"
#include "center_on_screen.h"
#include "command_line.h"
#include "desktop_integration.h"
#include "form1.h"
#include "form2.h"
#include "form4.h"
#include "single_instance.h"

namespace {

// The launcher entry's name: the desktop ties the running window to it.
constexpr char kDesktopFileName[] = "org.sorvela.RadioPlayer";

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/org.sorvela.RadioPlayer-%1.png").arg(size), QSize(size, size));
  return icon;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version end here, before Qt, the guard or any file.
  if (const int status = cmdline::HandlePlayerCommandLine(argc, argv, stdout, stderr); status >= 0) return status;
  // Before the application object: Qt takes the variable away.
  const QByteArray launchId = LaunchIdFromEnvironment();
  SorvelaApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
  QApplication::setWindowIcon(ProgramIcon());
  int status = 0;
  {
    TForm1 form(RealEngine());
    {
      // On X11 the windows' class (WM_CLASS) takes its instance part from
      // RESOURCE_NAME when the first window is made: the launcher entry's
      // name, which its StartupWMClass repeats. Only for that moment, so
      // programs started from here do not inherit it.
      const bool own = !qEnvironmentVariableIsSet("RESOURCE_NAME");
      if (own) qputenv("RESOURCE_NAME", kDesktopFileName);
      form.winId();
      if (own) qunsetenv("RESOURCE_NAME");
    }
    SingleInstanceGuard guard(SingleInstanceGuard::ServerNameFor(QCoreApplication::applicationFilePath()));
    if (!guard.Acquire()) {
      // No window of ours will end the launcher's busy cursor: say so.
      EndLaunchNotice(launchId);
      return 0;
    }
    guard.onRaise = [&form] { form.BringToFront(); };
    guard.onExit = [&form] { form.Exit1Click(); };
    // The dialog is modal: it opens once the guard has answered.
    guard.onAbout = [&form] { QTimer::singleShot(0, &form, [&form] { form.About1Click(); }); };
    guard.onStatus = [&form, &guard] {
      const QPoint spectrum = form.findChild<QWidget*>(QStringLiteral("PaintFrame"))->mapTo(&form, QPoint(0, 0));
      return QStringLiteral("visible=%1 minimized=%2 active=%3 raises=%4 worker=%5 playing=%6 wid=%7 info=%8 spectrum=%9,%10")
          .arg(form.isVisible() ? 1 : 0)
          .arg(form.isMinimized() ? 1 : 0)
          .arg(form.isActiveWindow() ? 1 : 0)
          .arg(guard.RaiseRequests())
          .arg(form.OpenerThread() != 0 ? 1 : 0)
          .arg(form.Session().Playing() ? 1 : 0)
          .arg(form.winId())
          .arg(QString::fromLatin1(QUrl::toPercentEncoding(form.InfoText())))
          .arg(spectrum.x())
          .arg(spectrum.y());
    };

    RunShowingErrors([&form] { form.FormCreate(); });
    // Media keys and the desktop's player controls.
    RegisterMediaControls(form);
    // The favorites window exists with the main window; created now means
    // its history is loaded.
    RunShowingErrors([&form] { form.FavoritesWindow().FormCreate(); });
    TForm4 about(form);
    form.SetAboutDialog(&about);
    CenterOnScreen(form);
    form.show();
    status = app.exec();
  }
  // A worker that was still opening returns from the aborted open now; let
  // it finish before the process tears down what it might still touch.
  StreamOpener::WaitForWorkers(std::chrono::seconds(3));
  return status;
}
