#include <windows.h>

#include <cwctype>
#include <optional>
#include <variant>

#include "file_replace.h"
#include "windows_files.h"

namespace windows_files {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::string ErrorText(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "Permission denied";
    case ERROR_CANT_RESOLVE_FILENAME:
      return "Too many levels of symbolic links";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    case ERROR_WRITE_PROTECT:
      return "Read-only file system";
    default:
      break;
  }
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n > 0 ? std::wstring(text, n) : std::wstring();
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.' ||
                              message.back() == L' '))
    message.pop_back();
  if (message.empty()) return "Error " + std::to_string(code);
  return Utf8(message);
}

bool IsDeviceName(const std::wstring& path) {
  // \\?\C:\... is a plain path in the long form; any other name there, or
  // in \\.\, is a device.
  if (path.size() >= 4 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/') &&
      (path[2] == L'.' || path[2] == L'?') && (path[3] == L'\\' || path[3] == L'/')) {
    const bool drive = path[2] == L'?' && path.size() >= 6 && path[5] == L':';
    if (!drive) return true;
  }
  const std::size_t slash = path.find_last_of(L"\\/:");
  std::wstring base = slash == std::wstring::npos ? path : path.substr(slash + 1);
  // The device is found whatever follows its name: an extension, or spaces.
  const std::size_t dot = base.find(L'.');
  if (dot != std::wstring::npos) base.resize(dot);
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& c : base) c = static_cast<wchar_t>(std::towupper(c));
  for (const wchar_t* name : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"})
    if (base == name) return true;
  if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) && base[3] >= L'1' &&
      base[3] <= L'9')
    return true;
  return false;
}

Kind Look(const std::wstring& path, unsigned long& error) {
  error = 0;
  if (IsDeviceName(path)) return Kind::NotRegular;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? Kind::Missing : Kind::Regular;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::NotRegular;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // The tag tells a symbolic link from a junction, a mount point or
    // anything a driver stands behind.
    WIN32_FIND_DATAW find{};
    const HANDLE h = FindFirstFileW(path.c_str(), &find);
    if (h == INVALID_HANDLE_VALUE) return Kind::NotRegular;
    FindClose(h);
    return find.dwReserved0 == IO_REPARSE_TAG_SYMLINK ? Kind::SymbolicLink : Kind::NotRegular;
  }
  return Kind::Regular;
}

}  // namespace windows_files

namespace {

using windows_files::Kind;

FileStepFailure Failure(const char* what, DWORD code) { return {what, windows_files::ErrorText(code)}; }

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return h_; }
  bool Close() {
    if (!Valid()) return true;
    const bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

bool WriteAllTo(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

// A handle is a file on a disk, and not a folder.
bool IsDiskFile(HANDLE h) {
  if (GetFileType(h) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

struct Target {
  std::wstring path;
  bool exists = false;
};

std::variant<Target, FileStepFailure> Resolve(const std::wstring& path) {
  Target target{path, false};
  DWORD error = 0;
  switch (windows_files::Look(path, error)) {
    case Kind::Missing:
      return target;
    case Kind::NotRegular:
      return FileStepFailure{"Cannot create", kNotARegularFile};
    case Kind::Regular:
      if (error != 0) {
        if (error == ERROR_PATH_NOT_FOUND) return target;  // the folder's error comes with the create
        return Failure("Cannot create", error);
      }
      break;
    case Kind::SymbolicLink: {
      // Opened for its attributes only, following the links, to learn the
      // name of the file at their end; a device there is refused by type.
      Handle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (!h.Valid()) return Failure("Cannot create", GetLastError());
      if (!IsDiskFile(h.Get())) return FileStepFailure{"Cannot create", kNotARegularFile};
      wchar_t buffer[32768];
      const DWORD n = GetFinalPathNameByHandleW(h.Get(), buffer, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (n == 0 || n >= 32768) return Failure("Cannot create", GetLastError());
      target.path.assign(buffer, n);
      if (windows_files::Look(target.path, error) != Kind::Regular || error != 0)
        return FileStepFailure{"Cannot create", kNotARegularFile};
      break;
    }
  }
  // A rename needs only the folder's permission: a file the user made
  // read-only is refused here as writing it in place would be.
  const DWORD attributes = GetFileAttributesW(target.path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    return Failure("Cannot create", ERROR_ACCESS_DENIED);
  target.exists = true;
  return target;
}

// The folder refuses new files: truncate and write the file itself.
std::optional<FileStepFailure> WriteInPlace(const Target& target, std::string_view bytes) {
  Handle h(CreateFileW(target.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.Valid()) return Failure("Cannot create", GetLastError());
  // Whatever was put there since the look is not written to.
  if (!IsDiskFile(h.Get())) return FileStepFailure{"Cannot create", kNotARegularFile};
  bool ok = SetEndOfFile(h.Get()) && WriteAllTo(h.Get(), bytes) && FlushFileBuffers(h.Get());
  DWORD err = GetLastError();
  if (!h.Close() && ok) {
    ok = false;
    err = GetLastError();
  }
  if (!ok) return Failure("Cannot write", err);
  return std::nullopt;
}

}  // namespace

bool FileNameTaken(const std::string& path) {
  const std::wstring wide = windows_files::Wide(path);
  if (windows_files::IsDeviceName(wide)) return true;
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// The new file's rights come from its folder, as for any file made there:
// `newFileMode` has no meaning here.
std::optional<FileStepFailure> ReplaceWholeFile(const std::string& path, std::string_view bytes, DirectWrite direct,
                                                unsigned /*newFileMode*/) {
  auto resolved = Resolve(windows_files::Wide(path));
  if (auto* failure = std::get_if<FileStepFailure>(&resolved)) return *failure;
  const Target& target = std::get<Target>(resolved);

  const std::wstring temp = target.path + L".tmp";
  // A temporary file left by a crash goes; anything else of that name stays
  // and stops the save below.
  DWORD error = 0;
  if (windows_files::Look(temp, error) == Kind::Regular && error == 0) DeleteFileW(temp.c_str());
  Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    const DWORD err = GetLastError();
    if (direct == DirectWrite::WhenFolderRefuses && target.exists &&
        (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT))
      return WriteInPlace(target, bytes);
    return Failure("Cannot create", err);
  }
  bool ok = WriteAllTo(file.Get(), bytes) && FlushFileBuffers(file.Get());
  DWORD err = GetLastError();
  if (!file.Close() && ok) {
    ok = false;
    err = GetLastError();
  }
  if (ok) {
    // Looked at again right before the rename, which would replace whatever
    // stands there by then.
    const Kind now = windows_files::Look(target.path, error);
    if (now == Kind::NotRegular || now == Kind::SymbolicLink) {
      DeleteFileW(temp.c_str());
      return FileStepFailure{"Cannot write", kNotARegularFile};
    }
    // ReplaceFile keeps the old file's attributes and security (its
    // owner and rights), as the POSIX side keeps mode and owner; where the
    // file system cannot, a plain replacing move does the same as rename.
    ok = target.exists && ReplaceFileW(target.path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                       nullptr, nullptr);
    if (!ok) ok = MoveFileExW(temp.c_str(), target.path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) err = GetLastError();
  }
  if (!ok) {
    DeleteFileW(temp.c_str());
    return Failure("Cannot write", err);
  }
  return std::nullopt;
}
