/*
 * Turns a startup id into a "remove" text and broadcasts it over a short-lived X connection of its
 * own, so no application object is needed. EndStartupNotification interns the two message types,
 * cuts the text into client messages sent to the root window, and waits for the server before it
 * reports success. Once connected, every path disconnects again.
 */
#include "startup_notice.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

QByteArray StartupIdFromEnvironment() { return qgetenv("DESKTOP_STARTUP_ID"); }

QByteArray StartupRemoveMessage(const QByteArray& id) {
  // A value with a space, a quote or a backslash goes in quotes, with the
  // quote and the backslash escaped.
  QByteArray value = id;
  if (value.contains(' ') || value.contains('"') || value.contains('\\')) {
    // Backslashes go first; the other order would double those just added before quotes. The id
    // a"b ends up as "a\"b".
    value.replace('\\', "\\\\");
    value.replace('"', "\\\"");
    value = '"' + value + '"';
  }
  return QByteArrayLiteral("remove: ID=") + value;
}

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  // The 0 lets the server create a name it does not know yet. A failed request gives no reply, and
  // the result stays XCB_ATOM_NONE.
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t atom = XCB_ATOM_NONE;
  if (reply != nullptr) atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace

bool EndStartupNotification(const QByteArray& id) {
  if (id.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY")) return false;
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  // xcb_connect returns an object even on failure, so the error is asked for here and the object
  // still has to be released.
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return false;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  const xcb_screen_t* screen = screens.data;
  const xcb_atom_t begin = Atom(connection, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = Atom(connection, "_NET_STARTUP_INFO");
  bool sent = false;
  if (screen != nullptr && begin != XCB_ATOM_NONE && more != XCB_ATOM_NONE) {
    // The messages come from a window of the sender's own, never mapped.
    const xcb_window_t sender = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, sender, screen->root, -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    // The text with its terminating NUL, 20 bytes a message.
    QByteArray text = StartupRemoveMessage(id);
    text.append('\0');
    // The first message has its own type to mark where a text starts. With 45 bytes, messages
    // start at 0, 20 and 40; the last copies 5 bytes and the zeroed event fills the rest.
    for (qsizetype at = 0; at < text.size(); at += 20) {
      xcb_client_message_event_t event{};
      event.response_type = XCB_CLIENT_MESSAGE;
      // Format 8 means plain bytes, which the server never swaps for a client of other byte order.
      event.format = 8;
      event.window = sender;
      event.type = at == 0 ? begin : more;
      std::memcpy(event.data.data8, text.constData() + at, static_cast<std::size_t>(std::min<qsizetype>(20, text.size() - at)));
      xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
    xcb_destroy_window(connection, sender);
    // Round trip: the server has every message before the program ends.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    sent = xcb_connection_has_error(connection) == 0;
  }
  xcb_disconnect(connection);
  return sent;
}
