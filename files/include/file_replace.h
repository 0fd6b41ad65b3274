// Replacing one of the program's own small files whole (radio.cfg, fav.txt,
// history.txt, settings.reg), without Qt, so the settings store uses it too.
// This header is the whole of what the callers need of the system; the
// POSIX side is file_replace_posix.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A step on a file that failed: `what` is "Cannot open", "Cannot create" or
// "Cannot write", `reason` the system's text or kNotARegularFile.
struct FileStepFailure {
  const char* what;
  std::string reason;
};

// Where a device, a pipe, a socket or a folder stands, named directly or
// through links: nothing is read from it, and nothing replaces it.
inline constexpr const char* kNotARegularFile = "Not a regular file";

// True when anything at all stands at `path`: a file of any kind, or a link,
// also one that leads nowhere or to itself. Only "no such name" is false,
// so a broken name is reported by the read that follows instead of being
// taken for a missing file and written over.
bool FileNameTaken(const std::string& path);

enum class DirectWrite {
  Never,
  // Where the folder refuses the temporary file but the file itself is
  // writable, truncate and write it in place, as a plain save would.
  WhenFolderRefuses,
};

// Replaces the file at `path` with `bytes`. A link is followed to the file it
// names, which is replaced there, so the link stays a link. Only a regular
// file is replaced: anything else at the end of the links (and a link that
// leads nowhere or to itself) fails with nothing written. The new content
// goes to a temporary file beside the target, which is synced, given the old
// file's mode and owner and renamed over it, so a failure leaves the old file
// whole (with DirectWrite::WhenFolderRefuses, only while the temporary file
// could be made). A file the caller may not write (a read-only one, for
// anyone but root) is refused. A new file is made with `newFileMode` (less
// the umask).
// Opening fails as "Cannot create", the rest as "Cannot write".
std::optional<FileStepFailure> ReplaceWholeFile(const std::string& path, std::string_view bytes, DirectWrite direct,
                                                unsigned newFileMode = 0666);
