// TForm1, the main window: its layout, its controls and every handler of the
// window. The player's own state is its PlayerSession (playback/), which the
// handlers drive. Controls and state are private: the favorites window,
// About and the media keys see only their roles (main_window_roles.h).
// Controls carry their form names as objectName, so tests find them with
// findChild<...>("sbitbtn3").
//
// The handlers live in several files by subject:
//   form1.cpp            layout, wiring, start-up, shutdown, tray
//   form1_playback.cpp   Play, Stop, the worker's reports
//   form1_stations.cpp   the station list and radio.cfg
//   form1_volume.cpp     volume, mute, the status tick, info box, web search
//   form1_options.cpp    the option check boxes, font size, compact view
//   form1_favorites.cpp  the add-to-favorites button and its feedback, the
//                        favorites window's opening, history and favorites
//   form1_update.cpp     the update check, the installer download, About
//   form1_spectrum.cpp   the spectrum analyser's configuration and feed
#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_paths.h"
#include "clickable_frame.h"
#include "dialogs.h"
#include "engine_api.h"
#include "info_label.h"
#include "main_window_roles.h"
#include "player_reports.h"
#include "player_session.h"
#include "reconnect_policy.h"
#include "settings.h"
#include "skin_manager.h"
#include "spectrum_box.h"
#include "spectrum_vis.h"
#include "station_box.h"
#include "stream_opener.h"
#include "tray_icon.h"

class QAction;
class QCheckBox;
class QComboBox;
class QMenu;
class QProgressBar;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
class QUrl;
class QToolButton;
class TForm2;
class THTTPGet;
class TForm4;

class TForm1 : public QWidget, public PlayerReportSink, public FavoritesHost, public AboutHost, public MediaKeysHost {
  Q_OBJECT

 public:
  // Builds the layout only; FormCreate runs the first stage of the start-up.
  // engine: RealEngine() in the program, a fake in tests.
  explicit TForm1(const EngineApi& engine, QWidget* parent = nullptr);
  // Runs FormDestroy (releases the audio engine).
  ~TForm1() override;

  // What plays and what the status tick has announced (playback/).
  PlayerSession& Session() override { return session_; }
  const PlayerSession& Session() const { return session_; }

  // ------------------------------------------------------------ read accessors
  // The store; null before FormCreate and after FormClose.
  ::Settings* Store() override { return Settings.get(); }
  // "v3.15"
  const std::string& Version() const { return AppVersion; }
  // Folded to the upper part (the compact view).
  bool IsCompact() const { return CompactView; }
  // Station lines "name|url", narrow text; filled by LoadStations.
  const std::vector<std::string>& Stations() const { return StationList; }
  // The favorites window: built with this window, hidden until opened, and
  // never destroyed before it. Its FormCreate loads the history.
  TForm2& FavoritesWindow() { return *Form2; }
  // How often Beep sounded.
  int Beeps() const { return BeepCount; }
  // The analyser; null before CreateSpectrum.
  const TSpectrum* Analyser() const { return Spectrum.get(); }
  // HTTPGet1 fetches the version text, HTTPGet2 the installer.
  THTTPGet* VersionCheck() const { return HTTPGet1; }
  THTTPGet* InstallerDownload() const { return HTTPGet2; }
  unsigned ReconnectAttempts() const { return Reconnect.Attempts(); }

  // ------------------------------------------------------------ what the program and tests put in
  // The About dialog, made with the other windows at start-up (not owned).
  void SetAboutDialog(TForm4* about) { Form4 = about; }
  // The browser that OpenWebSearch and OpenDesktopUrl open; empty means the
  // system's. Tests put a double here.
  void SetOpenUrlHook(std::function<void(const QUrl&)> hook) { OpenUrlHook = std::move(hook); }
  // Milliseconds of a steady clock, by which the spectrum feed measures how
  // long it was paused; tests put their own here.
  void SetSpectrumClock(std::function<int64_t()> clock) { SpectrumClockMs = std::move(clock); }
  void SetReconnectPolicy(const ReconnectPolicy& policy) { Reconnect = policy; }

