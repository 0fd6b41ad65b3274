// The main window's layout and wiring, the two stages of the start-up, the
// shutdown and the tray operations.
#include "form1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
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

#include "accessible_menus.h"
#include "application.h"
#include "form2.h"
#include "glyphs.h"
#include "page_control.h"
#include "skins.h"
#include "sorvela_version.h"

namespace {

QFrame* MakePanel(QWidget* parent, const char* name, QRect geometry, int shape, int shadow) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setGeometry(geometry);
  panel->setFrameStyle(shape | shadow);
  return panel;
}

QToolButton* MakeButton(QWidget* parent, const char* name, QRect geometry, const QString& hint, Glyph glyph) {
  auto* button = MakeGlyphButton(parent, name, hint, glyph);
  button->setGeometry(geometry);
  button->setIconSize(QSize(std::min(geometry.width(), geometry.height()) - 10,
                            std::min(geometry.width(), geometry.height()) - 10));
  return button;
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

  sPanel1 = MakePanel(this, "sPanel1", {0, 0, 313, 121}, QFrame::Panel, QFrame::Raised);
  sPanel3 = MakePanel(sPanel1, "sPanel3", {1, 1, 311, 53}, QFrame::NoFrame, QFrame::Plain);
  sPanel7 = MakePanel(sPanel3, "sPanel7", {0, 0, 80, 53}, QFrame::Panel, QFrame::Raised);
  PaintFrame = new SpectrumBox(sPanel7);
  PaintFrame->setObjectName("PaintFrame");
  PaintFrame->setGeometry(2, 2, 76, 49);

  sPanel4 = new ClickableFrame(sPanel3);
  sPanel4->setObjectName("sPanel4");
  sPanel4->setGeometry(80, 0, 231, 53);
  sPanel4->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  sPanel4->setCursor(Qt::WhatsThisCursor);

  InfoPanel = new InfoLabel(sPanel4);
  InfoPanel->setObjectName("InfoPanel");
  InfoPanel->setGeometry(2, 2, 227, 14);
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

  sPanel8 = MakePanel(sPanel4, "sPanel8", {2, 16, 227, 35}, QFrame::NoFrame, QFrame::Plain);
  sLabel3 = new QLabel(QStringLiteral("Downloading new version . . ."), sPanel8);
  sLabel3->setObjectName("sLabel3");
  sLabel3->setGeometry(0, 0, 227, 15);
  sLabel3->setAlignment(Qt::AlignCenter);
  sProgressBar1 = new QProgressBar(sPanel8);
  sProgressBar1->setObjectName("sProgressBar1");
  sProgressBar1->setGeometry(4, 17, 219, 14);
  sProgressBar1->setTextVisible(false);
  sPanel8->hide();

  InfoPanel2 = MakePanel(sPanel1, "InfoPanel2", {1, 54, 311, 17}, QFrame::NoFrame, QFrame::Plain);
  InfoPanel2->setProperty("skinSection", QStringLiteral("DRAGBAR"));
  sLabel1 = new QLabel(QStringLiteral("Song added to favorites"), InfoPanel2);
  sLabel1->setObjectName("sLabel1");
  // Up to the volume label rather than the 116 pixels it was drawn for:
  // the skins' fonts are wider, and the feedback must be read whole.
  sLabel1->setGeometry(1, 1, 280, 15);
  sLabel1->hide();

  sPanel2 = new ClickableLabel(QStringLiteral("100%"), InfoPanel2);
  sPanel2->setObjectName("sPanel2");
  sPanel2->setGeometry(282, 1, 28, 15);
  sPanel2->setToolTip(QStringLiteral("Mute"));
  sPanel2->setAccessibleDescription(QStringLiteral("Volume; click to mute"));
  sPanel2->setCursor(Qt::PointingHandCursor);
  sPanel2->setAlignment(Qt::AlignCenter);
  sPanel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
  {
    QFont font(QStringLiteral("Lucida Console"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(7);
    sPanel2->setFont(font);
  }

  Image1 = new ClickableLabel(InfoPanel2);
  Image1->setObjectName("Image1");
  Image1->setGeometry(286, 1, 16, 16);
  ShowGlyph(*Image1, Glyph::SpeakerStruck, 16);
  Image1->setAccessibleName(QStringLiteral("Muted"));
  Image1->hide();

  sbitbtn1 = MakeButton(sPanel1, "sbitbtn1", {6, 75, 43, 39}, QStringLiteral("Stop"), Glyph::Stop);
  sbitbtn1->setEnabled(false);
  sbitbtn3 = MakeButton(sPanel1, "sbitbtn3", {51, 75, 60, 39}, QStringLiteral("Play"), Glyph::Play);
  sSpeedButton3 = MakeButton(sPanel1, "sSpeedButton3", {129, 74, 32, 27}, QStringLiteral("Add current song to favorites"),
                             Glyph::AddFavorite);
  sSpeedButton3->setEnabled(false);
  sSpeedButton6 =
      MakeButton(sPanel1, "sSpeedButton6", {162, 74, 32, 27}, QStringLiteral("Favorites & history"), Glyph::Favorites);
  sSpeedButton7 =
      MakeButton(sPanel1, "sSpeedButton7", {195, 74, 32, 27}, QStringLiteral("Search song on web"), Glyph::Search);
  sSpeedButton4 =
      MakeButton(sPanel1, "sSpeedButton4", {228, 74, 32, 27}, QStringLiteral("Toggle mute"), Glyph::SpeakerStruck);
  sSpeedButton4->setEnabled(false);

  sSpeedButton2 = new QToolButton(sPanel1);
  sSpeedButton2->setObjectName("sSpeedButton2");
  sSpeedButton2->setGeometry(129, 103, 132, 12);
  sSpeedButton2->setText(QStringLiteral("- - -"));
  sSpeedButton2->setToolTip(QStringLiteral("Compact view"));
  sSpeedButton2->setAccessibleName(QStringLiteral("Compact view"));
  sSpeedButton2->setAutoRaise(true);

  sTrackBar1 = new QSlider(Qt::Vertical, sPanel1);
  sTrackBar1->setObjectName("sTrackBar1");
  sTrackBar1->setGeometry(282, 71, 30, 49);
  sTrackBar1->setRange(0, 10000);
  sTrackBar1->setTickPosition(QSlider::NoTicks);
  // Position 0 is at the top and means full volume.
  sTrackBar1->setInvertedAppearance(true);
  sTrackBar1->setInvertedControls(true);
  sTrackBar1->setSingleStep(100);
  sTrackBar1->setPageStep(1000);
  sTrackBar1->setToolTip(QStringLiteral("Volume"));
  sTrackBar1->setAccessibleName(QStringLiteral("Volume"));

  Image4 = new QLabel(sPanel1);
  Image4->setObjectName("Image4");
  ShowGlyph(*Image4, Glyph::SpeakerStruck, 24);
  Image4->hide();
  Image5 = new QLabel(sPanel1);
  Image5->setObjectName("Image5");
  ShowGlyph(*Image5, Glyph::SpeakerWaves, 24);
  Image5->hide();

  sPageControl1 = new PageControl(this);
  sPageControl1->setObjectName("sPageControl1");
  sPageControl1->setGeometry(0, 121, 313, 87);
  sPageControl1->setDocumentMode(true);
  {
    // The turned captions run along the 87-pixel side, each in its own
    // column; the small face keeps "Radio stations" whole.
    QFont font = sPageControl1->tabBar()->font();
    font.setPointSize(7);
    sPageControl1->tabBar()->setFont(font);
  }

  sTabSheet1 = new QWidget;
  sTabSheet1->setObjectName("sTabSheet1");
  {
    auto* row = new QHBoxLayout(sTabSheet1);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(1);
    TntListBox1 = new StationBox(&StationList, sTabSheet1);
    TntListBox1->setObjectName("TntListBox1");
    TntListBox1->setAccessibleName(QStringLiteral("Radio stations"));
    TntListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    row->addWidget(TntListBox1, 1);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->setContentsMargins(0, 0, 0, 0);
    sSpeedButton1 = MakeButton(sTabSheet1, "sSpeedButton1", {0, 0, 22, 22}, QStringLiteral("Select radio station"),
                               Glyph::Select);
    sSpeedButton1->setEnabled(false);
    sSpeedButton8 =
        MakeButton(sTabSheet1, "sSpeedButton8", {0, 0, 22, 22}, QStringLiteral("Add radio station"), Glyph::Add);
    sSpeedButton9 =
        MakeButton(sTabSheet1, "sSpeedButton9", {0, 0, 22, 22}, QStringLiteral("Remove radio station"), Glyph::Remove);
    sSpeedButton9->setEnabled(false);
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

  sTabSheet3 = new QWidget;
  sTabSheet3->setObjectName("sTabSheet3");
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
    sCheckBox1 = new QCheckBox(QStringLiteral("Auto play on start"), sTabSheet3);
    sCheckBox1->setObjectName("sCheckBox1");
    sCheckBox2 = new QCheckBox(QStringLiteral("Show notifications"), sTabSheet3);
    sCheckBox2->setObjectName("sCheckBox2");
    sCheckBox3 = new QCheckBox(QStringLiteral("Start minimized"), sTabSheet3);
    sCheckBox3->setObjectName("sCheckBox3");
    sCheckBox4 = new QCheckBox(QStringLiteral("Unmute on favorite"), sTabSheet3);
    sCheckBox4->setObjectName("sCheckBox4");
    for (QCheckBox* box : {sCheckBox1, sCheckBox2, sCheckBox3, sCheckBox4}) {
      // Never narrower than the text.
      box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
      boxes->addWidget(box, 1);
    }
    row->addLayout(boxes, 0);

    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    sComboBox1 = new QComboBox(sTabSheet3);
    sComboBox1->setObjectName("sComboBox1");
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
    sLabel2 = new QLabel(QStringLiteral("Font size:"), sTabSheet3);
    sLabel2->setObjectName("sLabel2");
    fontRow->addWidget(sLabel2);
    JvSpinEdit1 = new QSpinBox(sTabSheet3);
    JvSpinEdit1->setObjectName("JvSpinEdit1");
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
