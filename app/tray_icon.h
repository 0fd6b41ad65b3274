// The tray icon of the main window: QSystemTrayIcon plus what the player
// needs of it. Balloons, image index and hint are remembered here, so they
// can be read back (tests run where no system tray exists).
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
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

  // Shows the icon, whether or not the desktop has a tray yet: a tray that
  // comes up later (the panel starting after the player) takes it in.
  void Show();
  // The icon is shown and a tray shows it: only then can a hidden window
  // come back through it, and only then do balloons reach the desktop.
  bool IconVisible() const;
  // Whether the desktop has a tray now (it may come and go while the
  // program runs). Tests put their own answer here; empty: ask the desktop.
  static bool TrayAvailable();
  static void SetTrayAvailableProbe(std::function<bool()> probe);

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
