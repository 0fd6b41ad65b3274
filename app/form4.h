// TForm4, the About dialog: product name and version, the mail and web
// links, the animated logo, the freeware notice, OK and "Force update".
// Made hidden at start-up and kept for the whole run; About1Click on the
// main window sets the version label and shows it modally.
#pragma once

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class ClickableLabel;
class AboutHost;

// An animation: its frames, all of one size, and the time each is shown.
struct AnimatedPicture {
  std::vector<QImage> frames;
  int frameMs = 100;
};

// The two logos, drawn by the program itself (50 x 50).
std::shared_ptr<const AnimatedPicture> RadioWavesLogo();
std::shared_ptr<const AnimatedPicture> EqualizerLogo();

// Shows an AnimatedPicture, running while it is visible; can take over
// another animator's picture. A double-click is reported.
class GifAnimator : public QWidget {
  Q_OBJECT

 public:
  explicit GifAnimator(QWidget* parent = nullptr);

  void SetPicture(std::shared_ptr<const AnimatedPicture> picture);
  const std::shared_ptr<const AnimatedPicture>& Picture() const { return picture_; }
  int CurrentFrame() const { return frame_; }
  bool Animating() const { return timer_.isActive(); }

 signals:
  void doubleClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Step();

  std::shared_ptr<const AnimatedPicture> picture_;
  int frame_ = 0;
  QTimer timer_;
};

class TForm4 : public QDialog {
  Q_OBJECT

 public:
  // form1: the main window, whose Stop and download "Force update" uses.
  explicit TForm4(AboutHost& form1);

  // Shows the dialog modally at its place, with the links of the current
  // settings; returns when it is closed.
  void ShowModal();

  void Label1Click();             // mail link
  void Label3Click();             // web link
  void JvGIFAnimator1DblClick();  // logo swap
  void sButton1Click();           // Force update

  QPushButton* sButton1 = nullptr;
  QFrame* sPanel1 = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  ClickableLabel* Label3 = nullptr;
  ClickableLabel* Label1 = nullptr;
  QFrame* Panel2 = nullptr;
  GifAnimator* JvGIFAnimator1 = nullptr;
  GifAnimator* JvGIFAnimator2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* sBitBtn1 = nullptr;

  static constexpr int kLeft = 687;
  static constexpr int kTop = 383;
  static constexpr int kClientWidth = 299;
  static constexpr int kClientHeight = 237;
  // The notice's height at most: from under the links to above "Force update".
  static constexpr int kNoticeRoom = 76;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void RefreshLinks();
  // The skin's look: the links blue on whatever ground it gives, the
  // notice in whole lines.
  void FitToSkin();

  AboutHost& form1_;
};
