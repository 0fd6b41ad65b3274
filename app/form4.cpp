#include "form4.h"

#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "application.h"
#include "clickable_label.h"
#include "main_window_roles.h"
#include "narrow_text.h"
#include "update_settings.h"

// ---------------------------------------------------------------- logos

namespace {

constexpr int kLogoSize = 50;
constexpr int kLogoFrames = 12;
const QColor kGarnet(0x8b, 0x1e, 0x3f);
const QColor kAmber(0xf0, 0xa0, 0x30);

QImage BlankFrame() {
  QImage image(kLogoSize, kLogoSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A mast sending rings of waves to both sides; the rings move outward.
QImage RadioWavesFrame(int frame) {
  QImage image = BlankFrame();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF top(25, 20);
  p.setPen(QPen(kGarnet, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(25, 23), QPointF(18, 45));
  p.drawLine(QPointF(25, 23), QPointF(32, 45));
  p.drawLine(QPointF(20.5, 37), QPointF(29.5, 37));
  p.setPen(Qt::NoPen);
  p.setBrush(kGarnet);
  p.drawEllipse(top, 4, 4);
  for (int ring = 0; ring < 3; ++ring) {
    // Each ring is brightest when the wave front passes it.
    const double phase = std::fmod(frame / double(kLogoFrames) * 3 - ring + 3, 3.0);
    const double strength = phase < 1 ? 1 - phase : 0.15;
    QColor color = kAmber;
    color.setAlphaF(static_cast<float>(0.25 + 0.75 * strength));
    p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const double r = 8 + ring * 6;
    const QRectF box(top.x() - r, top.y() - r, 2 * r, 2 * r);
    p.drawArc(box, -40 * 16, 80 * 16);   // right
    p.drawArc(box, 140 * 16, 80 * 16);   // left
  }
  return image;
}

// Five level bars dancing to an imagined tune.
QImage EqualizerFrame(int frame) {
  QImage image = BlankFrame();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, kLogoSize - 4, 0, 6);
  fill.setColorAt(0, kGarnet);
  fill.setColorAt(1, kAmber);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  for (int bar = 0; bar < 5; ++bar) {
    const double t = 2 * std::numbers::pi * frame / kLogoFrames;
    const double level = 0.55 + 0.4 * std::sin(t * (1 + bar % 3) + bar * 1.3);
    const double height = 6 + level * 36;
    p.drawRoundedRect(QRectF(5 + bar * 8.5, kLogoSize - 4 - height, 6.5, height), 1.5, 1.5);
  }
  return image;
}

std::shared_ptr<const AnimatedPicture> MakePicture(QImage (*draw)(int)) {
  auto picture = std::make_shared<AnimatedPicture>();
  for (int frame = 0; frame < kLogoFrames; ++frame) picture->frames.push_back(draw(frame));
  picture->frameMs = 90;
  return picture;
}

}  // namespace

std::shared_ptr<const AnimatedPicture> RadioWavesLogo() { return MakePicture(RadioWavesFrame); }
std::shared_ptr<const AnimatedPicture> EqualizerLogo() { return MakePicture(EqualizerFrame); }

GifAnimator::GifAnimator(QWidget* parent) : QWidget(parent) {
  connect(&timer_, &QTimer::timeout, this, &GifAnimator::Step);
}

void GifAnimator::SetPicture(std::shared_ptr<const AnimatedPicture> picture) {
  picture_ = std::move(picture);
  frame_ = 0;
  timer_.stop();
  if (picture_ && picture_->frames.size() > 1) {
    timer_.setInterval(picture_->frameMs);
    if (isVisible()) timer_.start();
  }
  update();
}

void GifAnimator::Step() {
  if (!picture_ || picture_->frames.empty()) return;
  frame_ = (frame_ + 1) % static_cast<int>(picture_->frames.size());
  update();
}

void GifAnimator::paintEvent(QPaintEvent*) {
  if (!picture_ || picture_->frames.empty()) return;
  QPainter p(this);
  p.drawImage(QPoint(0, 0), picture_->frames[static_cast<std::size_t>(frame_)]);
}

// Frames only advance while someone can see them.
void GifAnimator::showEvent(QShowEvent*) {
  if (picture_ && picture_->frames.size() > 1) timer_.start(picture_->frameMs);
}

void GifAnimator::hideEvent(QHideEvent*) { timer_.stop(); }

void GifAnimator::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit doubleClicked();
}

// ---------------------------------------------------------------- the dialog

namespace {

ClickableLabel* MakeLink(QWidget* parent, const char* name, QRect geometry) {
  auto* label = new ClickableLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignCenter);
  label->setCursor(Qt::PointingHandCursor);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setUnderline(true);
  label->setFont(font);
  return label;
}

// Relative luminance (sRGB), 0 for black to 1 for white.
double Luminance(const QColor& color) {
  const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// A link's blue on `ground`: the usual deep blue on a light ground, a light
// blue on a dark one, where the deep blue could not be read.
QColor LinkBlue(const QColor& ground) {
  return Luminance(ground) > 0.18 ? QColor(0x00, 0x33, 0xcc) : QColor(0x6e, 0xa8, 0xff);
}

}  // namespace

TForm4::TForm4(AboutHost& form1) : QDialog(nullptr), form1_(form1) {
  setObjectName(QStringLiteral("Form4"));
  setWindowTitle(QStringLiteral("About"));
  // A fixed border: a caption and a close box, nothing to resize.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kClientWidth, kClientHeight);
  setModal(true);

  sPanel1 = new QFrame(this);
  sPanel1->setObjectName(QStringLiteral("sPanel1"));
  sPanel1->setGeometry(4, 4, 291, 196);
  sPanel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

  // Inside the panel with the rest, at its bottom right under the notice.
  sButton1 = new QPushButton(QStringLiteral("Force update"), sPanel1);
  sButton1->setObjectName(QStringLiteral("sButton1"));
  sButton1->setGeometry(173, 166, 110, 22);
  sButton1->setAutoDefault(false);

  Panel2 = new QFrame(sPanel1);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setGeometry(8, 8, 54, 54);
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel2->setCursor(Qt::WhatsThisCursor);
  JvGIFAnimator1 = new GifAnimator(Panel2);
  JvGIFAnimator1->setObjectName(QStringLiteral("JvGIFAnimator1"));
  JvGIFAnimator1->setGeometry(2, 2, 50, 50);
  JvGIFAnimator1->setCursor(Qt::WhatsThisCursor);
  JvGIFAnimator1->setAccessibleName(QStringLiteral("Logo"));
  JvGIFAnimator1->SetPicture(RadioWavesLogo());
  JvGIFAnimator2 = new GifAnimator(sPanel1);
  JvGIFAnimator2->setObjectName(QStringLiteral("JvGIFAnimator2"));
  JvGIFAnimator2->setGeometry(10, 10, 50, 50);
  JvGIFAnimator2->SetPicture(EqualizerLogo());
  JvGIFAnimator2->hide();

  ProductName = new QLabel(QStringLiteral("Sorvela Radio Player"), sPanel1);
  ProductName->setObjectName(QStringLiteral("ProductName"));
  ProductName->setGeometry(68, 10, 215, 22);
  ProductName->setAlignment(Qt::AlignCenter);
  {
    QFont font = ProductName->font();
    font.setBold(true);
    font.setPointSize(11);
    ProductName->setFont(font);
  }

  Version = new QLabel(QStringLiteral("v3.xx"), sPanel1);
  Version->setObjectName(QStringLiteral("Version"));
  Version->setGeometry(8, 64, 54, 16);
  Version->setAlignment(Qt::AlignCenter);

  Label3 = MakeLink(sPanel1, "Label3", {68, 36, 215, 16});
  Label1 = MakeLink(sPanel1, "Label1", {68, 54, 215, 28});
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  Memo1 = new QPlainTextEdit(sPanel1);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(8, 86, 275, kNoticeRoom);
  Memo1->setReadOnly(true);
  Memo1->setFrameStyle(QFrame::NoFrame);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setBackgroundRole(QPalette::Window);
  Memo1->viewport()->setBackgroundRole(QPalette::Window);
  Memo1->viewport()->setAutoFillBackground(false);
  Memo1->setPlainText(QStringLiteral(
      "Sorvela Radio Player is freeware. You may use it at home and at work, and pass it on free of charge as long "
      "as you pass it on unchanged. It comes as it is, without any warranty: you use it at your own risk. The "
      "stations and their streams belong to their broadcasters."));
  Memo1->setAccessibleName(QStringLiteral("License"));

  sBitBtn1 = new QPushButton(QStringLiteral("OK"), this);
  sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
  sBitBtn1->setGeometry(112, 206, 75, 25);
  sBitBtn1->setDefault(true);

  connect(sBitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  ConnectHandler(sButton1, &QPushButton::clicked, this, &TForm4::sButton1Click);
  ConnectHandler(Label1, &ClickableLabel::clicked, this, &TForm4::Label1Click);
  ConnectHandler(Label3, &ClickableLabel::clicked, this, &TForm4::Label3Click);
  ConnectHandler(JvGIFAnimator1, &GifAnimator::doubleClicked, this, &TForm4::JvGIFAnimator1DblClick);
  // The links are read from the settings at each opening, not here: the
  // dialog is built at start-up, where a value that cannot be read must not
  // stop the program.
  FitToSkin();
}

void TForm4::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) FitToSkin();
}

