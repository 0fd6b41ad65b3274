// The system's side of plain_file.h: how a QString path is handed to the
// file_replace.h calls, and how their reasons come back.
#pragma once

#include <QString>
#include <string>

// The path as file_replace.h takes it: the local 8-bit encoding on POSIX,
// UTF-8 on Windows.
std::string NativePath(const QString& path);
// A reason text of file_replace.h.
QString NativeText(const std::string& text);
