// What both systems share: the protocol, the names' hash and the commands.
#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include "single_instance_protocol.h"

namespace single_instance {

bool TestHooksRequested() { return qEnvironmentVariable("SORVELA_TEST_HOOKS") == QStringLiteral("1"); }

QString FoldedPath(const QString& executablePath) {
  // Links are not resolved, so a program started through a symbolic link gets another name than
  // its target.
  return QDir::cleanPath(QFileInfo(executablePath).absoluteFilePath()).toCaseFolded();
}

QString Digest(const QString& text) {
  // 24 digits keep 96 bits of the hash and a name short enough to leave room in a socket address.
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

Request ParseRequest(const QByteArray& bytes, QString* command) {
  const qsizetype end = bytes.indexOf('\n');
  // A newline at index 256 still passes; 256 bytes without one are incomplete, 257 are refused.
  if (end > kLineLimit || (end < 0 && bytes.size() > kLineLimit)) return Request::kNotOurs;
  if (end < 0) return Request::kIncomplete;
  *command = QString::fromUtf8(bytes.left(end)).trimmed();
  return Request::kLine;
}

QByteArray Line(const QString& text) { return (text + QChar(u'\n')).toUtf8(); }

bool AnswerComplete(const QByteArray& bytes) { return bytes.contains('\n') || bytes.size() >= kAnswerLimit; }

// Also takes an answer cut off by the deadline or a closed connection, so the text may be partial
// or empty.
QString AnswerText(const QByteArray& bytes) { return QString::fromUtf8(bytes).trimmed(); }

}  // namespace single_instance

QString SingleInstanceGuard::Answer(const QString& command, After* after) {
  *after = After::kNothing;
  if (command == QLatin1String("raise")) {
    ++raiseRequests_;
    if (onRaise) onRaise();
    return QStringLiteral("ok");
  }
  if (testHooks_ && command == QLatin1String("status") && onStatus) return onStatus();
  // Only noted in `*after`: the servers write the answer and drop the connection before calling
  // Run.
  if (testHooks_ && command == QLatin1String("exit") && onExit) {
    *after = After::kExit;
    return QStringLiteral("ok");
  }
  if (testHooks_ && command == QLatin1String("about") && onAbout) {
    *after = After::kAbout;
    return QStringLiteral("ok");
  }
  return QStringLiteral("unknown");
}

void SingleInstanceGuard::Run(After after) {
  // Called unchecked, since Answer sets kExit or kAbout only when that callback is set.
  if (after == After::kExit) onExit();
  if (after == After::kAbout) onAbout();
}
