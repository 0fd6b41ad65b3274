// HLS segments into one elementary audio stream: packed audio (ADTS AAC or
// MPEG audio behind an ID3 tag), MPEG-TS (the first audio stream, and the
// ID3 timed metadata stream), and fragmented MP4 (AAC samples framed as
// ADTS, MPEG audio as is). The decoder then reads one continuous stream, so
// a segment boundary is no boundary to it. Titles come from ID3 tags. Pure:
// no network, so a hostile segment can be tried on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// The size of the ID3v2 tag at `data` (header, body and footer), 0 when
// there is none or it runs past `n`.
std::size_t Id3TagSize(const uint8_t* data, std::size_t n);
// The title an ID3v2 tag carries, as "StreamTitle='ARTIST - TITLE';":
// TIT2 and TPE1, or the StreamTitle text some servers put into a TXXX or
// PRIV frame (that text as sent). Every ID3 encoding comes out as UTF-8.
// Empty when the tag has none.
std::string Id3Title(const uint8_t* data, std::size_t n);

class SegmentUnpacker {
 public:
  // One whole (decrypted) segment. `init` is its #EXT-X-MAP section, or
  // null. Appends the audio to *es and each title found to *titles. False
  // with *error when the segment is of no kind it reads, or carries no
  // audio it can hand on.
  bool Unpack(const std::string& segment, const std::string* init, std::string* es,
              std::vector<std::string>* titles, std::string* error);
  // A discontinuity: the next segment may have other streams or another
  // init section.
  void Restart();

 private:
  bool UnpackTs(const std::string& segment, std::string* es, std::vector<std::string>* titles, std::string* error);
  bool UnpackMp4(const std::string& segment, const std::string& init, std::string* es, std::string* error);
  bool ReadInit(const std::string& init, std::string* error);
  void TsPayload(uint16_t pid, bool start, const uint8_t* p, std::size_t n, std::string* es,
                 std::vector<std::string>* titles);
  void FlushMetadata(std::vector<std::string>* titles);

  // MPEG-TS
  int pmtPid_ = -1;
  int audioPid_ = -1;
  int metaPid_ = -1;
  std::string pesHead_;  // an audio PES header not yet complete
  bool inAudioPes_ = false;
  std::string metaPes_;  // the metadata PES being gathered

  // Fragmented MP4, from the init section
  std::string initSeen_;
  bool mp4Aac_ = false;  // else MPEG audio
  int aot_ = 2, freqIndex_ = 4, channels_ = 2;
  uint32_t trackId_ = 0;
  uint32_t defaultSampleSize_ = 0;
};

}  // namespace engine
