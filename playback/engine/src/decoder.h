// Demuxing, decoding and resampling of one stream's bytes, read from its
// ByteRing through a custom AVIOContext. Used by one thread at a time: the
// opening thread for Open(), then the stream's decoder thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class ByteRing;
class CancelToken;

class Decoder {
 public:
  // True when a blocking read must give up (open cancelled, stream freed,
  // time-out). Polled while the ring is empty, and by FFmpeg itself.
  using Interrupt = std::function<bool()>;

  // Recognises the format from the first bytes and decodes the first audio,
  // so that a response that is not decodable audio fails here. The demuxer
  // comes from the Content-Type when it names one, else (or when that one
  // fails) from a small probe. Output: interleaved stereo float at outRate.
  // On failure returns null with *error = ENGINE_ERROR_FORMAT, or
  // ENGINE_ERROR_CANCELLED when interrupted, and *detail (when given) says
  // what each attempt found, in FFmpeg's words.
  static std::unique_ptr<Decoder> Open(ByteRing& ring, const std::string& contentType, int outRate,
                                       Interrupt interrupt, int* error, std::string* detail = nullptr);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Replaces the interrupt test (the decoder thread watches its own stop
  // flag). With `wake`, a read of an empty ring sleeps until data arrives
  // or `wake` fires (whose wake hook must then call the ring's Wake()),
  // instead of polling the test.
  void SetInterrupt(Interrupt interrupt, const CancelToken* wake = nullptr);

  // Appends the next decoded audio to *pcm (stereo float frames). False at
  // the end of the stream (ring closed and drained) or when interrupted.
  bool Next(std::vector<float>* pcm);

  // A title the stream itself announced (Vorbis comments, Opus tags, FLAC
  // tags) since the last call, as "StreamTitle='Artist - Title';".
  bool TakeTitle(std::string* meta);

  std::string FormatName() const;  // the demuxer's short name
  std::string CodecName() const;
  // Seek points the demuxer holds, all streams together (stays tiny: a
  // live stream cannot seek).
  std::size_t SeekIndexEntries() const;

  // The demuxer named by a Content-Type ("audio/mpeg" -> "mp3"), or null.
  static const char* DemuxerFor(const std::string& contentType);

  struct Impl;

 private:
  explicit Decoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