  // ------------------------------------------------------------ the roles the other windows see
  // (main_window_roles.h)
  void ShowFavoriteFeedback(const QString& label, const QString& balloon) override;
  void StopPlaying() override { sBitBtn1Click(); }
  bool IsPlaying() const override { return session_.Playing(); }
  QString ShownTitle() const override { return session_.CurrentTitle; }
  int VolumePosition() const override;
  bool VolumeAdjustable() const override;
  void SetVolumePosition(int position) override;
  void WatchPlayerState(QObject* context, std::function<void()> changed) override;
  void PlayPressed() override { sbitbtn3Click(); }
  void StopPressed() override { sBitBtn1Click(); }

  // The engine handle of the current stream (0: none).
  uint32_t StreamHandle() const;
  // Non-zero while an uncancelled stream-opening worker runs.
  uint32_t OpenerThread() const;
  const EngineApi& Engine() const { return engine_; }
  StreamOpener& Opener() { return *opener_; }

  // The info text exactly as set; setting it also refreshes CurrentTitle.
  QString InfoText() const;
  void SetInfoText(const QString& text);

  // ------------------------------------------------------------ start-up and shutdown
  void FormCreate();
  void UpdateTimerTimer();
  bool FormCloseQuery();
  void FormClose();
  void FormDestroy();
  void Exit1Click() override;
  void HideToTray();
  void RestoreFromTray() override;
  // Left click on the tray icon.
  void JvTrayIcon1Click();
  // Brings the window to the front, out of the tray or minimized state (a
  // second start asks for this).
  void BringToFront();

  // ------------------------------------------------------------ Play, Stop and reports
  void sbitbtn3Click();  // Play
  void sBitBtn1Click();  // Stop
  void Play1Click();     // tray "Play"
  void Pause1Click();    // tray "Stop"
  // The window's handling of WM_PLAYER_INFO.
  void HandlePlayerInfo(const PlayerReport& report) override;
  // The system's default beep; counted, so tests can tell it sounded.
  void Beep();

  // ------------------------------------------------------------ volume, mute, status tick
  void tTimer();
  void StatusTick();
  void sTrackBar1Change();
  void sSpeedButton4Click();  // mute button
  void Mute1Click();          // tray "Mute"
  void sPanel2Click();        // volume label
  void Image1Click();         // mute indicator
  void sPanel4Click();        // info area: station information box
  void InfoPanelClick();
  void sSpeedButton7Click();  // web search
  void OpenWebSearch(const QString& text) override;

  // ------------------------------------------------------------ station list
  void LoadStations();
  void WriteDefaultStations();
  void DeriveStationName();
  void RebuildStationBox();
  void TntListBox1Click();
  void TntListBox1DblClick();
  void sSpeedButton1Click();  // Select
  void sSpeedButton8Click();  // Add
  void Add1Click();
  void Edit1Click();
  void sSpeedButton9Click();  // Remove
  void Delete1Click();
  void Setdefaults1Click();

  // ------------------------------------------------------------ favorites and history
  void sSpeedButton3Click();  // add current song to favorites
  void Addcurrentsongtofavorites1Click();
  void sSpeedButton6Click();  // favorites window
  void Timer2Timer();
  void AppendHistoryLine(const QString& title);
  bool FavoritesContain(const QString& title);
  void ReloadFavorites();

  // ------------------------------------------------------------ spectrum
  void CreateSpectrum();
  void render_timerTimer();
  // Runs render_timer exactly while a stream plays and the window is on
  // the screen (not hidden, not minimized). Back on the screen, the
  // analyser first catches up with the frames it missed.
  void UpdateRenderTimer();

  // ------------------------------------------------------------ update check, download, about
  // (form1_update.cpp)
  void StartVersionCheck();
  void StartInstallerDownload() override;
  void HTTPGet1DoneString(THTTPGet* Sender, const std::string& Result);
  void HTTPGet1Error(THTTPGet* Sender);
  void HTTPGet2Progress(THTTPGet* Sender, int64_t TotalSize, int64_t Readed);
  void HTTPGet2DoneFile(THTTPGet* Sender, const QString& FileName, int64_t FileSize);
  void HTTPGet2Error(THTTPGet* Sender);
  void About1Click();
  // The desktop's open action for a URL; OpenUrlHook instead when set.
  void OpenDesktopUrl(const QUrl& url) override;

