/*
 * Builds the parentless About window, application-modal once shown, and passes ownership to the
 * caller.
 */
#include "other_windows.h"

#include <QWidget>

std::unique_ptr<QWidget> CreateAboutDialog() {
  auto window = std::make_unique<QWidget>();
  window->setObjectName("Form4");
  window->setWindowTitle(QStringLiteral("About"));
  window->setWindowModality(Qt::ApplicationModal);
  return window;
}
