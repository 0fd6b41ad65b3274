/*
 * Asks the user through modal Qt boxes, or answers from queues without showing anything.
 * ActiveDialogs() picks between the two by one global pointer, where null means the QtDialogs
 * built on first use. The Qt boxes block in exec() until they are closed; the scripted ones append
 * to asked and return at once. ShowDefaultErrorBox takes the same route, so installed dialogs
 * receive error messages too.
 */
#include "dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextDocument>

#include "display_text.h"

namespace {

QMessageBox::Icon ToQt(Dialogs::Icon icon) {
  switch (icon) {
    case Dialogs::Icon::Information:
      return QMessageBox::Information;
    case Dialogs::Icon::Warning:
      return QMessageBox::Warning;
    case Dialogs::Icon::Error:
      return QMessageBox::Critical;
    case Dialogs::Icon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

QtDialogs& RealDialogs() {
  static QtDialogs dialogs;
  return dialogs;
}

// Must be reset with InstallDialogs(nullptr) before the installed object is destroyed, or
// ActiveDialogs() returns a dangling reference.
Dialogs* installed = nullptr;

// Station names and titles come from outside: a box shows its text as it
// is, never as markup or links.
class PlainBox : public QMessageBox {
 public:
  // The base class gets an empty text, so that the plain format is already set when the real text
  // arrives.
  PlainBox(Dialogs::Icon icon, const QString& caption, const QString& text, StandardButtons buttons)
      : QMessageBox(ToQt(icon), caption, QString(), buttons, QApplication::activeWindow()) {
    setTextFormat(Qt::PlainText);
    setText(WithLineFeeds(text));
  }
};

}  // namespace

void QtDialogs::Message(const QString& caption, const QString& text, Icon icon) {
  PlainBox box(icon, caption, text, QMessageBox::Ok);
  box.exec();
}

bool QtDialogs::AskYesNo(const QString& caption, const QString& text, Icon icon) {
  PlainBox box(icon, caption, text, QMessageBox::Yes | QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

Dialogs::Answer QtDialogs::AskYesNoCancel(const QString& caption, const QString& text, Icon icon) {
  PlainBox box(icon, caption, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    default:
      return Answer::Cancel;
  }
}

bool QtDialogs::AskYesCancel(const QString& caption, const QString& text, Icon icon) {
  PlainBox box(icon, caption, text, QMessageBox::Yes | QMessageBox::Cancel);
  return box.exec() == QMessageBox::Yes;
}

QString QtDialogs::InputBox(const QString& caption, const QString& prompt, const QString& defaultText) {
  QInputDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  // A QLabel guesses the format by default and would render a prompt that looks like markup.
  for (auto* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  dialog.setTextValue(defaultText);
  if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setMaxLength(255);
  // A caller cannot tell Cancel from an unchanged text. A default of 300 characters comes back
  // whole on Cancel, but cut to 255 when accepted.
  if (dialog.exec() != QDialog::Accepted) return defaultText;
  return dialog.textValue().left(255);
}

void ScriptedDialogs::Message(const QString& caption, const QString& text, Icon icon) {
  asked.push_back({Kind::Message, caption, text, icon, QString()});
}

bool ScriptedDialogs::AskYesNo(const QString& caption, const QString& text, Icon icon) {
  asked.push_back({Kind::YesNo, caption, text, icon, QString()});
  return NextYesNo();
}

bool ScriptedDialogs::AskYesCancel(const QString& caption, const QString& text, Icon icon) {
  asked.push_back({Kind::YesCancel, caption, text, icon, QString()});
  return NextYesNo();
}

// Yes/No and Yes/Cancel boxes draw on one queue, so answers must be queued in the order in which
// both kinds appear. With true and false queued, the first box gets true, the second false, and a
// third false because the queue is empty.
bool ScriptedDialogs::NextYesNo() {
  if (yesNo_.empty()) return false;
  const bool answer = yesNo_.front();
  yesNo_.pop_front();
  return answer;
}

Dialogs::Answer ScriptedDialogs::AskYesNoCancel(const QString& caption, const QString& text, Icon icon) {
  asked.push_back({Kind::YesNoCancel, caption, text, icon, QString()});
  if (yesNoCancel_.empty()) return Answer::Cancel;
  const Answer answer = yesNoCancel_.front();
  yesNoCancel_.pop_front();
  return answer;
}

QString ScriptedDialogs::InputBox(const QString& caption, const QString& prompt, const QString& defaultText) {
  asked.push_back({Kind::Input, caption, prompt, Icon::None, defaultText});
  if (inputs_.empty()) return defaultText;
  InputAnswer answer = inputs_.front();
  inputs_.pop_front();
  return answer.cancelled ? defaultText : answer.text.left(255);
}

Dialogs& ActiveDialogs() { return installed ? *installed : RealDialogs(); }

void InstallDialogs(Dialogs* dialogs) { installed = dialogs; }

void ShowDefaultErrorBox(const QString& message) {
  ActiveDialogs().Message(QString::fromUtf8(kApplicationTitle), message, Dialogs::Icon::Error);
}

QString AsPlainText(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  // The paragraph makes the result rich text again, so the escaped characters are decoded for
  // display instead of showing as entities. The pre-wrap style keeps line breaks and runs of
  // spaces, which HTML would otherwise collapse.
  return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
