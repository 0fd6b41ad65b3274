/*
 * Passes launch ids to the startup notice functions and registers an MPRIS service for the form on
 * the session bus.
 */
#include <QDBusConnection>

#include "desktop_integration.h"
#include "form1.h"
#include "mpris.h"
#include "startup_notice.h"

QByteArray LaunchIdFromEnvironment() { return StartupIdFromEnvironment(); }

void EndLaunchNotice(const QByteArray& launchId) { EndStartupNotification(launchId); }

void RegisterMediaControls(TForm1& form) { (new MprisService(form, &form))->Register(QDBusConnection::sessionBus()); }