void TForm4::FitToSkin() {
  if (Memo1 == nullptr) return;  // still being built
  // A skin's text colour would paint the links like any label: their own
  // sheet wins over it.
  sPanel1->ensurePolished();
  const QString blue = LinkBlue(sPanel1->palette().color(QPalette::Window)).name();
  for (QLabel* link : {static_cast<QLabel*>(Label1), static_cast<QLabel*>(Label3)})
    link->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(blue));
  // The notice shows whole lines only, however tall the skin's font and
  // frame make them; the scroll bar brings the rest. Lines follow each
  // other from the top margin on, so the box ends where a line ends.
  Memo1->ensurePolished();
  const int chrome = 2 * Memo1->frameWidth() + static_cast<int>(std::ceil(Memo1->document()->documentMargin()));
  // A line as the box lays it out: its leading included (Windows' fonts
  // have one) and its height rounded as the layout rounds it, which the
  // font's metrics alone do not tell.
  QTextLayout probe(QStringLiteral("Xg"), Memo1->font());
  probe.beginLayout();
  QTextLine probeLine = probe.createLine();
  probeLine.setLeadingIncluded(true);
  probe.endLayout();
  const qreal line = std::max<qreal>(1.0, probeLine.height());
  const int lines = std::max(1, static_cast<int>(std::floor((kNoticeRoom - chrome) / line)));
  Memo1->setFixedHeight(chrome + static_cast<int>(std::ceil(lines * line)));
}