  // ------------------------------------------------------------ options, skins, compact view
  void FillSkinList();
  void RestoreSkin();
  void sCheckBox1Click();
  void sCheckBox2Click();
  void sCheckBox3Click();
  void sCheckBox4Click();
  void sComboBox1Change();
  void JvSpinEdit1Change();
  void sSpeedButton2Click();  // compact toggle
  // Redraws the pictures that are not icons in the current skin's ink.
  void RefreshGlyphs();

  // ------------------------------------------------------------ station list, volume and status tick: extras
  // (form1_stations.cpp, form1_volume.cpp)
  // Sorts StationList, saves it to radio.cfg and rebuilds the box; the box
  // follows the list also when the save fails (the error is rethrown).
  void SaveSortedStations();
  // The settings key of the web search service's address (web_search.h).
  static constexpr const char* kSearchUrlKey = "searchurl";
  // ------------------------------------------------------------ end of extras

  // ------------------------------------------------------------ reconnect after a drop
  // (form1_reconnect.cpp) While Playing and the user has not pressed Stop, a
  // stream that ends by itself is opened again through Play, with back-off.
  // The setting "reconnect" (default on) switches it off.
  void CheckForDrop();  // from the status tick
  void ScheduleReconnect();
  void ReconnectTimerTimer();
  void StopReconnect();
  bool ReconnectEnabled();
  // Asked by the status tick before each balloon: false for the status
  // texts of a reconnect after its first "connecting...".
  bool ReconnectBalloonWanted(const QString& text);
  static constexpr const char* kReconnectKey = "reconnect";

  // The window's full (unfolded) client size.
  static constexpr int kClientWidth = 313;
  static constexpr int kClientHeight = 208;

