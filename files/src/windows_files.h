// What the Windows sides of file_replace.h and plain_file.h share: paths
// are UTF-8 in std::string and wide for the system, and the system's errors
// read as they do on Linux where there is a match, so a message names the
// same reason on both.
#pragma once

#include <string>

namespace windows_files {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// The text of a Win32 error code.
std::string ErrorText(unsigned long code);

// A name Windows gives to a device in every folder: CON, PRN, AUX, NUL,
// COM1..COM9, LPT1..LPT9, CONIN$, CONOUT$, in any case, with or without an
// extension ("nul.txt"), or anything in the \\.\ or \\?\ device spaces
// other than a drive path.
bool IsDeviceName(const std::wstring& path);

// What stands at a path, looked at without opening it.
enum class Kind { Missing, Regular, NotRegular, SymbolicLink };
// `error` gets the code of a failed look other than "no such name".
Kind Look(const std::wstring& path, unsigned long& error);

}  // namespace windows_files
