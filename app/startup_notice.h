// The end of a launcher's startup notification (the freedesktop.org
// startup-notification protocol, on X11). A launcher that starts the program
// sets DESKTOP_STARTUP_ID and shows a busy cursor until the program's first
// window appears, or until the program sends "remove" for that id. A second
// start shows no window, as it hands over to the running one, so it sends
// the "remove" itself.
#pragma once

#include <QByteArray>

// DESKTOP_STARTUP_ID as the program was started with it. Read it before the
// application object exists: Qt takes the variable out of the environment.
QByteArray StartupIdFromEnvironment();

// Sends "remove: ID=<id>" to the X display the environment names. Nothing
// happens for an empty id or without an X display (Wayland has its own
// activation tokens). True when the message was sent.
bool EndStartupNotification(const QByteArray& id);

// The message's text for `id`, quoted where the protocol asks for it.
QByteArray StartupRemoveMessage(const QByteArray& id);
