#include "mp3_tone.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace testsupport {

std::string Mp3Tone(int seconds) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("tone.mp3"));
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("128k"),
                QStringLiteral("-f"), QStringLiteral("mp3"), file});
  ffmpeg.waitForFinished(60000);
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return std::string();
  const QByteArray data = in.readAll();
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

}  // namespace testsupport
