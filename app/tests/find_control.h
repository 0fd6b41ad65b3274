// A window's control by its objectName: tests reach the main window's
// controls this way, as its fields are private.
#pragma once

#include <gtest/gtest.h>

#include <QLatin1String>
#include <QObject>

template <typename T>
T* FindControl(const QObject& window, const char* name) {
  T* found = window.findChild<T*>(QLatin1String(name));
  if (found == nullptr) ADD_FAILURE() << "no control " << name;
  return found;
}
