// The guard's one-line protocol and naming, the same on every system: a
// client sends one command line, the running instance answers one line and
// closes the connection.
#pragma once

#include <QByteArray>
#include <QString>

namespace single_instance {

// A request is one short line; anything longer is not ours.
inline constexpr int kLineLimit = 256;
// How much of an answer a client reads at most.
inline constexpr int kAnswerLimit = 64 * 1024;

// SORVELA_TEST_HOOKS=1 in the environment.
bool TestHooksRequested();

// The executable's absolute path, letter case folded.
QString FoldedPath(const QString& executablePath);
// 24 hex digits of the SHA-256 of `text`.
QString Digest(const QString& text);

// What a connection has sent so far.
enum class Request {
  kIncomplete,  // no whole line yet: wait for more
  kLine,        // a whole line, in `*command`
  kNotOurs,     // too long: close without an answer
};
Request ParseRequest(const QByteArray& bytes, QString* command);

QByteArray Line(const QString& text);
// True once `bytes` hold a whole answer, or more than an answer may be.
bool AnswerComplete(const QByteArray& bytes);
QString AnswerText(const QByteArray& bytes);

}  // namespace single_instance
