// What the program does with the desktop around its windows: the end of a
// launcher's busy cursor on a second start, and the desktop's media
// controls. On Linux these are the freedesktop.org startup notification
// (startup_notice.h) and MPRIS over the session bus (mpris.h); Windows has
// neither (its taskbar ends a launch by itself, and its controls are the
// tray and the window), so there the calls do nothing.
#pragma once

#include <QByteArray>

class TForm1;

// The launcher's id of this start. Call before the application object
// exists: Qt takes the variable out of the environment.
QByteArray LaunchIdFromEnvironment();

// A second start shows no window of its own: ends the launcher's notice.
void EndLaunchNotice(const QByteArray& launchId);

// Offers the player to the desktop's media controls, where it has them;
// without a session bus the player simply has none.
void RegisterMediaControls(TForm1& form);
