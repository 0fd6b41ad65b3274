// Modal message, confirmation and input boxes. Every window of the program
// asks through ActiveDialogs(), so tests can install ScriptedDialogs, which
// records each question and gives scripted answers instead of blocking.
#pragma once

#include <QString>
#include <deque>
#include <vector>

class QWidget;

class Dialogs {
 public:
  enum class Icon { None, Information, Warning, Error };
  enum class Answer { Yes, No, Cancel };

  virtual ~Dialogs() = default;
  // A box with an OK button. An empty caption gives the system's default one.
  virtual void Message(const QString& caption, const QString& text, Icon icon) = 0;
  // A box with Yes and No; true only for Yes.
  virtual bool AskYesNo(const QString& caption, const QString& text, Icon icon) = 0;
  // A box with Yes, No and Cancel; closing it counts as Cancel.
  virtual Answer AskYesNoCancel(const QString& caption, const QString& text, Icon icon) = 0;
  // A box with Yes and Cancel; true only for Yes (closing it is Cancel).
  virtual bool AskYesCancel(const QString& caption, const QString& text, Icon icon) = 0;
  // An input box whose edit field takes at most 255 characters. Returns the
  // text typed, or `defaultText` when the box is cancelled.
  virtual QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText) = 0;
};

// The real boxes: QMessageBox and QInputDialog, owned by the active window.
class QtDialogs : public Dialogs {
 public:
  void Message(const QString& caption, const QString& text, Icon icon) override;
  bool AskYesNo(const QString& caption, const QString& text, Icon icon) override;
  Answer AskYesNoCancel(const QString& caption, const QString& text, Icon icon) override;
  bool AskYesCancel(const QString& caption, const QString& text, Icon icon) override;
  QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText) override;
};

// Records every question; answers from the scripted queues. An empty Yes/No
// queue answers No, an empty Yes/No/Cancel queue Cancel, an empty input
// queue as if cancelled (the default). Yes/Cancel boxes take their answer
// from the Yes/No queue (No meaning Cancel).
class ScriptedDialogs : public Dialogs {
 public:
  enum class Kind { Message, YesNo, YesNoCancel, YesCancel, Input };
  struct Question {
    Kind kind;
    QString caption;
    QString text;  // the message or the prompt
    Icon icon;
    QString defaultText;  // input boxes only
  };

  void Message(const QString& caption, const QString& text, Icon icon) override;
  bool AskYesNo(const QString& caption, const QString& text, Icon icon) override;
  Answer AskYesNoCancel(const QString& caption, const QString& text, Icon icon) override;
  bool AskYesCancel(const QString& caption, const QString& text, Icon icon) override;
  QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText) override;

  void AnswerYesNo(bool yes) { yesNo_.push_back(yes); }
  void AnswerYesNoCancel(Answer answer) { yesNoCancel_.push_back(answer); }
  // An input answer; cancelled = true answers like the Cancel button.
  void AnswerInput(const QString& text, bool cancelled = false) { inputs_.push_back({text, cancelled}); }

  std::vector<Question> asked;

 private:
  struct InputAnswer {
    QString text;
    bool cancelled;
  };
  bool NextYesNo();
  std::deque<bool> yesNo_;
  std::deque<Answer> yesNoCancel_;
  std::deque<InputAnswer> inputs_;
};

// The boxes every window uses. Until InstallDialogs is called: a QtDialogs.
Dialogs& ActiveDialogs();
// Installs `dialogs` (not owned; null restores the real boxes).
void InstallDialogs(Dialogs* dialogs);

// The application title: the taskbar text and the caption of the default
// error box.
inline constexpr const char* kApplicationTitle = "Sorvela Radio Player 3";

// `text` for a place that guesses whether a text is markup (tooltips, the
// tray's hint): outside text that looks like markup is escaped, so it shows
// as it is.
QString AsPlainText(const QString& text);

// The default error box: an error that a handler did not catch, shown with
// the application title as caption.
void ShowDefaultErrorBox(const QString& message);