 signals:
  // Playing or the info text changed (the desktop's media controls follow).
  void PlayerStateChanged();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // ------------------------------------------------------------ state
  std::unique_ptr<::Settings> Settings;
  std::string AppTitle;    // "Sorvela Radio Player": the caption
  std::string AppVersion;  // "v3.15"
  WId MainWindowHandle = 0;
  bool CompactView = false;
  // Station lines "name|url", narrow text; filled by LoadStations.
  std::vector<std::string> StationList;
  // True once StationList has been loaded from radio.cfg in this run.
  bool StationListLoaded = false;
  std::unique_ptr<TForm2> Form2;
  int BeepCount = 0;
  // The analyser; made by CreateSpectrum, lives as long as the window.
  std::unique_ptr<TSpectrum> Spectrum;
  THTTPGet* HTTPGet1 = nullptr;
  THTTPGet* HTTPGet2 = nullptr;
  TForm4* Form4 = nullptr;
  // The check mark of Mute1 as StatusTick last set it: the menu's own
  // toggle on a click is undone, since only the tick shows the mute state.
  bool Mute1CheckShown = false;
  std::function<int64_t()> SpectrumClockMs;
  std::function<void(const QUrl&)> OpenUrlHook;
  ReconnectPolicy Reconnect;
  // How long a reopened station must play before the back-off starts over.
  int ReconnectStableMs = 30000;
  // The running or pending open is a reconnect attempt: its failure waits
  // for the next attempt instead of stopping.
  bool Reconnecting = false;
  QTimer* ReconnectTimer = nullptr;
  // ------------------------------------------------------------ controls
  QFrame* sPanel1 = nullptr;
  QFrame* sPanel3 = nullptr;
  QFrame* sPanel7 = nullptr;
  SpectrumBox* PaintFrame = nullptr;
  ClickableFrame* sPanel4 = nullptr;
  InfoLabel* InfoPanel = nullptr;
  QFrame* sPanel8 = nullptr;
  QLabel* sLabel3 = nullptr;
  QProgressBar* sProgressBar1 = nullptr;
  QFrame* InfoPanel2 = nullptr;
  QLabel* sLabel1 = nullptr;
  ClickableLabel* sPanel2 = nullptr;
  ClickableLabel* Image1 = nullptr;
  QToolButton* sbitbtn1 = nullptr;  // Stop
  QToolButton* sbitbtn3 = nullptr;  // Play
  QToolButton* sSpeedButton3 = nullptr;
  QToolButton* sSpeedButton6 = nullptr;
  QToolButton* sSpeedButton7 = nullptr;
  QToolButton* sSpeedButton4 = nullptr;
  QToolButton* sSpeedButton2 = nullptr;
  QSlider* sTrackBar1 = nullptr;
  QLabel* Image4 = nullptr;  // mute button glyph while sound is on
  QLabel* Image5 = nullptr;  // mute button glyph while muted
  QTabWidget* sPageControl1 = nullptr;
  QWidget* sTabSheet1 = nullptr;
  StationBox* TntListBox1 = nullptr;
  QToolButton* sSpeedButton1 = nullptr;
  QToolButton* sSpeedButton8 = nullptr;
  QToolButton* sSpeedButton9 = nullptr;
  QWidget* sTabSheet3 = nullptr;
  QCheckBox* sCheckBox1 = nullptr;  // Auto play on start
  QCheckBox* sCheckBox2 = nullptr;  // Show notifications
  QCheckBox* sCheckBox3 = nullptr;  // Start minimized
  QCheckBox* sCheckBox4 = nullptr;  // Unmute on favorite
  QComboBox* sComboBox1 = nullptr;  // skins
  QLabel* sLabel2 = nullptr;        // "Font size:"
  QSpinBox* JvSpinEdit1 = nullptr;
  QTimer* t = nullptr;             // status tick, 100 ms
  QTimer* Timer2 = nullptr;        // end of the "added to favorites" feedback, 520 ms
  QTimer* UpdateTimer = nullptr;   // deferred start-up, 1000 ms
  QTimer* render_timer = nullptr;  // spectrum feed, 20 ms, while playing on screen
  // The skinning layer (sSkinProvider1 is part of it: the sheet skins
  // every window of the application).
  SkinManager* sSkinManager1 = nullptr;
  TrayIcon* JvTrayIcon1 = nullptr;
  // ImageList1: the tray uses images 0 (sound) and 1 (muted).
  std::vector<QIcon> ImageList1;
  QMenu* PopupMenu1 = nullptr;  // tray menu
  QAction* Play1 = nullptr;
  QAction* Pause1 = nullptr;
  QAction* Mute1 = nullptr;
  QAction* Addcurrentsongtofavorites1 = nullptr;
  QAction* About1 = nullptr;
  QAction* Exit1 = nullptr;
  QMenu* PopupMenu2 = nullptr;  // station list menu
  QAction* Add1 = nullptr;
  QAction* Edit1 = nullptr;
  QAction* Setdefaults1 = nullptr;
  QAction* Delete1 = nullptr;

  void BuildLayout();
  void WireHandlers();
  void CreateUpdateComponents();
  // Sets the info text's point size; a new skin's sheet resets the font the
  // label had when it was first styled, so the size is applied again after it.
  void SetInfoFontSize(int size);
  void ReapplyInfoFontSize() { SetInfoFontSize(infoFontSize_); }

  const EngineApi& engine_;
  PlayerSession session_;
  std::unique_ptr<StreamOpener> opener_;
  QElapsedTimer stablePlay_;  // since when a reconnected station plays
  int64_t spectrumPausedAt_ = -1;  // a stream plays off screen since then (ms)
  // The stream whose end CheckForDrop has dealt with (0: none).
  uint32_t endedStream_ = 0;
  // The balloons of a reconnect: all (none under way), the first status
  // text still to show, or quiet until the title.
  enum class ReconnectBalloons { All, FirstStatus, Quiet };
  ReconnectBalloons reconnectBalloons_ = ReconnectBalloons::All;
  int infoFontSize_ = 8;
  bool created_ = false;  // FormCreate ran: the engine may hold resources
  bool destroyed_ = false;
};
