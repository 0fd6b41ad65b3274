// The per-user file back end for platforms without a registry.
#ifndef _WIN32

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "backend.h"
#include "file_replace.h"
#include "settings_text.h"

namespace {

std::string ConfigHome() {
  // Only an absolute XDG_CONFIG_HOME counts; a relative one is to be ignored.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.config";
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return std::string(pw->pw_dir) + "/.config";
  return "/.config";
}

// mkdir -p; false with errno set on failure.
bool MakeFolders(const std::string& path) {
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// A settings file is a few KiB; past this it is not one.
constexpr std::size_t kMaxFileBytes = std::size_t{64} * 1024 * 1024;

class FileBackend final : public Settings::Backend {
 public:
  explicit FileBackend(const std::string& store)
      : store_(store),
        folder_(ConfigHome() + "/" + store),
        file_(folder_ + "/settings.reg") {
    // The store exists from here on; the file itself comes with the first
    // write. A failure here shows up, naming the key, at that write.
    MakeFolders(folder_);
  }

  std::optional<StoredValue> Get(const std::string& section, const std::string& key) override {
    std::optional<std::string> bytes = ReadFile(key);
    if (!bytes) return std::nullopt;
    return RegFile::Parse(*bytes).Get(KeyPath(section), key);
  }

  void PutText(const std::string& section, const std::string& key, const std::string& text) override {
    Update(key, [&](RegFile& f) { f.PutText(KeyPath(section), key, text); });
  }

  void PutDword(const std::string& section, const std::string& key, std::uint32_t value) override {
    Update(key, [&](RegFile& f) { f.PutDword(KeyPath(section), key, value); });
  }

 private:
  std::string KeyPath(const std::string& section) const {
    return "HKEY_CURRENT_USER\\" + store_ + "\\" + section;
  }

  SettingsError Failure(const std::string& key, const std::string& doing, const std::string& reason) const {
    return SettingsError(key, "Failed to " + doing + " the setting \"" + key + "\" in \"" + file_ + "\": " + reason);
  }
  SettingsError Failure(const std::string& key, const std::string& doing, int err) const {
    return Failure(key, doing, std::string(std::strerror(err)));
  }

  // nullopt when there is no file yet (or no folder to hold it). Only a
  // regular file is read, and at most kMaxFileBytes of it: a pipe or a device
  // in its place would block or never end.
  std::optional<std::string> ReadFile(const std::string& key, const char* doing = "read") const {
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer.
    int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
      throw Failure(key, doing, errno);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      throw Failure(key, doing, std::string("Not a regular file"));
    }
    std::string bytes;
    char buf[8192];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        close(fd);
        throw Failure(key, doing, err);
      }
      if (n == 0) break;
      if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
        close(fd);
        throw Failure(key, doing, std::string("File too large (over 64 MiB)"));
      }
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return bytes;
  }

  // Read fresh, change one value, replace the file whole through a synced
  // temporary file renamed over it: a crash or a full disk leaves either the
  // old file or the new one, never half of either. A link is followed to its
  // file; nothing but a regular file is ever replaced, and a rewrite keeps the
  // file's mode and owner (a new file is private to the user).
  template <typename Change>
  void Update(const std::string& key, Change change) {
    if (!MakeFolders(folder_)) throw Failure(key, "write", errno);
    RegFile f = RegFile::Parse(ReadFile(key, "write").value_or(std::string()));
    change(f);
    if (const auto failure = ReplaceWholeFile(file_, f.Format(), DirectWrite::Never, 0600))
      throw Failure(key, "write", failure->reason);
  }

  std::string store_, folder_, file_;
};

}  // namespace

std::unique_ptr<Settings::Backend> MakeSettingsBackend(const std::string& store) {
  return std::make_unique<FileBackend>(store);
}

#endif
