// The head of a station's response as curl hands it over: one call per
// line, line end included (the status line, the header lines, the empty
// line), and the same again for each response after a redirect or a 1xx.
// Pure: no network, so a hostile head can be tried on its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A hostile server could send header lines forever.
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr std::size_t kMinRing = 16 * 1024;
inline constexpr std::size_t kMaxRing = 4 * 1024 * 1024;

class ResponseHead {
 public:
  enum class Step {
    kMore,    // go on: more lines, or the next response after a redirect or a 1xx
    kFinal,   // the head of the 200 response is complete
    kFailed,  // Error() tells why; nothing more is to be fed
  };
  Step Feed(std::string_view line);

  int Error() const { return error_; }  // ENGINE_ERROR_PROTOCOL or ENGINE_ERROR_HTTP_STATUS
  const std::string& ErrorText() const { return errorText_; }  // why, in words
  bool Icy() const { return icy_; }     // "ICY 200 OK" rather than HTTP/1.x
  // Header lines as received, without their line ends.
  const std::vector<std::string>& Headers() const { return lines_; }
  // Content-Type lower-cased, without parameters; empty when there is none.
  std::string ContentType() const;

 private:
  Step Fail(int error, std::string text);

  std::vector<std::string> lines_;
  std::size_t bytes_ = 0;
  bool inHead_ = false;
  bool icy_ = false;
  int status_ = 0;
  std::string statusLine_;  // printable, for the error text
  int error_ = 0;
  std::string errorText_;
};

// The value of header `name` (lower-case; compared case-insensitively),
// without blanks around it, or nullopt.
std::optional<std::string_view> HeaderValue(const std::vector<std::string>& headers, std::string_view name);
// The byte ring for `bufferMs` of audio at the announced icy-br (128 kbit/s
// when it is missing or absurd), within kMinRing..kMaxRing.
std::size_t RingCapacity(const std::vector<std::string>& headers, int bufferMs);
// Whether a content type (as ContentType() gives it) is audio taken at once.
bool IsAudioType(std::string_view contentType);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
// Server bytes go into texts a terminal or a log may show: no control bytes.
std::string Printable(std::string_view text);

}  // namespace engine
