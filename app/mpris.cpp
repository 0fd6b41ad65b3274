// The MPRIS 2 interfaces. Every command presses the window's own handler, so
// the rules of the buttons (the beep of a second Play, Stop's clean-up) hold
// for the media keys too. Changes reach the bus as PropertiesChanged signals
// when the window changes, never by polling.
#include "mpris.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QTimer>
#include <cmath>

#include "application.h"
#include "main_window_roles.h"

namespace mpris {

namespace {
constexpr int kSilentPosition = 10000;
}  // namespace

QString PlaybackStatus(bool playing) { return playing ? QStringLiteral("Playing") : QStringLiteral("Stopped"); }

double VolumeFromPosition(int position) {
  if (position < 0) position = 0;
  if (position > kSilentPosition) position = kSilentPosition;
  return static_cast<double>(kSilentPosition - position) / kSilentPosition;
}

int PositionFromVolume(double volume) {
  if (!(volume > 0)) volume = 0;  // NaN too
  if (volume > 1) volume = 1;
  return kSilentPosition - static_cast<int>(std::lround(volume * kSilentPosition));
}

QString SongTitle(bool playing, const QString& infoText) {
  if (!playing || !infoText.startsWith(QLatin1Char(' '))) return {};
  return infoText.mid(1);
}

QVariantMap Metadata(const QString& songTitle, quint64 trackNumber) {
  QVariantMap map;
  if (songTitle.isEmpty()) {
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
    return map;
  }
  map.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/sorvela/track/%1").arg(trackNumber))));
  // "Artist - Title": the artist goes to xesam:artist and the rest is the
  // title, so a panel that shows both does not repeat the artist.
  const qsizetype dash = songTitle.indexOf(QLatin1String(" - "));
  if (dash > 0 && dash + 3 < songTitle.size()) {
    map.insert(QStringLiteral("xesam:artist"), QStringList{songTitle.left(dash)});
    map.insert(QStringLiteral("xesam:title"), songTitle.mid(dash + 3));
  } else {
    map.insert(QStringLiteral("xesam:title"), songTitle);
  }
  return map;
}

}  // namespace mpris

namespace {

class RootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

 public:
  explicit RootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

  bool CanQuit() const { return true; }
  bool CanRaise() const { return true; }
  bool HasTrackList() const { return false; }
  QString Identity() const { return QStringLiteral("Sorvela Radio Player"); }
  QString DesktopEntry() const { return QString::fromLatin1(mpris::kDesktopEntry); }
  QStringList SupportedUriSchemes() const { return {}; }
  QStringList SupportedMimeTypes() const { return {}; }

 public slots:
  void Raise() { ShowingErrors(&service_->Form(), &MediaKeysHost::RestoreFromTray)(); }
  // After the reply: ending the loop inside the call would leave the caller
  // waiting for an answer that never comes.
  void Quit() { QTimer::singleShot(0, service_, ShowingErrors(&service_->Form(), &MediaKeysHost::Exit1Click)); }

 private:
  MprisService* service_;
};

class PlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(double Rate READ Rate)
  Q_PROPERTY(double MinimumRate READ Rate)
  Q_PROPERTY(double MaximumRate READ Rate)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(bool CanGoNext READ False)
  Q_PROPERTY(bool CanGoPrevious READ False)
  Q_PROPERTY(bool CanPlay READ True)
  // A radio has no pause; Pause stops, which is what a listener pausing a
  // live stream wants, and panels grey a play/pause key without it.
  Q_PROPERTY(bool CanPause READ True)
  Q_PROPERTY(bool CanSeek READ False)
  Q_PROPERTY(bool CanControl READ True)

 public:
  explicit PlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

  QString PlaybackStatus() const { return service_->Status(); }
  double Rate() const { return 1.0; }
  QVariantMap Metadata() const { return service_->CurrentMetadata(); }
  double Volume() const { return service_->Volume(); }
  void SetVolume(double volume) { service_->SetVolume(volume); }
  qlonglong Position() const { return 0; }
  bool False() const { return false; }
  bool True() const { return true; }

 public slots:
  // Play while playing has no effect: the window's Play would open the
  // station again.
  void Play() {
    if (!service_->Form().IsPlaying()) Press(&MediaKeysHost::PlayPressed);
  }
  void Stop() { Press(&MediaKeysHost::StopPressed); }
  void PlayPause() {
    if (service_->Form().IsPlaying())
      Stop();
    else
      Play();
  }
  void Pause() {
    if (service_->Form().IsPlaying()) Stop();
  }
  // A live stream has no neighbours and no position.
  void Next() {}
  void Previous() {}
  void Seek(qlonglong offset) { (void)offset; }
  void SetPosition(const QDBusObjectPath& track, qlonglong position) {
    (void)track;
    (void)position;
  }
  void OpenUri(const QString& uri) { (void)uri; }

 private:
  // A call from the bus runs the window's handler as a click would, with
  // its errors in the error box rather than in QtDBus's dispatch.
  void Press(void (MediaKeysHost::*handler)()) { ShowingErrors(&service_->Form(), handler)(); }

  MprisService* service_;
};

}  // namespace

MprisService::MprisService(MediaKeysHost& form, QObject* parent)
    : QObject(parent), form_(form), connection_(QStringLiteral("none")) {
  new RootAdaptor(this);
  new PlayerAdaptor(this);
  status_ = Status();
  volume_ = Volume();
  title_ = mpris::SongTitle(form_.IsPlaying(), form_.ShownTitle());
  metadata_ = mpris::Metadata(title_, trackNumber_);
  form_.WatchPlayerState(this, [this] { Refresh(); });
}

MprisService::~MprisService() {
  if (!registered_) return;
  connection_.unregisterObject(QString::fromLatin1(mpris::kObjectPath));
  connection_.unregisterService(QString::fromLatin1(mpris::kServiceName));
}

bool MprisService::Register(QDBusConnection connection) {
  connection_ = connection;
  if (!connection_.isConnected()) return false;
  if (!connection_.registerObject(QString::fromLatin1(mpris::kObjectPath), this)) return false;
  if (!connection_.registerService(QString::fromLatin1(mpris::kServiceName))) {
    connection_.unregisterObject(QString::fromLatin1(mpris::kObjectPath));
    return false;
  }
  registered_ = true;
  return true;
}

QString MprisService::Status() const { return mpris::PlaybackStatus(form_.IsPlaying()); }

double MprisService::Volume() const { return mpris::VolumeFromPosition(form_.VolumePosition()); }

void MprisService::SetVolume(double volume) {
  // Through the track bar: its handler sets the label, the engine and the
  // stored volume. While muted the track bar is locked, and so is this.
  if (!form_.VolumeAdjustable()) return;
  form_.SetVolumePosition(mpris::PositionFromVolume(volume));
}

void MprisService::Refresh() {
  QVariantMap changed;
  const QString status = Status();
  if (status != status_) {
    status_ = status;
    changed.insert(QStringLiteral("PlaybackStatus"), status);
  }
  const QString title = mpris::SongTitle(form_.IsPlaying(), form_.ShownTitle());
  if (title != title_) {
    title_ = title;
    if (!title.isEmpty()) ++trackNumber_;
    metadata_ = mpris::Metadata(title, trackNumber_);
    changed.insert(QStringLiteral("Metadata"), metadata_);
  }
  const double volume = Volume();
  if (volume != volume_) {
    volume_ = volume;
    changed.insert(QStringLiteral("Volume"), volume);
  }
  if (!changed.isEmpty()) SendChanged(QStringLiteral("org.mpris.MediaPlayer2.Player"), changed);
}

void MprisService::SendChanged(const QString& interface, const QVariantMap& changed) {
  if (!registered_) return;
  QDBusMessage signal =
      QDBusMessage::createSignal(QString::fromLatin1(mpris::kObjectPath),
                                 QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
  signal << interface << changed << QStringList();
  connection_.send(signal);
}

#include "mpris.moc"
