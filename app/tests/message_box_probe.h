// Answers the next real message box: records how it shows its text, then
// presses one of its buttons. For tests that look at the boxes themselves,
// not at what the scripted dialogs recorded.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <memory>

namespace formtest {

struct ShownBox {
  bool seen = false;
  QString text;                      // as the box holds it
  Qt::TextFormat format = Qt::AutoText;
  bool labelPlain = false;           // the label that shows it takes no markup
};

inline std::shared_ptr<ShownBox> AnswerNextBox(QMessageBox::StandardButton button) {
  auto shown = std::make_shared<ShownBox>();
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [shown, timer, button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    shown->seen = true;
    shown->text = box->text();
    shown->format = box->textFormat();
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    shown->labelPlain = label != nullptr && label->textFormat() == Qt::PlainText;
    timer->stop();
    timer->deleteLater();
    box->button(button)->click();
  });
  timer->start();
  return shown;
}

}  // namespace formtest
