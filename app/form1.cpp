// The main window's layout and wiring, the two stages of the start-up, the
// shutdown and the tray operations.
#include "form1.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "accessible_menus.h"
#include "application.h"
#include "form2.h"
#include "glyphs.h"
#include "page_control.h"
#include "skins.h"
#include "sorvela_version.h"

namespace {

// One control of a form's layout: which member it goes into (whose type,
// or the one given, makes it), its name, its parent (an earlier row's name
// or the form's; none for a tab page, which its tab widget adopts), where
// it stands (empty: its page's layout places it) and how it starts.
struct ControlRow {
  struct Slot {
    std::function<QWidget*(QWidget* parent)> make;
    std::function<void(QWidget* made)> store;
  };
  Slot slot;
  const char* name;
  const char* parent;
  QRect geometry = {};
  QString text = {};  // caption
  QString hint = {};  // tooltip; an icon-only button's accessible name too
  std::optional<Glyph> glyph = {};
  bool enabled = true;
  bool visible = true;
  int frame = 0;  // QFrame shape | shadow; 0: the control's own
};

template <typename Made, typename Member>
ControlRow::Slot Into(Member*& member) {
  return {[](QWidget* parent) -> QWidget* { return new Made(parent); },
          [&member](QWidget* made) { member = static_cast<Made*>(made); }};
}
template <typename Member>
ControlRow::Slot Into(Member*& member) {
  return Into<Member, Member>(member);
}

// Makes the rows' controls in their order (which is also the stacking and
// the focus order) and returns them by name.
QHash<QByteArray, QWidget*> BuildControls(QWidget& form, const std::vector<ControlRow>& rows) {
  QHash<QByteArray, QWidget*> made{{form.objectName().toLatin1(), &form}};
  for (const ControlRow& row : rows) {
    QWidget* control = row.slot.make(row.parent ? made.value(row.parent) : nullptr);
    control->setObjectName(QString::fromLatin1(row.name));
    if (!row.geometry.isEmpty()) control->setGeometry(row.geometry);
    if (!row.hint.isEmpty()) control->setToolTip(row.hint);
    if (auto* button = qobject_cast<QAbstractButton*>(control); button && !row.text.isEmpty())
      button->setText(row.text);
    if (auto* label = qobject_cast<QLabel*>(control); label && !row.text.isEmpty()) label->setText(row.text);
    if (auto* frame = qobject_cast<QFrame*>(control); frame && row.frame != 0) frame->setFrameStyle(row.frame);
    if (auto* button = qobject_cast<QToolButton*>(control)) {
      button->setAccessibleName(row.hint);
      button->setAutoRaise(true);
      if (row.glyph) {
        button->setIcon(GlyphIcon(*row.glyph, 24));
        const int side = std::min(row.geometry.width(), row.geometry.height()) - 10;
        button->setIconSize(QSize(side, side));
      }
    } else if (auto* label = qobject_cast<QLabel*>(control); label && row.glyph) {
      ShowGlyph(*label, *row.glyph, std::min(row.geometry.width(), row.geometry.height()));
    }
    if (!row.enabled) control->setEnabled(false);
    if (!row.visible) control->hide();
    row.slot.store(control);
    made.insert(row.name, control);
  }
  return made;
}

QAction* MakeAction(QMenu* menu, const char* name, const QString& caption) {
  auto* action = menu->addAction(caption);
  action->setObjectName(name);
  return action;
}

QTimer* MakeTimer(QObject* parent, const char* name, int interval) {
  auto* timer = new QTimer(parent);
  timer->setObjectName(name);
  timer->setInterval(interval);
  return timer;
}

}  // namespace

