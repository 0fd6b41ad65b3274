// A small scanner over style-sheet text: enough of the syntax to tell a
// well-formed sheet from a broken one, and to find its url(...) references.
// Qt itself throws away a whole sheet it cannot parse, with only a warning,
// so a broken skin must be caught before it is applied.
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "skins.h"

namespace {

QString Fault(int line, const QString& what) { return QStringLiteral("line %1: %2").arg(line).arg(what); }

// Index just past the comment that starts at `from` ("/*"), or -1.
qsizetype CommentEnd(const QString& text, qsizetype from) {
  const qsizetype end = text.indexOf(QStringLiteral("*/"), from + 2);
  return end < 0 ? -1 : end + 2;
}

// Index just past the quoted text that starts at `from`, or -1 when it is
// not closed on its line.
qsizetype QuotedEnd(const QString& text, qsizetype from) {
  const QChar quote = text[from];
  for (qsizetype i = from + 1; i < text.size(); ++i) {
    if (text[i] == u'\\') {
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    } else if (text[i] == u'\n') {
      return -1;
    }
  }
  return -1;
}

int LinesIn(const QString& text, qsizetype from, qsizetype to) {
  return static_cast<int>(QStringView(text).mid(from, to - from).count(u'\n'));
}

QString DeclarationFault(const QString& declaration, int line) {
  const QString text = declaration.trimmed();
  if (text.isEmpty()) return {};
  const qsizetype colon = text.indexOf(u':');
  if (colon < 0) return Fault(line, QStringLiteral("\"%1\" is not a declaration (no \":\")").arg(text.left(40)));
  const QString name = text.left(colon).trimmed();
  static const QRegularExpression property(QStringLiteral("^-?[A-Za-z][A-Za-z0-9_-]*$"));
  if (!property.match(name).hasMatch())
    return Fault(line, QStringLiteral("\"%1\" is not a property name").arg(name.left(40)));
  if (text.mid(colon + 1).trimmed().isEmpty()) return Fault(line, QStringLiteral("\"%1\" has no value").arg(name));
  return {};
}

bool HasScheme(const QString& path) {
  // Two letters at least, so a Windows drive ("C:/") is not taken for one.
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  return scheme.match(path).hasMatch();
}

QString Unquoted(const QString& text) {
  if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front()) {
    QString inner = text.mid(1, text.size() - 2);
    static const QRegularExpression escape(QStringLiteral("\\\\(.)"));
    inner.replace(escape, QStringLiteral("\\1"));
    return inner;
  }
  return text;
}

QString Quoted(const QString& path) {
  QString escaped = path;
  escaped.replace(u'\\', QStringLiteral("\\\\"));
  escaped.replace(u'"', QStringLiteral("\\\""));
  return u'"' + escaped + u'"';
}

}  // namespace

QString FindStyleSheetFault(const QString& sheet) {
  int line = 1;
  int ruleLine = 0;  // where the open rule began; 0 outside a rule
  QString pending;   // the selector, or the declaration being read
  bool pendingBlank = true;  // nothing but white space in it yet
  int pendingLine = 1;
  for (qsizetype i = 0; i < sheet.size();) {
    const QChar c = sheet[i];
    if (c == u'/' && i + 1 < sheet.size() && sheet[i + 1] == u'*') {
      const qsizetype end = CommentEnd(sheet, i);
      if (end < 0) return Fault(line, QStringLiteral("a comment is not closed"));
      line += LinesIn(sheet, i, end);
      i = end;
      continue;
    }
    if (pendingBlank) pendingLine = line;
    if (c == u'"' || c == u'\'') {
      const qsizetype end = QuotedEnd(sheet, i);
      if (end < 0) return Fault(line, QStringLiteral("a text in quotes is not closed"));
      pending += QStringView(sheet).mid(i, end - i);
      pendingBlank = false;
      i = end;
      continue;
    }
    if (c == u'{') {
      if (ruleLine != 0) return Fault(line, QStringLiteral("a \"{\" inside a rule"));
      if (pendingBlank) return Fault(line, QStringLiteral("a rule without a selector"));
      ruleLine = line;
      pending.clear();
      pendingBlank = true;
    } else if (c == u'}') {
      if (ruleLine == 0) return Fault(line, QStringLiteral("a \"}\" without its rule"));
      if (QString fault = DeclarationFault(pending, pendingLine); !fault.isEmpty()) return fault;
      ruleLine = 0;
      pending.clear();
      pendingBlank = true;
    } else if (c == u';') {
      if (ruleLine == 0) return Fault(line, QStringLiteral("a \";\" outside a rule"));
      if (QString fault = DeclarationFault(pending, pendingLine); !fault.isEmpty()) return fault;
      pending.clear();
      pendingBlank = true;
    } else {
      if (c == u'\n') ++line;
      pending += c;
      if (!c.isSpace()) pendingBlank = false;
    }
    ++i;
  }
  if (ruleLine != 0) return Fault(ruleLine, QStringLiteral("the rule is not closed with \"}\""));
  if (!pendingBlank) return Fault(pendingLine, QStringLiteral("a selector without its rule"));
  return {};
}

QString ResolveSkinUrls(const QString& sheet, const QString& folder, QStringList* missing) {
  QString out;
  out.reserve(sheet.size());
  const QDir base(folder);
  // Once one url( runs to the end without its ")", so would every later one:
  // they are left as they are, so a hostile sheet costs one pass.
  bool unclosed = false;
  for (qsizetype i = 0; i < sheet.size();) {
    const QChar c = sheet[i];
    qsizetype end = -1;
    if (c == u'/' && i + 1 < sheet.size() && sheet[i + 1] == u'*') {
      end = CommentEnd(sheet, i);
    } else if (c == u'"' || c == u'\'') {
      end = QuotedEnd(sheet, i);
    } else if (!unclosed && QStringView(sheet).mid(i, 4).compare(u"url(", Qt::CaseInsensitive) == 0) {
      const qsizetype open = i + 4;
      qsizetype close = open;
      // The argument runs to the ")" that is not inside its quotes.
      while (close < sheet.size() && sheet[close] != u')') {
        if (sheet[close] == u'"' || sheet[close] == u'\'') {
          const qsizetype quoted = QuotedEnd(sheet, close);
          close = quoted < 0 ? sheet.size() : quoted;
        } else {
          ++close;
        }
      }
      if (close < sheet.size()) {
        const QString path = Unquoted(sheet.mid(open, close - open).trimmed());
        QString target = path;
        if (!path.isEmpty() && !path.startsWith(u':') && !HasScheme(path) && QDir::isRelativePath(path))
          target = QDir::cleanPath(base.absoluteFilePath(path));
        if (missing && !target.isEmpty() && !HasScheme(target) && !QFileInfo::exists(target)) missing->append(path);
        out += QStringLiteral("url(") + Quoted(target) + u')';
        i = close + 1;
        continue;
      }
      unclosed = true;
    }
    if (end > i) {
      out += QStringView(sheet).mid(i, end - i);
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}
