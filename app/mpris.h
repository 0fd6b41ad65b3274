// The desktop's media controls (MPRIS 2 on the session bus): media keys, the
// panel's player applet and the lock screen drive the main window through
// the same handlers as its buttons, and see its state as it changes.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class MediaKeysHost;

// The pure part: what the bus shows of a window state.
namespace mpris {

inline constexpr const char* kServiceName = "org.mpris.MediaPlayer2.sorvela";
inline constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* kDesktopEntry = "org.sorvela.RadioPlayer";

// "Playing" while the player is playing, else "Stopped": a radio stream
// cannot be paused.
QString PlaybackStatus(bool playing);

// The track-bar position (0 = full volume, 10000 = silent) as MPRIS's 0..1,
// and back; values outside 0..1 are clamped.
double VolumeFromPosition(int position);
int PositionFromVolume(double volume);

// The song shown in the info text: a song title carries a one-space prefix;
// status texts and the idle banner start with a line break and are no song.
// Empty when there is none.
QString SongTitle(bool playing, const QString& infoText);

// xesam:artist (the part before the first " - ", when there is one),
// xesam:title (the rest, or the whole song title without an artist) and
// mpris:trackid (`trackNumber` tells titles apart).
QVariantMap Metadata(const QString& songTitle, quint64 trackNumber);

}  // namespace mpris

class MprisService : public QObject {
  Q_OBJECT

 public:
  // `parent`: the main window, which outlives the service.
  MprisService(MediaKeysHost& form, QObject* parent);
  ~MprisService() override;

  // Registers the object and takes the bus name; false when the bus is not
  // there or the name is taken (the player runs on without it).
  bool Register(QDBusConnection connection);

  MediaKeysHost& Form() { return form_; }
  QString Status() const;
  QVariantMap CurrentMetadata() const { return metadata_; }
  double Volume() const;
  void SetVolume(double volume);

 private:
  // Compares what the bus was last told with the window now and sends one
  // PropertiesChanged with what differs.
  void Refresh();
  void SendChanged(const QString& interface, const QVariantMap& changed);

  MediaKeysHost& form_;
  QDBusConnection connection_;
  bool registered_ = false;
  QString status_;
  QString title_;
  double volume_ = -1;
  QVariantMap metadata_;
  quint64 trackNumber_ = 0;
};
