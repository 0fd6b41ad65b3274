// radio.cfg: one station line per text line, narrow text, no byte-order mark.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "plain_file.h"

// A line ends at CR, LF or CR LF; a NUL byte ends the text; a last line
// without a line end is a line, and a line end at the very end adds no empty
// line. A byte-order mark is not recognised: it belongs to the first line.
std::vector<std::string> ParseStationFile(const std::string& bytes);
// CR LF after every line, the last one included; no lines, no bytes.
std::string FormatStationFile(const std::vector<std::string>& lines);

// The message names the full path and the system's reason, e.g.
//   Cannot open file "/home/me/radio/radio.cfg". Permission denied
class StationFileError : public FileError {
 public:
  using FileError::FileError;
};

// Throws StationFileError when the file cannot be opened or read (a missing
// file included; callers check for it first).
std::vector<std::string> LoadStationFile(const QString& path);
// Writes a temporary file beside `path` and renames it over the old one,
// keeping its mode and owner, so a failure (thrown as StationFileError) or a
// crash leaves the old file whole. Only where the folder refuses the
// temporary file is `path` itself truncated and written; a failure then can
// leave it cut short. Nothing but a regular file, named directly or through
// links, is replaced: anything else fails with "Not a regular file".
void SaveStationFile(const QString& path, const std::vector<std::string>& lines);
// Saves DefaultStationLines() to `path`.
void WriteDefaultStations(const QString& path);
