#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <variant>

#include "file_replace.h"

namespace {

FileStepFailure Failure(const char* what, int err) { return {what, std::strerror(err)}; }

bool WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a save of `path` replaces.
struct Target {
  std::string path;
  bool exists = false;
  struct stat st {};
};

std::variant<Target, FileStepFailure> Resolve(const std::string& path) {
  Target target;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return Failure("Cannot create", errno);
    target.path = path;  // a new file
    return target;
  }
  if (S_ISLNK(st.st_mode)) {
    // The end of the links, with every folder on the way resolved too, so
    // the temporary file lands on the target's file system.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return Failure("Cannot create", errno);  // leads nowhere, or in a circle
    if (::stat(real.get(), &st) != 0) return Failure("Cannot create", errno);
    target.path = real.get();
  } else {
    target.path = path;
  }
  if (!S_ISREG(st.st_mode)) return FileStepFailure{"Cannot create", kNotARegularFile};
  // A rename needs only the folder's permission: a file the user made
  // read-only is refused here as writing it in place would be.
  if (::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) return Failure("Cannot create", errno);
  target.exists = true;
  target.st = st;
  return target;
}

// The folder refuses new files: truncate and write the file itself.
std::optional<FileStepFailure> WriteInPlace(const Target& target, std::string_view bytes) {
  // O_NONBLOCK and the check after the open: whatever was put there since
  // the look is neither waited on nor written to.
  const int fd = ::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Failure("Cannot create", errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileStepFailure{"Cannot create", kNotARegularFile};
  }
  bool ok = ::ftruncate(fd, 0) == 0 && WriteAllTo(fd, bytes) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return Failure("Cannot write", err);
  return std::nullopt;
}

}  // namespace

bool FileNameTaken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::optional<FileStepFailure> ReplaceWholeFile(const std::string& path, std::string_view bytes, DirectWrite direct,
                                                unsigned newFileMode) {
  auto resolved = Resolve(path);
  if (auto* failure = std::get_if<FileStepFailure>(&resolved)) return *failure;
  const Target& target = std::get<Target>(resolved);

  const std::string temp = target.path + ".tmp";
  // A temporary file left by a crash goes; anything else of that name stays
  // and stops the save below.
  struct stat stale {};
  if (::lstat(temp.c_str(), &stale) == 0 && (S_ISREG(stale.st_mode) || S_ISLNK(stale.st_mode))) ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        target.exists ? 0600u : newFileMode);
  if (fd < 0) {
    const int err = errno;
    if (direct == DirectWrite::WhenFolderRefuses && target.exists && (err == EACCES || err == EPERM || err == EROFS))
      return WriteInPlace(target, bytes);
    return Failure("Cannot create", err);
  }

  bool ok = true;
  if (target.exists) {
    // The rewrite keeps the file's owner (root saving a user's file) and
    // mode. The owner first: a change of owner clears set-id bits.
    const uid_t uid = target.st.st_uid == ::geteuid() ? static_cast<uid_t>(-1) : target.st.st_uid;
    const gid_t gid = target.st.st_gid == ::getegid() ? static_cast<gid_t>(-1) : target.st.st_gid;
    if ((uid != static_cast<uid_t>(-1) || gid != static_cast<gid_t>(-1)) && ::fchown(fd, uid, gid) != 0) ok = false;
    ok = ok && ::fchmod(fd, target.st.st_mode & 07777) == 0;
  }
  ok = ok && WriteAllTo(fd, bytes) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok) {
    // Looked at again right before the rename, which would replace whatever
    // stands there by then.
    struct stat now {};
    if (::lstat(target.path.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
      ::unlink(temp.c_str());
      return FileStepFailure{"Cannot write", kNotARegularFile};
    }
    if (::rename(temp.c_str(), target.path.c_str()) != 0) {
      ok = false;
      err = errno;
    }
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return Failure("Cannot write", err);
  }
  // Makes the rename itself durable; the data is safe either way.
  const int folder = ::open(FolderOf(target.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return std::nullopt;
}
