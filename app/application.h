// The application object: sets the application title, and shows every
// error a handler did not catch in the default error box, so the program
// goes on instead of unwinding through the event loop.
#pragma once

#include <QApplication>

class SorvelaApplication : public QApplication {
  Q_OBJECT

 public:
  SorvelaApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Runs `step`; an error it throws goes to the default error box.
template <typename Step>
void RunShowingErrors(Step&& step);

void ShowUncaughtError();

template <typename Step>
void RunShowingErrors(Step&& step) {
  try {
    step();
  } catch (...) {
    ShowUncaughtError();
  }
}
