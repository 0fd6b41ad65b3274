/*
 * Parses the metadata interval strictly and decides, for a block Feed has completed, whether its
 * text is new.
 */
#include "icy.h"

#include <cstring>

namespace engine {

std::size_t ParseMetaInt(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty() || value.size() > 9) return 0;  // more digits than any sane interval
  std::size_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    // At most nine digits get here, so n cannot overflow 32 bits.
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n <= kMaxMetaInt ? n : 0;
}

bool IcyStripper::FinishBlock() {
  // block_ still holds bytes of earlier, longer blocks past metaLen_.
  const void* nul = std::memchr(block_.data(), 0, metaLen_);
  std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - block_.data()) : metaLen_;
  // An empty block keeps text_, so a repeat after it stays unreported.
  if (len == 0 || std::string_view(block_.data(), len) == text_) return false;
  text_.assign(block_.data(), len);
  return true;
}

}  // namespace engine
