// Removes in-band (ICY) metadata from a stream: after every `metaint`
// audio bytes comes a length byte L and 16*L bytes of metadata text.
// Incremental and pure: feed it the bytes as they arrive, split anywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Larger intervals than this are taken for a lie: such a stream is passed
// through as audio. Real servers use 8 KiB .. 64 KiB.
inline constexpr std::size_t kMaxMetaInt = 1024 * 1024;

// The icy-metaint header value as a block interval: 0 (no stripping) when
// it is empty, not a plain decimal number, zero or above kMaxMetaInt.
std::size_t ParseMetaInt(std::string_view value);

class IcyStripper {
 public:
  // metaint 0: everything is audio.
  explicit IcyStripper(std::size_t metaint) : metaint_(metaint) {}

  // audio(const uint8_t*, size_t): a run of audio bytes (maybe several per
  // call). meta(const std::string&): a block's text (up to its first NUL)
  // when it is non-empty and differs from the last one reported.
  template <class Audio, class Meta>
  void Feed(const uint8_t* data, std::size_t n, Audio&& audio, Meta&& meta);

  // The last text reported, empty before the first.
  const std::string& Text() const { return text_; }

 private:
  enum class State { kAudio, kLength, kMeta };
  bool FinishBlock();  // true when the text changed

  const std::size_t metaint_;
  State state_ = State::kAudio;
  std::size_t audioLeft_ = metaint_;  // until the next length byte
  std::size_t metaLen_ = 0;
  std::size_t metaHave_ = 0;
  std::array<char, 255 * 16> block_{};
  std::string text_;
};

template <class Audio, class Meta>
void IcyStripper::Feed(const uint8_t* data, std::size_t n, Audio&& audio, Meta&& meta) {
  if (metaint_ == 0) {
    if (n > 0) audio(data, n);
    return;
  }
  while (n > 0) {
    switch (state_) {
      case State::kAudio: {
        std::size_t take = n < audioLeft_ ? n : audioLeft_;
        audio(data, take);
        data += take;
        n -= take;
        audioLeft_ -= take;
        if (audioLeft_ == 0) state_ = State::kLength;
        break;
      }
      case State::kLength:
        metaLen_ = std::size_t{*data} * 16;
        metaHave_ = 0;
        ++data;
        --n;
        if (metaLen_ == 0) {
          audioLeft_ = metaint_;
          state_ = State::kAudio;
        } else {
          state_ = State::kMeta;
        }
        break;
      case State::kMeta: {
        std::size_t take = metaLen_ - metaHave_;
        if (n < take) take = n;
        for (std::size_t i = 0; i < take; ++i) block_[metaHave_ + i] = static_cast<char>(data[i]);
        metaHave_ += take;
        data += take;
        n -= take;
        if (metaHave_ == metaLen_) {
          audioLeft_ = metaint_;
          state_ = State::kAudio;
          if (FinishBlock()) meta(text_);
        }
        break;
      }
    }
  }
}

}  // namespace engine
