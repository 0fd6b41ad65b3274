// The application object: sets the application title, and is the last net
// for an error that escaped every handler. Handlers themselves are connected
// through HandlerAdaptor (ConnectHandler), which shows what they throw in the
// default error box before it can unwind through Qt's signal dispatch or
// event loop, where Qt gives no guarantee at all.
#pragma once

#include <QApplication>
#include <QObject>
#include <functional>
#include <type_traits>
#include <utility>

class SorvelaApplication : public QApplication {
  Q_OBJECT

 public:
  SorvelaApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Runs `step`; an error it throws goes to the default error box.
template <typename Step>
void RunShowingErrors(Step&& step);

// Call inside a catch block: shows the error in flight in the default error
// box. Never throws.
void ShowUncaughtError();

// A handler as a callable for a signal, a timer or a component's event: it
// runs `handler` (a member function of `receiver`, or any callable) with the
// leading arguments it takes and shows what it throws in the default error
// box, so the signal's other receivers still run and the program goes on.
template <typename Receiver, typename Handler>
class HandlerAdaptor {
 public:
  HandlerAdaptor(Receiver* receiver, Handler handler) : receiver_(receiver), handler_(std::move(handler)) {}

  // Constrained, so Qt (and std::function) can tell how many of a signal's
  // arguments the handler takes.
  template <typename... Args>
    requires(std::is_member_function_pointer_v<Handler> ? std::is_invocable_v<const Handler&, Receiver*, Args...>
                                                         : std::is_invocable_v<const Handler&, Args...>)
  void operator()(Args&&... args) const {
    RunShowingErrors([&] {
      if constexpr (std::is_member_function_pointer_v<Handler>)
        std::invoke(handler_, receiver_, std::forward<Args>(args)...);
      else
        std::invoke(handler_, std::forward<Args>(args)...);
    });
  }

 private:
  Receiver* receiver_;
  Handler handler_;
};

template <typename Receiver, typename Handler>
HandlerAdaptor<Receiver, Handler> ShowingErrors(Receiver* receiver, Handler handler) {
  return HandlerAdaptor<Receiver, Handler>(receiver, std::move(handler));
}

// Connects `signal` of `sender` to `handler` through the adaptor; the
// connection ends with `receiver`.
template <typename Sender, typename Signal, typename Receiver, typename Handler>
QMetaObject::Connection ConnectHandler(const Sender* sender, Signal signal, Receiver* receiver, Handler handler) {
  return QObject::connect(sender, signal, receiver, ShowingErrors(receiver, std::move(handler)));
}

template <typename Step>
void RunShowingErrors(Step&& step) {
  try {
    step();
  } catch (...) {
    ShowUncaughtError();
  }
}
