// What the other windows and services may ask of the main window: one small
// interface each, which TForm1 implements. They hold the interface, never
// the window, so they cannot reach its controls or its state.
#pragma once

#include <QString>
#include <functional>

class PlayerSession;
class QObject;
class QUrl;
class Settings;

// The settings section every option lives in.
inline constexpr const char* kSettingsSection = "Sorvela Radio Player 3";
// The store key of the settings.
inline constexpr const char* kSettingsStore = "Sorvela Radio Player 3";

// The favorites window (TForm2).
class FavoritesHost {
 public:
  // What plays, and the title the add-to-favorites button offers.
  virtual PlayerSession& Session() = 0;
  // The store; null before the start-up and after the close.
  virtual ::Settings* Store() = 0;
  // The feedback of adding a song: `label` under the info text, `balloon`
  // from the tray icon.
  virtual void ShowFavoriteFeedback(const QString& label, const QString& balloon) = 0;
  virtual void OpenWebSearch(const QString& text) = 0;

 protected:
  ~FavoritesHost() = default;
};

// The About dialog (TForm4).
class AboutHost {
 public:
  virtual ::Settings* Store() = 0;
  virtual void OpenDesktopUrl(const QUrl& url) = 0;
  // "Force update": stops the music, then downloads the installer.
  virtual void StopPlaying() = 0;
  virtual void StartInstallerDownload() = 0;

 protected:
  ~AboutHost() = default;
};

// The desktop's media controls (MprisService).
class MediaKeysHost {
 public:
  virtual bool IsPlaying() const = 0;
  // The info text as the status tick last set it.
  virtual QString ShownTitle() const = 0;
  // The volume track bar's position (0 = full, 10000 = silent), and whether
  // the user may move it now (not while muted).
  virtual int VolumePosition() const = 0;
  virtual bool VolumeAdjustable() const = 0;
  virtual void SetVolumePosition(int position) = 0;
  // Calls `changed` (for as long as `context` lives) whenever what plays,
  // the info text or the volume changes.
  virtual void WatchPlayerState(QObject* context, std::function<void()> changed) = 0;
  // The window's own handlers: Play, Stop, back from the tray, Exit.
  virtual void PlayPressed() = 0;
  virtual void StopPressed() = 0;
  virtual void RestoreFromTray() = 0;
  virtual void Exit1Click() = 0;

 protected:
  ~MediaKeysHost() = default;
};
