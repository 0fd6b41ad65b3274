#include "tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "dialogs.h"
#include "display_text.h"

namespace {

// The texts exactly as the window shows them (a title's leading space
// included); only the carriage returns become line feeds for the desktop.
QString ForDesktop(const QString& text) { return WithLineFeeds(text); }

}  // namespace

TrayIcon::TrayIcon(std::vector<QIcon> images, const QString& hint, QObject* parent)
    : QObject(parent), images_(std::move(images)), hint_(hint) {
  icon_ = new QSystemTrayIcon(this);
  if (!images_.empty()) icon_->setIcon(images_.front());
  icon_->setToolTip(AsPlainText(ForDesktop(hint_)));
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Trigger comes on release of a single click; a double click needs no
    // wait, as its first click has already acted.
    if (reason == QSystemTrayIcon::Trigger) emit LeftClick();
  });
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::Show() { icon_->show(); }

bool TrayIcon::IconVisible() const { return icon_->isVisible() && TrayAvailable(); }

namespace {
std::function<bool()>& TrayAvailableProbe() {
  static std::function<bool()> probe;
  return probe;
}
}  // namespace

bool TrayIcon::TrayAvailable() {
  if (const auto& probe = TrayAvailableProbe()) return probe();
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::SetTrayAvailableProbe(std::function<bool()> probe) { TrayAvailableProbe() = std::move(probe); }

void TrayIcon::ShowBalloon(const QString& title, const QString& text) {
  balloons_.push_back({title, text});
  // A new message replaces the one still shown.
  if (IconVisible()) icon_->showMessage(ForDesktop(title), ForDesktop(text), QSystemTrayIcon::Information, 5000);
}

void TrayIcon::SetImageIndex(int index) {
  imageIndex_ = index;
  if (index >= 0 && static_cast<size_t>(index) < images_.size()) icon_->setIcon(images_[static_cast<size_t>(index)]);
}

void TrayIcon::SetHint(const QString& hint) {
  hint_ = hint;
  icon_->setToolTip(AsPlainText(ForDesktop(hint)));
}

void TrayIcon::SetPopupMenu(QMenu* menu) { icon_->setContextMenu(menu); }
