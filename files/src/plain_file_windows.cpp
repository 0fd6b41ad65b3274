/*
 * Opens a path for reading only once it proves to be a regular file on a disk. The name and
 * attributes are looked at first, then the opened handle itself. Ownership then passes from the
 * Win32 handle to a C runtime descriptor and on to the QFile, so each failure closes whatever
 * holds the file at that point.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <QDir>

#include "native_path.h"
#include "plain_file.h"
#include "windows_files.h"

std::string NativePath(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }

QString NativeText(const std::string& text) { return QString::fromStdString(text); }

std::optional<FileFailure> OpenRegularFile(const QString& path, QFile& file) {
  const QString notAFile = QString::fromLatin1(kNotARegularFile);
  const std::wstring wide = QDir::toNativeSeparators(path).toStdWString();
  // The name and the attributes first: opening a serial port or a console
  // can wait, or take input meant for something else.
  DWORD error = 0;
  switch (windows_files::Look(wide, error)) {
    case windows_files::Kind::NotRegular:
      return FileFailure{"Cannot open", notAFile};
    case windows_files::Kind::Missing:
      return FileFailure{"Cannot open", QString::fromStdString(windows_files::ErrorText(ERROR_FILE_NOT_FOUND))};
    case windows_files::Kind::Regular:
      // Look also answers Regular when the look itself failed: access denied arrives here with its
      // code and reads "Permission denied".
      if (error != 0) return FileFailure{"Cannot open", QString::fromStdString(windows_files::ErrorText(error))};
      break;
    case windows_files::Kind::SymbolicLink:
      break;  // the type of what the handle reaches decides
  }
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return FileFailure{"Cannot open", QString::fromStdString(windows_files::ErrorText(GetLastError()))};
  BY_HANDLE_FILE_INFORMATION info{};
  // Asked of the handle, as a link may end at a folder or device and the path may have changed
  // since the look.
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    return FileFailure{"Cannot open", notAFile};
  }
  // From here the descriptor owns h: _close(fd) closes both, and a CloseHandle as well would be a
  // second close.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return FileFailure{"Cannot open", QStringLiteral("Cannot open")};
  }
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    _close(fd);
    return FileFailure{"Cannot open", file.errorString()};
  }
  return std::nullopt;
}
