/*
 * Gives an empty launch id and ignores the other calls.
 */
#include "desktop_integration.h"

QByteArray LaunchIdFromEnvironment() { return {}; }

void EndLaunchNotice(const QByteArray& /*launchId*/) {}

void RegisterMediaControls(TForm1& /*form*/) {}
