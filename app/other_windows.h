// The favorites window and the About dialog, as far as they exist yet: plain
// windows with their captions, created at start-up and not shown.
#pragma once

#include <memory>

class QWidget;

std::unique_ptr<QWidget> CreateFavoritesWindow();
std::unique_ptr<QWidget> CreateAboutDialog();
