/*
 * Generates a sine tone by handing ffmpeg a lavfi source and reading the encoded file back into
 * memory. MakeTone writes into a temporary folder that Mp3Tone owns, so that folder must live
 * until the read is over. Failing to make or open the file gives an empty string.
 */
#include "mp3_tone.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#ifdef _WIN32
#include "test_host_client.h"
#endif

namespace testsupport {

namespace {

// Runs ffmpeg: here, or on the Linux side of Wine through wine-test-host.
bool MakeTone(const QString& file, int seconds) {
  const QString source = QStringLiteral("sine=frequency=440:duration=%1").arg(seconds);
#ifdef _WIN32
  const std::string unixPath = icecastfixture::UnixPath(file.toStdString());
  if (unixPath.empty()) return false;
  icecastfixture::TestHostClient host;
  std::vector<std::string> answer;
  return host.Call({"audio", unixPath, source.toStdString(), "-c:a libmp3lame -b:a 128k -f mp3"}, &answer);
#else
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                QStringLiteral("-i"), source, QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                QStringLiteral("-b:a"), QStringLiteral("128k"), QStringLiteral("-f"), QStringLiteral("mp3"), file});
  // False when ffmpeg cannot be started or is still running after 60 seconds.
  return ffmpeg.waitForFinished(60000);
#endif
}

}  // namespace

std::string Mp3Tone(int seconds) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("tone.mp3"));
  if (!MakeTone(file, seconds)) return std::string();
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return std::string();
  const QByteArray data = in.readAll();
  // The explicit length keeps zero bytes inside the MP3 data.
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

}  // namespace testsupport
