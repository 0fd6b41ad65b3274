// An HTTP Live Streaming station as one byte stream: the media playlist
// reloaded as it grows, its segments fetched in order, decrypted and
// unpacked into one elementary audio stream in the ring the decoder reads.
// To the rest of the engine it is a Source like an ICY download.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "source.h"

namespace engine {

class HlsSource : public Source {
 public:
  // Starts from the playlist the open met (`start`): a multivariant
  // playlist has its variant chosen (ChooseHlsVariant with
  // `maxBandwidth`) and that media playlist fetched, under the open's
  // deadline (config.deadline) and `cancel`. Returns once the segments'
  // download runs on its own thread (a child of `cancel`), or null with
  // *error and *detail.
  static std::unique_ptr<HlsSource> Open(const SourceConfig& config, const HlsStart& start, uint64_t maxBandwidth,
                                         std::shared_ptr<CancelToken> cancel, int* error, std::string* detail);
  ~HlsSource() override;  // stops the download and joins its thread

  const ResponseInfo& Response() const override;
  ByteRing& Ring() override;
  bool Ended() const override;

  struct Impl;

 private:
  explicit HlsSource(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
