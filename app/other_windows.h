// The About dialog, as far as it exists yet: a plain window with its
// caption, created at start-up and not shown.
#pragma once

#include <memory>

class QWidget;

std::unique_ptr<QWidget> CreateAboutDialog();
