#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// The socket's name lies in a folder every user can write to, so anyone can
// listen on it first; only a listener of this user is our running instance.
bool ListenerIsThisUser(const QLocalSocket& socket) {
#ifdef Q_OS_LINUX
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == geteuid();
#else
  (void)socket;
  return true;
#endif
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(QString serverName, QObject* parent)
    : QObject(parent), name_(std::move(serverName)), testHooks_(qEnvironmentVariable("SORVELA_TEST_HOOKS") == QStringLiteral("1")) {}

SingleInstanceGuard::~SingleInstanceGuard() = default;

QString SingleInstanceGuard::LockPath() const {
  // Beside the socket when the name is a path; the temporary folder otherwise.
  return QFileInfo(name_).isAbsolute() ? name_ + QStringLiteral(".lock")
                                       : QDir(QDir::tempPath()).filePath(name_ + QStringLiteral(".lock"));
}

QString SingleInstanceGuard::RuntimeFolder() {
#ifdef Q_OS_UNIX
  const uid_t me = geteuid();
  // Ours alone: a folder (not a link to one) of this user that nobody else
  // may enter, so nobody else can take the name or remove the socket.
  auto privateFolder = [me](const QByteArray& path) {
    struct stat st {};
    return !path.isEmpty() && lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == me &&
           (st.st_mode & 077) == 0;
  };
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (privateFolder(runtime)) return QFile::decodeName(runtime);
  // No usable runtime folder: one of our own in the temporary folder.
  const QByteArray own =
      QFile::encodeName(QDir(QDir::tempPath()).filePath(QStringLiteral("sorvela-radio-player-%1").arg(me)));
  if (mkdir(own.constData(), 0700) != 0 && errno != EEXIST) return QString();
  return privateFolder(own) ? QFile::decodeName(own) : QString();
#else
  return QString();
#endif
}

QString SingleInstanceGuard::ServerNameFor(const QString& executablePath) {
  const QString path = QFileInfo(executablePath).absoluteFilePath().toCaseFolded();
#ifdef Q_OS_UNIX
  // The numeric user, not $USER: after `su` without `-` the name stays.
  const QString user = QString::number(geteuid());
#else
  const QString user = QDir::homePath();
#endif
  const QByteArray digest =
      QCryptographicHash::hash((path + QChar(u'\n') + user).toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
  const QString name = QStringLiteral("sorvela-radio-player-") + QString::fromLatin1(digest);
  const QString folder = RuntimeFolder();
  return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

QString SingleInstanceGuard::SendCommand(const QString& serverName, const QString& command, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(serverName);
  if (!socket.waitForConnected(timeoutMs)) return QString();
  socket.write((command + QChar(u'\n')).toUtf8());
  // flush() may already write everything, leaving nothing to wait for.
  socket.flush();
  if (socket.bytesToWrite() > 0 && !socket.waitForBytesWritten(timeoutMs)) return QString();
  QByteArray answer;
  while (!answer.contains('\n')) {
    if (!socket.waitForReadyRead(timeoutMs)) break;
    answer += socket.readAll();
  }
  return QString::fromUtf8(answer).trimmed();
}

bool SingleInstanceGuard::Acquire() {
  // Two instances starting at the same moment take turns here.
  QLockFile lock(LockPath());
  // A lock left by a process that died is taken over after a while.
  lock.setStaleLockTime(5000);
  if (!lock.tryLock(10000)) qWarning("single-instance guard: lock busy, going on");
  {
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(3000) && ListenerIsThisUser(probe)) {
      // Someone listens: that instance runs, even if it is slow to answer.
      probe.disconnectFromServer();
      SendCommand(name_, QStringLiteral("raise"), 3000);
      return false;
    }
  }
  // Nobody of ours listens: a socket left behind by a crashed instance is
  // stale. One of another user's stays (it cannot be removed) and listen
  // fails below.
  QLocalServer::removeServer(name_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  server_->setMaxPendingConnections(8);
  if (!server_->listen(name_)) {
    // Only this user can get in the way now (a full disk, a name too long
    // for a socket): running without the guard beats not running at all.
    qWarning("single-instance guard: cannot listen on %s (%s); running without it", qPrintable(name_),
             qPrintable(server_->errorString()));
    return true;
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstanceGuard::Serve);
  return true;
}

void SingleInstanceGuard::Serve() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto handle = [this, socket] {
      if (!socket->canReadLine()) {
        // A request is one short line; anything longer is not ours.
        if (socket->bytesAvailable() > 256) socket->abort();
        return;
      }
      const QString command = QString::fromUtf8(socket->readLine(256)).trimmed();
      QString answer = QStringLiteral("unknown");
      bool exitAfter = false;
      if (command == QLatin1String("raise")) {
        ++raiseRequests_;
        if (onRaise) onRaise();
        answer = QStringLiteral("ok");
      } else if (testHooks_ && command == QLatin1String("status") && onStatus) {
        answer = onStatus();
      } else if (testHooks_ && command == QLatin1String("exit") && onExit) {
        answer = QStringLiteral("ok");
        exitAfter = true;
      }
      socket->write((answer + QChar(u'\n')).toUtf8());
      socket->flush();
      socket->disconnectFromServer();
      if (exitAfter) onExit();
    };
    connect(socket, &QLocalSocket::readyRead, this, handle);
    // The request may have arrived with the connection.
    if (socket->bytesAvailable() > 0) handle();
  }
}
