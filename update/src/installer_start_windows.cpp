#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <QDir>
#include <QFileInfo>
#include <string>

#include "installer_start.h"

namespace {

// ERROR_ELEVATION_REQUIRED, which MinGW-w64's headers lack.
constexpr DWORD kElevationRequired = 740;

QString SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  QString message = length ? QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed() : QString();
  if (text) LocalFree(text);
  if (message.isEmpty()) message = QStringLiteral("system error %1").arg(code);
  return message;
}

}  // namespace

bool StartInstaller(const QString& path, const QString& workingFolder, QString* why) {
  const auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  const QFileInfo info(path);
  // "C:\..." or "\\server\...": never a name CreateProcess would look up.
  if (!info.isAbsolute())
    return fail(QStringLiteral("not a full path: ") + path);
  // CreateProcess starts a .bat or .cmd through the command interpreter.
  if (info.suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) != 0)
    return fail(QStringLiteral("not a program (.exe): ") + path);
  if (!QFileInfo(workingFolder).isDir()) return fail(QStringLiteral("no such folder: ") + workingFolder);

  const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
  const std::wstring folder = QDir::toNativeSeparators(workingFolder).toStdWString();
  // The program's own name as its only argument; a Windows path holds no
  // quote, so quoting it keeps a path with spaces one argument.
  std::wstring commandLine = L"\"" + file + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(file.c_str(), commandLine.data(), nullptr, nullptr, /*bInheritHandles=*/FALSE, 0, nullptr,
                     folder.c_str(), &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
  }
  const DWORD error = GetLastError();
  if (error != kElevationRequired) return fail(SystemMessage(error));
  // An installer that asks for an administrator's rights cannot be started
  // by CreateProcess from a process without them: Windows' consent prompt
  // comes only through the "runas" verb. The same verified .exe, named in
  // full, so no handler is chosen by file type.
  SHELLEXECUTEINFOW elevated{};
  elevated.cbSize = sizeof elevated;
  elevated.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  elevated.lpVerb = L"runas";
  elevated.lpFile = file.c_str();
  elevated.lpDirectory = folder.c_str();
  elevated.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&elevated)) return fail(SystemMessage(GetLastError()));
  return true;
}