TForm1::TForm1(const EngineApi& engine, QWidget* parent)
    : QWidget(parent), engine_(engine), opener_(std::make_unique<StreamOpener>(engine, *this)) {
  // The window is skinned from its creation on, with the built-in skin.
  sSkinManager1 = new SkinManager(this);
  sSkinManager1->setObjectName("sSkinManager1");
  sSkinManager1->ApplySkin(BuiltInSkinName());
  BuildLayout();
  WireHandlers();
  // The desktop's media controls follow the phase.
  session_.SetPhaseListener([this](PlayerPhase, PlayerPhase) { emit PlayerStateChanged(); });
  Form2 = std::make_unique<TForm2>(*this);
  CreateUpdateComponents();
  // Runs from the window's creation on; it first fires once the message
  // loop runs. render_timer runs only while a stream plays on screen.
  UpdateTimer->start();
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::BuildLayout() {
  setObjectName("Form1");
  // The tray menu and the station list's menu, for assistive technology.
  ExposeOwnedMenus(*this);
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);

  constexpr int kRaised = QFrame::Panel | QFrame::Raised;
  constexpr int kSunken = QFrame::Panel | QFrame::Sunken;
  constexpr int kPlain = QFrame::NoFrame | QFrame::Plain;
  const auto s = [](const char16_t* text) { return QString::fromUtf16(text); };
  // clang-format off
  const std::vector<ControlRow> rows = {
    // member / name / parent / geometry / caption / hint / glyph / enabled / shown / frame
    {Into(sPanel1), "sPanel1", "Form1", {0, 0, 313, 121}, {}, {}, {}, true, true, kRaised},
    {Into(sPanel3), "sPanel3", "sPanel1", {1, 1, 311, 53}, {}, {}, {}, true, true, kPlain},
    {Into(sPanel7), "sPanel7", "sPanel3", {0, 0, 80, 53}, {}, {}, {}, true, true, kRaised},
    {Into(PaintFrame), "PaintFrame", "sPanel7", {2, 2, 76, 49}},
    {Into(sPanel4), "sPanel4", "sPanel3", {80, 0, 231, 53}, {}, {}, {}, true, true, kSunken},
    {Into(InfoPanel), "InfoPanel", "sPanel4", {2, 2, 227, 14}},
    {Into(sPanel8), "sPanel8", "sPanel4", {2, 16, 227, 35}, {}, {}, {}, true, false, kPlain},
    {Into(sLabel3), "sLabel3", "sPanel8", {0, 0, 227, 15}, s(u"Downloading new version . . .")},
    {Into(sProgressBar1), "sProgressBar1", "sPanel8", {4, 17, 219, 14}},
    {Into(InfoPanel2), "InfoPanel2", "sPanel1", {1, 54, 311, 17}, {}, {}, {}, true, true, kPlain},
    // Up to the volume label rather than the 116 pixels it was drawn for:
    // the skins' fonts are wider, and the feedback must be read whole.
    {Into(sLabel1), "sLabel1", "InfoPanel2", {1, 1, 280, 15}, s(u"Song added to favorites"), {}, {}, true, false},
    {Into(sPanel2), "sPanel2", "InfoPanel2", {282, 1, 28, 15}, s(u"100%"), s(u"Mute"), {}, true, true, kRaised},
    {Into(Image1), "Image1", "InfoPanel2", {286, 1, 16, 16}, {}, {}, Glyph::SpeakerStruck, true, false},
    {Into(sbitbtn1), "sbitbtn1", "sPanel1", {6, 75, 43, 39}, {}, s(u"Stop"), Glyph::Stop, false},
    {Into(sbitbtn3), "sbitbtn3", "sPanel1", {51, 75, 60, 39}, {}, s(u"Play"), Glyph::Play},
    {Into(sSpeedButton3), "sSpeedButton3", "sPanel1", {129, 74, 32, 27}, {}, s(u"Add current song to favorites"), Glyph::AddFavorite, false},
    {Into(sSpeedButton6), "sSpeedButton6", "sPanel1", {162, 74, 32, 27}, {}, s(u"Favorites & history"), Glyph::Favorites},
    {Into(sSpeedButton7), "sSpeedButton7", "sPanel1", {195, 74, 32, 27}, {}, s(u"Search song on web"), Glyph::Search},
    {Into(sSpeedButton4), "sSpeedButton4", "sPanel1", {228, 74, 32, 27}, {}, s(u"Toggle mute"), Glyph::SpeakerStruck, false},
    {Into(sSpeedButton2), "sSpeedButton2", "sPanel1", {129, 103, 132, 12}, s(u"- - -"), s(u"Compact view")},
    {Into(sTrackBar1), "sTrackBar1", "sPanel1", {282, 71, 30, 49}, {}, s(u"Volume")},
    // The mute button's two glyphs, lent to it as icons; never shown.
    {Into(Image4), "Image4", "sPanel1", {0, 0, 24, 24}, {}, {}, Glyph::SpeakerStruck, true, false},
    {Into(Image5), "Image5", "sPanel1", {0, 0, 24, 24}, {}, {}, Glyph::SpeakerWaves, true, false},
    {Into<PageControl>(sPageControl1), "sPageControl1", "Form1", {0, 121, 313, 87}},
    {Into(sTabSheet1), "sTabSheet1", nullptr, {}},
    {{[this](QWidget* parent) -> QWidget* { return new StationBox(&StationList, parent); },
      [this](QWidget* made) { TntListBox1 = static_cast<StationBox*>(made); }},
     "TntListBox1", "sTabSheet1", {}},
    {Into(sSpeedButton1), "sSpeedButton1", "sTabSheet1", {0, 0, 22, 22}, {}, s(u"Select radio station"), Glyph::Select, false},
    {Into(sSpeedButton8), "sSpeedButton8", "sTabSheet1", {0, 0, 22, 22}, {}, s(u"Add radio station"), Glyph::Add},
    {Into(sSpeedButton9), "sSpeedButton9", "sTabSheet1", {0, 0, 22, 22}, {}, s(u"Remove radio station"), Glyph::Remove, false},
    {Into(sTabSheet3), "sTabSheet3", nullptr, {}},
    {Into(sCheckBox1), "sCheckBox1", "sTabSheet3", {}, s(u"Auto play on start")},
    {Into(sCheckBox2), "sCheckBox2", "sTabSheet3", {}, s(u"Show notifications")},
    {Into(sCheckBox3), "sCheckBox3", "sTabSheet3", {}, s(u"Start minimized")},
    {Into(sCheckBox4), "sCheckBox4", "sTabSheet3", {}, s(u"Unmute on favorite")},
    {Into(sComboBox1), "sComboBox1", "sTabSheet3", {}},
    {Into(sLabel2), "sLabel2", "sTabSheet3", {}, s(u"Font size:")},
    {Into(JvSpinEdit1), "JvSpinEdit1", "sTabSheet3", {}},
  };
  // clang-format on
  BuildControls(*this, rows);

  // What the table does not say.
  sPanel4->setCursor(Qt::WhatsThisCursor);
  InfoPanel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  InfoPanel->setWordWrap(true);
  InfoPanel->setTextFormat(Qt::PlainText);
  InfoPanel->setCursor(Qt::WhatsThisCursor);
  InfoPanel->setAccessibleDescription(QStringLiteral("Now playing"));
  {
    QFont font(QStringLiteral("Lucida Sans Unicode"));
    font.setPointSize(8);
    InfoPanel->setFont(font);
  }
  sLabel3->setAlignment(Qt::AlignCenter);
  sProgressBar1->setTextVisible(false);
  InfoPanel2->setProperty("skinSection", QStringLiteral("DRAGBAR"));

  sPanel2->setAccessibleDescription(QStringLiteral("Volume; click to mute"));
  sPanel2->setCursor(Qt::PointingHandCursor);
  sPanel2->setAlignment(Qt::AlignCenter);
  {
    QFont font(QStringLiteral("Lucida Console"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(7);
    sPanel2->setFont(font);
  }
  Image1->setAccessibleName(QStringLiteral("Muted"));

  sTrackBar1->setOrientation(Qt::Vertical);
  sTrackBar1->setRange(0, 10000);
  sTrackBar1->setTickPosition(QSlider::NoTicks);
  // Position 0 is at the top and means full volume.
  sTrackBar1->setInvertedAppearance(true);
  sTrackBar1->setInvertedControls(true);
  sTrackBar1->setSingleStep(100);
  sTrackBar1->setPageStep(1000);
  sTrackBar1->setAccessibleName(QStringLiteral("Volume"));

  sPageControl1->setDocumentMode(true);
  {
    // The turned captions run along the 87-pixel side, each in its own
    // column; the small face keeps "Radio stations" whole.
    QFont font = sPageControl1->tabBar()->font();
    font.setPointSize(7);
    sPageControl1->tabBar()->setFont(font);
  }

  {
    auto* row = new QHBoxLayout(sTabSheet1);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(1);
    TntListBox1->setAccessibleName(QStringLiteral("Radio stations"));
    TntListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    row->addWidget(TntListBox1, 1);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->setContentsMargins(0, 0, 0, 0);
    for (QToolButton* button : {sSpeedButton1, sSpeedButton8, sSpeedButton9}) {
      button->setFixedSize(22, 22);
      button->setIconSize(QSize(14, 14));
      column->addWidget(button);
    }
    column->addStretch(1);
    row->addLayout(column);
  }
  sPageControl1->addTab(sTabSheet1, QStringLiteral("Radio stations"));
  sPageControl1->setTabToolTip(0, QStringLiteral("Radio stations"));

  {
    // The boxes take the width their texts need at the left; the skin list
    // (top) and the font size (bottom) share what is left at the right.
    QFont font = sTabSheet3->font();
    font.setPointSize(8);
    sTabSheet3->setFont(font);
    auto* row = new QHBoxLayout(sTabSheet3);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(4);
    auto* boxes = new QVBoxLayout;
    boxes->setSpacing(0);
    for (QCheckBox* box : {sCheckBox1, sCheckBox2, sCheckBox3, sCheckBox4}) {
      // Never narrower than the text.
      box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
      boxes->addWidget(box, 1);
    }
    row->addLayout(boxes, 0);

    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    sComboBox1->setEditable(false);
    sComboBox1->setAccessibleName(QStringLiteral("Skin"));
    sComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    sComboBox1->setMinimumContentsLength(6);
    sComboBox1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    right->addWidget(sComboBox1);
    right->addStretch(1);
    auto* fontRow = new QHBoxLayout;
    fontRow->setSpacing(4);
    fontRow->addStretch(1);
    fontRow->addWidget(sLabel2);
    JvSpinEdit1->setRange(7, 12);
    JvSpinEdit1->setValue(8);
    // Only the up and down buttons change it.
    if (auto* edit = JvSpinEdit1->findChild<QLineEdit*>()) edit->setReadOnly(true);
    JvSpinEdit1->setAccessibleName(QStringLiteral("Font size"));
    // As wide as the skin's padding and arrows leave room for "12" whole.
    JvSpinEdit1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    sLabel2->setBuddy(JvSpinEdit1);
    fontRow->addWidget(JvSpinEdit1);
    right->addLayout(fontRow);
    row->addLayout(right, 1);
  }
  sPageControl1->addTab(sTabSheet3, QStringLiteral("Options"));
  sPageControl1->setTabToolTip(1, QStringLiteral("Options"));
  sPageControl1->setCurrentIndex(0);

  t = MakeTimer(this, "t", 100);
  Timer2 = MakeTimer(this, "Timer2", 520);
  UpdateTimer = MakeTimer(this, "UpdateTimer", 1000);
  render_timer = MakeTimer(this, "render_timer", 20);
  ReconnectTimer = MakeTimer(this, "ReconnectTimer", 1000);
  ReconnectTimer->setSingleShot(true);

  ImageList1 = {GlyphIcon(Glyph::TraySound), GlyphIcon(Glyph::TrayMuted), GlyphIcon(Glyph::SpeakerStruck),
                GlyphIcon(Glyph::SpeakerWaves)};

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  // Menus are windows of their own: a screen reader announces them by name.
  PopupMenu1->setAccessibleName(QString::fromUtf8(kApplicationTitle));
  Play1 = MakeAction(PopupMenu1, "Play1", QStringLiteral("Play"));
  Pause1 = MakeAction(PopupMenu1, "Pause1", QStringLiteral("Stop"));
  PopupMenu1->addSeparator();
  Mute1 = MakeAction(PopupMenu1, "Mute1", QStringLiteral("Mute"));
  Mute1->setCheckable(true);
  PopupMenu1->addSeparator();
  Addcurrentsongtofavorites1 =
      MakeAction(PopupMenu1, "Addcurrentsongtofavorites1", QStringLiteral("Add current song to favorites"));
  PopupMenu1->addSeparator();
  About1 = MakeAction(PopupMenu1, "About1", QStringLiteral("About"));
  Exit1 = MakeAction(PopupMenu1, "Exit1", QStringLiteral("Exit"));

  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName("PopupMenu2");
  PopupMenu2->setAccessibleName(QStringLiteral("Radio stations"));
  Add1 = MakeAction(PopupMenu2, "Add1", QStringLiteral("Add"));
  Edit1 = MakeAction(PopupMenu2, "Edit1", QStringLiteral("Edit"));
  Setdefaults1 = MakeAction(PopupMenu2, "Setdefaults1", QStringLiteral("Set defaults"));
  PopupMenu2->addSeparator();
  Delete1 = MakeAction(PopupMenu2, "Delete1", QStringLiteral("Delete"));

  JvTrayIcon1 = new TrayIcon(ImageList1, QStringLiteral("Sorvela Radio Player"), this);
  JvTrayIcon1->setObjectName("JvTrayIcon1");
  JvTrayIcon1->SetPopupMenu(PopupMenu1);
}

void TForm1::WireHandlers() {
  // Every handler through the adaptor: what one throws is shown in the
  // default error box and never unwinds through Qt.
  ConnectHandler(sbitbtn3, &QToolButton::clicked, this, &TForm1::sbitbtn3Click);
  ConnectHandler(sbitbtn1, &QToolButton::clicked, this, &TForm1::sBitBtn1Click);
  ConnectHandler(sSpeedButton3, &QToolButton::clicked, this, &TForm1::sSpeedButton3Click);
  ConnectHandler(sSpeedButton6, &QToolButton::clicked, this, &TForm1::sSpeedButton6Click);
  ConnectHandler(sSpeedButton7, &QToolButton::clicked, this, &TForm1::sSpeedButton7Click);
  ConnectHandler(sSpeedButton4, &QToolButton::clicked, this, &TForm1::sSpeedButton4Click);
  ConnectHandler(sSpeedButton2, &QToolButton::clicked, this, &TForm1::sSpeedButton2Click);
  ConnectHandler(sPanel2, &ClickableLabel::clicked, this, &TForm1::sPanel2Click);
  ConnectHandler(Image1, &ClickableLabel::clicked, this, &TForm1::Image1Click);
  ConnectHandler(sPanel4, &ClickableFrame::clicked, this, &TForm1::sPanel4Click);
  ConnectHandler(InfoPanel, &ClickableLabel::clicked, this, &TForm1::InfoPanelClick);
  ConnectHandler(sTrackBar1, &QSlider::valueChanged, this, &TForm1::sTrackBar1Change);

  ConnectHandler(TntListBox1, &QListView::clicked, this, &TForm1::TntListBox1Click);
  ConnectHandler(TntListBox1, &QListView::doubleClicked, this, &TForm1::TntListBox1DblClick);
  ConnectHandler(TntListBox1, &QWidget::customContextMenuRequested, this,
                 [this](const QPoint& pos) { PopupMenu2->popup(TntListBox1->viewport()->mapToGlobal(pos)); });
  ConnectHandler(sSpeedButton1, &QToolButton::clicked, this, &TForm1::sSpeedButton1Click);
  ConnectHandler(sSpeedButton8, &QToolButton::clicked, this, &TForm1::sSpeedButton8Click);
  ConnectHandler(sSpeedButton9, &QToolButton::clicked, this, &TForm1::sSpeedButton9Click);
  ConnectHandler(Add1, &QAction::triggered, this, &TForm1::Add1Click);
  ConnectHandler(Edit1, &QAction::triggered, this, &TForm1::Edit1Click);
  ConnectHandler(Setdefaults1, &QAction::triggered, this, &TForm1::Setdefaults1Click);
  ConnectHandler(Delete1, &QAction::triggered, this, &TForm1::Delete1Click);

  // Setting a box from code runs its handler too, as a click would.
  ConnectHandler(sCheckBox1, &QCheckBox::toggled, this, &TForm1::sCheckBox1Click);
  ConnectHandler(sCheckBox2, &QCheckBox::toggled, this, &TForm1::sCheckBox2Click);
  ConnectHandler(sCheckBox3, &QCheckBox::toggled, this, &TForm1::sCheckBox3Click);
  ConnectHandler(sCheckBox4, &QCheckBox::toggled, this, &TForm1::sCheckBox4Click);
  ConnectHandler(sComboBox1, &QComboBox::activated, this, &TForm1::sComboBox1Change);
  ConnectHandler(JvSpinEdit1, &QSpinBox::valueChanged, this, &TForm1::JvSpinEdit1Change);

  ConnectHandler(t, &QTimer::timeout, this, &TForm1::tTimer);
  ConnectHandler(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
  ConnectHandler(UpdateTimer, &QTimer::timeout, this, &TForm1::UpdateTimerTimer);
  ConnectHandler(render_timer, &QTimer::timeout, this, &TForm1::render_timerTimer);
  ConnectHandler(ReconnectTimer, &QTimer::timeout, this, &TForm1::ReconnectTimerTimer);

  ConnectHandler(Play1, &QAction::triggered, this, &TForm1::Play1Click);
  ConnectHandler(Pause1, &QAction::triggered, this, &TForm1::Pause1Click);
  ConnectHandler(Mute1, &QAction::triggered, this, &TForm1::Mute1Click);
  ConnectHandler(Addcurrentsongtofavorites1, &QAction::triggered, this, &TForm1::Addcurrentsongtofavorites1Click);
  ConnectHandler(About1, &QAction::triggered, this, &TForm1::About1Click);
  ConnectHandler(Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
  ConnectHandler(JvTrayIcon1, &TrayIcon::LeftClick, this, &TForm1::JvTrayIcon1Click);
  ConnectHandler(sSkinManager1, &SkinManager::SkinApplied, this, &TForm1::RefreshGlyphs);
  ConnectHandler(sSkinManager1, &SkinManager::SkinApplied, this, &TForm1::ReapplyInfoFontSize);
}

uint32_t TForm1::StreamHandle() const { return opener_->StreamHandle(); }
uint32_t TForm1::OpenerThread() const { return opener_->OpenerThread(); }

QString TForm1::InfoText() const { return InfoPanel->InfoText(); }

void TForm1::SetInfoText(const QString& text) {
  // The label grows with its text, as far as its panel allows.
  InfoPanel->SetInfoText(text);
  session_.CurrentTitle = text;
  emit PlayerStateChanged();
}

// ---------------------------------------------------------------- start-up

void TForm1::FormCreate() {
  created_ = true;
  JvTrayIcon1->Show();
  CreateSpectrum();
  AppVersion = "v" SORVELA_VERSION;
  AppTitle = "Sorvela Radio Player";
  Settings = std::make_unique<::Settings>(kSettingsStore);
  MainWindowHandle = winId();
  StationList.clear();

  if ((engine_.GetVersion() >> 16) != 0x0204u) {
    ActiveDialogs().Message(QString(), QStringLiteral("An incorrect version of BASS.DLL was loaded"),
                            Dialogs::Icon::Error);
    return;
  }
  if (engine_.Init(-1, 44100, 0, reinterpret_cast<void*>(MainWindowHandle), nullptr) == 0) return;
  engine_.SetConfig(ENGINE_CONFIG_NET_PLAYLIST, 1);
  engine_.SetConfig(ENGINE_CONFIG_NET_PREBUF, 0);
  engine_.SetConfigPtr(ENGINE_CONFIG_NET_PROXY, "");

  FillSkinList();
  sPageControl1->setCurrentIndex(0);
  setWindowTitle(QString::fromStdString(AppTitle));

  session_.UrlToPlay = Settings->ReadString(kSettingsSection, "urltoplay", "");
  sTrackBar1->setValue(Settings->ReadInteger(kSettingsSection, "volume", 5));
  sCheckBox1->setChecked(Settings->ReadBool(kSettingsSection, "auto", false));
  if (sCheckBox1->isChecked()) sbitbtn3Click();
  sCheckBox2->setChecked(Settings->ReadBool(kSettingsSection, "bub", true));
  CompactView = Settings->ReadBool(kSettingsSection, "vis", false);
  if (CompactView) setFixedHeight(height() - sPageControl1->height());
  SetInfoFontSize(Settings->ReadInteger(kSettingsSection, "f-size", 8));

  SetInfoText(QString::fromUtf16(kIdleBanner));

  sCheckBox3->setChecked(Settings->ReadBool(kSettingsSection, "minimize", false));
  sCheckBox4->setChecked(Settings->ReadBool(kSettingsSection, "unmute", false));
  {
    // A stored size the spin edit cannot hold stays as it is: the info text
    // already uses it, and the change handler would store the clamped one.
    const int size = Settings->ReadInteger(kSettingsSection, "f-size", 8);
    const bool held = size >= JvSpinEdit1->minimum() && size <= JvSpinEdit1->maximum();
    const QSignalBlocker quiet(held ? nullptr : JvSpinEdit1);
    JvSpinEdit1->setValue(size);
  }

  LoadStations();
}

void TForm1::UpdateTimerTimer() {
  // Not from inside a modal box, such as an error box of FormCreate still
  // open before the window is shown: the deferred start-up runs with the
  // window on the screen, and its own errors never pile on another box.
  // The next tick tries again.
  if (QApplication::activeModalWidget() != nullptr) return;
  // First: a step that fails shows its error once, not every second.
  UpdateTimer->stop();
  ReloadFavorites();
  RestoreSkin();
  if (sCheckBox3->isChecked()) HideToTray();
  StartVersionCheck();
}

// ---------------------------------------------------------------- shutdown

bool TForm1::FormCloseQuery() { return true; }

void TForm1::FormClose() {
  // The deferred start-up reads the store it would find freed.
  UpdateTimer->stop();
  Settings.reset();
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
  // The program ends with its main window, whatever else is open.
  QCoreApplication::exit(0);
}

void TForm1::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  ReconnectTimer->stop();
  // No report may reach the window from here on; pending opens are aborted
  // by the engine's release.
  opener_->Shutdown();
  // A window that never ran FormCreate (a second instance) never touched
  // the engine.
  if (created_) engine_.Free();
}

// exit(), not quit(): quit() would first close every window, running the
// close handlers that "Exit" skips.
void TForm1::Exit1Click() { QCoreApplication::exit(0); }

// ---------------------------------------------------------------- tray

void TForm1::HideToTray() {
  if (!JvTrayIcon1->IconVisible()) {
    // Without an icon in a tray a hidden window could never come back.
    showMinimized();
    return;
  }
  hide();
}

void TForm1::RestoreFromTray() {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TForm1::BringToFront() { RestoreFromTray(); }

void TForm1::JvTrayIcon1Click() {
  if (isVisible() && !isMinimized())
    HideToTray();
  else
    RestoreFromTray();
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) UpdateRenderTimer();
  if (event->type() == QEvent::WindowStateChange && isMinimized() && JvTrayIcon1->IconVisible()) {
    // Minimizing goes to the tray instead of the taskbar. Hide after the
    // state change has been handled.
    QTimer::singleShot(0, this, ShowingErrors(this, [this] {
                         if (isMinimized()) HideToTray();
                       }));
  }
}

// ---------------------------------------------------------------- roles

void TForm1::ShowFavoriteFeedback(const QString& label, const QString& balloon) {
  sLabel1->setText(label);
  JvTrayIcon1->ShowBalloon(QStringLiteral("Favorites"), balloon);
}

int TForm1::VolumePosition() const { return sTrackBar1->value(); }

bool TForm1::VolumeAdjustable() const { return sTrackBar1->isEnabled(); }

void TForm1::SetVolumePosition(int position) { sTrackBar1->setValue(position); }

void TForm1::WatchPlayerState(QObject* context, std::function<void()> changed) {
  connect(this, &TForm1::PlayerStateChanged, context, changed);
  connect(sTrackBar1, &QSlider::valueChanged, context, std::move(changed));
}
