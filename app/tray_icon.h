// The tray icon of the main window: QSystemTrayIcon plus what the player
// needs of it. Balloons, image index and hint are remembered here, so they
// can be read back (tests run where no system tray exists).
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <vector>

class QMenu;
class QSystemTrayIcon;

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  struct Balloon {
    QString title;
    QString text;
  };

  // images: the image list; image 0 is shown at start.
  TrayIcon(std::vector<QIcon> images, const QString& hint, QObject* parent = nullptr);
  ~TrayIcon() override;

  // Shows the icon in the notification area (when the desktop has one).
  void Show();
  // False where the desktop has no tray: hiding to it would make the window
  // unreachable, so the window minimizes instead.
  static bool TrayAvailable();

  // A balloon with the information icon for 5000 ms, taking down the one
  // still shown.
  void ShowBalloon(const QString& title, const QString& text);
  const std::vector<Balloon>& Balloons() const { return balloons_; }
  // The last balloon shown (empty title and text before the first).
  Balloon LastBalloon() const { return balloons_.empty() ? Balloon{} : balloons_.back(); }

  void SetImageIndex(int index);
  int ImageIndex() const { return imageIndex_; }
  void SetHint(const QString& hint);
  QString Hint() const { return hint_; }
  void SetPopupMenu(QMenu* menu);

 signals:
  // A left click, reported when the button is released, never waiting for
  // a double click.
  void LeftClick();

 private:
  std::vector<QIcon> images_;
  QSystemTrayIcon* icon_ = nullptr;
  int imageIndex_ = 0;
  QString hint_;
  std::vector<Balloon> balloons_;
};
