// Shared by the main window's tests that keep one window set-up per binary:
// a private settings home and application folder, and the bounded pumps.
#pragma once

#include <gtest/gtest.h>

#include "app_paths.h"
#include "dialogs.h"
#include "find_control.h"
#include "private_folders.h"
#include "pump.h"
#include "qstring_print.h"
#include "settings.h"

namespace formtest {

using testsupport::PumpFor;
using testsupport::PumpUntil;

inline testsupport::PrivateFolders& Folders() {
  static testsupport::PrivateFolders folders;
  return folders;
}

// Call before the application object exists.
inline void UsePrivateFolders() { Folders().Use(); }

inline QString AppFolder() { return Folders().App(); }

// Empties both folders: no settings, no radio.cfg.
inline void ClearFolders() { Folders().Clear(); }

}  // namespace formtest
