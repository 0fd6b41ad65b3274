#include "application.h"

#include <exception>

#include "dialogs.h"

SorvelaApplication::SorvelaApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The name only, no display name: Qt appends a display name to every
  // window's caption, and the main window's caption is its own.
  setApplicationName(QString::fromUtf8(kApplicationTitle));
  // The main window ends the program itself when it closes; the tray icon
  // and the other windows must not keep it alive or end it early.
  setQuitOnLastWindowClosed(false);
}

bool SorvelaApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowUncaughtError();
  }
  return false;
}

void ShowUncaughtError() {
  QString message;
  try {
    throw;
  } catch (const std::exception& error) {
    message = QString::fromLocal8Bit(error.what());
  } catch (...) {
    message = QStringLiteral("Unknown error");
  }
  // The box itself must not throw back into the handler that failed.
  try {
    ShowDefaultErrorBox(message);
  } catch (...) {
  }
}