void TForm4::RefreshLinks() {
  ::Settings* store = form1_.Store();
  Label3->setText(NarrowToWide(update::WebSite(store, kSettingsSection)));
  Label1->setText(NarrowToWide(update::ContactMail(store, kSettingsSection)));
  // Without an update server there is nothing to download; the button
  // would only stop the music.
  const bool updates = !update::Server(store, kSettingsSection).empty();
  sButton1->setEnabled(updates);
  sButton1->setToolTip(updates ? QString() : QStringLiteral("Updates come with your package manager"));
}

void TForm4::ShowModal() {
  RefreshLinks();
  FitToSkin();
  move(kLeft, kTop);
  exec();
}

void TForm4::Label1Click() {
  form1_.OpenDesktopUrl(update::MailUrl(update::ContactMail(form1_.Store(), kSettingsSection)));
}

void TForm4::Label3Click() {
  form1_.OpenDesktopUrl(update::WebSiteUrl(update::WebSite(form1_.Store(), kSettingsSection)));
}

void TForm4::JvGIFAnimator1DblClick() { JvGIFAnimator1->SetPicture(JvGIFAnimator2->Picture()); }

void TForm4::sButton1Click() {
  // Ends the modal showing once this handler has returned.
  close();
  form1_.StopPlaying();
  form1_.StartInstallerDownload();
}
