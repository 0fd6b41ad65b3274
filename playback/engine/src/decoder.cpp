#include "decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <utility>

#include "audio_engine.h"
#include "source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace engine {

namespace {

// Big enough for any radio format's probe, small enough not to hold back
// the start after a server's initial burst.
constexpr int kProbeBytes = 32 * 1024;
constexpr int kAvioBufferBytes = 4096;
// The open fails when this much has been read without one decoded frame.
constexpr std::size_t kOpenBudgetBytes = 128 * 1024;
// While opening, a ring read waits this long before it looks at the
// interrupt again (the open's deadline has no wake-up of its own).
constexpr int kReadPollMs = 50;
// Once playing, a read sleeps until data, the end or the stop token wakes
// it; this bounds it all the same.
constexpr int kWokenReadMs = 1000;
// Corrupt packets in a row that end the stream (a real stream recovers
// long before that; garbage never does).
constexpr int kMaxBadPacketsInRow = 200;

// Containers whose own tags carry the titles; for MP3 and AAC streams the
// in-band ICY metadata does.
bool TagsAreTitles(const char* format) {
  const std::string f = format ? format : "";
  return f == "ogg" || f == "flac" || f.find("matroska") != std::string::npos;
}

std::string TitleFromTags(const AVDictionary* tags) {
  const AVDictionaryEntry* title = av_dict_get(tags, "title", nullptr, 0);
  const AVDictionaryEntry* artist = av_dict_get(tags, "artist", nullptr, 0);
  std::string text;
  if (artist && *artist->value) text = artist->value;
  if (title && *title->value) text += (text.empty() ? "" : " - ") + std::string(title->value);
  if (text.empty()) return {};
  return "StreamTitle='" + text + "';";
}

}  // namespace

struct Decoder::Impl {
  ByteRing* ring = nullptr;
  int outRate = 44100;
  Interrupt interrupt;
  const CancelToken* wake = nullptr;  // ends ring reads when it fires

  // While opening, every byte read is kept so that a second attempt with
  // another demuxer sees the stream from its first byte again.
  bool recording = true;
  std::vector<uint8_t> replay;
  std::size_t replayPos = 0;
  bool inputEnded = false;

  AVIOContext* avio = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int streamIndex = -1;
  bool tagsAreTitles = false;
  bool flushed = false;
  int badInRow = 0;

  // Resampler input the swr context was made for.
  int swrRate = 0;
  int swrFormat = -1;
  AVChannelLayout swrLayout{};

  std::string errorText;       // why the last attempt failed, in FFmpeg's words where it gave some
  std::vector<float> pending;  // decoded while opening, handed out first
  std::string title;           // latest tag title
  bool titleChanged = false;

  ~Impl() { CloseFormat(); }

  void CloseFormat() {
    avcodec_free_context(&codec);
    swr_free(&swr);
    av_channel_layout_uninit(&swrLayout);
    avformat_close_input(&format);
    if (avio) {
      av_freep(&avio->buffer);
      avio_context_free(&avio);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    streamIndex = -1;
    flushed = false;
  }

  bool Interrupted() const { return interrupt && interrupt(); }

  static int ReadPacket(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<Impl*>(opaque);
    return self->Read(buf, size);
  }

  static int InterruptCb(void* opaque) { return static_cast<Impl*>(opaque)->Interrupted() ? 1 : 0; }

  int Read(uint8_t* buf, int size) {
    if (size <= 0) return 0;
    const auto want = static_cast<std::size_t>(size);
    if (replayPos < replay.size()) {
      const std::size_t n = std::min(want, replay.size() - replayPos);
      std::memcpy(buf, replay.data() + replayPos, n);
      replayPos += n;
      if (!recording && replayPos == replay.size()) {
        std::vector<uint8_t>().swap(replay);
        replayPos = 0;
      }
      return static_cast<int>(n);
    }
    if (inputEnded) return AVERROR_EOF;
    // A demuxer hunting for a sync word in garbage would read (and the
    // replay keep) bytes without end: the open's look ends here.
    if (recording && replay.size() >= kOpenBudgetBytes) return AVERROR_EOF;
    for (;;) {
      if (Interrupted()) return AVERROR_EXIT;
      const long n = ring->Read(buf, want, wake ? kWokenReadMs : kReadPollMs, wake);
      if (n > 0) {
        if (recording) {
          replay.insert(replay.end(), buf, buf + n);
          replayPos = replay.size();
        }
        return static_cast<int>(n);
      }
      if (n < 0) {
        inputEnded = true;
        return AVERROR_EOF;
      }
    }
  }

  // One attempt at opening with `input` (null: probe). On success the first
  // decoded audio is in `pending`.
  int Attempt(const AVInputFormat* input) {
    CloseFormat();
    replayPos = 0;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBufferBytes));
    if (!buffer) return ENGINE_ERROR_MEMORY;
    avio = avio_alloc_context(buffer, kAvioBufferBytes, 0, this, &Impl::ReadPacket, nullptr, nullptr);
    format = avformat_alloc_context();
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!avio || !format || !packet || !frame) {
      if (!avio) av_free(buffer);
      return ENGINE_ERROR_MEMORY;
    }
    avio->seekable = 0;
    format->pb = avio;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->interrupt_callback.callback = &Impl::InterruptCb;
    format->interrupt_callback.opaque = this;
    format->probesize = kProbeBytes;
    format->max_analyze_duration = 500000;  // microseconds
    format->fps_probe_size = 0;
    // A live stream cannot seek, yet the generic index would keep one entry
    // per packet up to 1 MiB per stream. Zero keeps at most two entries.
    format->max_index_size = 0;
    int ret = avformat_open_input(&format, "", input, nullptr);
    if (ret < 0) {
      format = nullptr;  // freed by avformat_open_input
      return Failed(ret);
    }
    // Radio demuxers (MP3, ADTS, Ogg, FLAC) name the codec in their header;
    // the decoder finds the rest in the first frame. Analysing the stream
    // first would wait for more bytes than a slow station may have sent.
    // (av_find_best_stream would skip them: it wants the rate and channels.)
    streamIndex = FirstAudioStream();
    if (streamIndex < 0) {
      if ((ret = avformat_find_stream_info(format, nullptr)) < 0) return Failed(ret);
      streamIndex = FirstAudioStream();
    }
    const AVCodec* decoder =
        streamIndex >= 0 ? avcodec_find_decoder(format->streams[streamIndex]->codecpar->codec_id) : nullptr;
    if (!decoder) {
      errorText = streamIndex >= 0 ? "no decoder for the codec" : "no audio stream";
      return ENGINE_ERROR_FORMAT;
    }
    AVStream* stream = format->streams[streamIndex];
    codec = avcodec_alloc_context3(decoder);
    if (!codec) return ENGINE_ERROR_MEMORY;
    if (avcodec_parameters_to_context(codec, stream->codecpar) < 0) return ENGINE_ERROR_FORMAT;
    if ((ret = avcodec_open2(codec, decoder, nullptr)) < 0) return Failed(ret);
    // Streams are read exactly once, in order: discard the others.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      if (static_cast<int>(i) != streamIndex) format->streams[i]->discard = AVDISCARD_ALL;
    }
    tagsAreTitles = TagsAreTitles(format->iformat->name);
    if (tagsAreTitles) {
      NoteTags(stream->metadata);
      NoteTags(format->metadata);
      av_dict_free(&stream->metadata);
      stream->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
      format->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
    }
    // The first decoded audio proves the format.
    pending.clear();
    while (pending.empty()) {
      if (Interrupted()) return ENGINE_ERROR_CANCELLED;
      if (replay.size() > kOpenBudgetBytes || !Decode(&pending)) {
        errorText = "no audio decoded from the first " + std::to_string(replay.size()) + " bytes";
        return Interrupted() ? ENGINE_ERROR_CANCELLED : ENGINE_ERROR_FORMAT;
      }
    }
    return ENGINE_OK;
  }

  // Reads the first few KiB and names the demuxer they clearly belong to,
  // or null when no format is sure.
  const AVInputFormat* Sniff() {
    constexpr std::size_t kSniffBytes = 4096;
    uint8_t chunk[kSniffBytes];
    while (replay.size() < kSniffBytes && !inputEnded) {
      if (Read(chunk, static_cast<int>(kSniffBytes - replay.size())) < 0) break;
    }
    if (replay.empty()) return nullptr;
    std::vector<uint8_t> padded(replay);
    padded.resize(replay.size() + AVPROBE_PADDING_SIZE, 0);
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = padded.data();
    probe.buf_size = static_cast<int>(replay.size());
    int score = 0;
    const AVInputFormat* found = av_probe_input_format3(&probe, 1, &score);
    return score >= AVPROBE_SCORE_EXTENSION ? found : nullptr;
  }

  int FirstAudioStream() const {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      const AVCodecParameters* par = format->streams[i]->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE) return static_cast<int>(i);
    }
    return -1;
  }

  int Failed(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    errorText = text;
    if (averror == AVERROR_EXIT || Interrupted()) return ENGINE_ERROR_CANCELLED;
    if (averror == AVERROR(ENOMEM)) return ENGINE_ERROR_MEMORY;
    return ENGINE_ERROR_FORMAT;
  }

  void NoteTags(const AVDictionary* tags) {
    std::string text = TitleFromTags(tags);
    if (!text.empty() && text != title) {
      title = std::move(text);
      titleChanged = true;
    }
  }

  void CheckTagUpdates() {
    if (!tagsAreTitles) return;
    // Ogg hands a new logical stream's comments along with its first packet.
    std::size_t size = 0;
    const uint8_t* data = av_packet_get_side_data(packet, AV_PKT_DATA_METADATA_UPDATE, &size);
    AVStream* stream = format->streams[streamIndex];
    if (data && size > 0) {
      // Only the new stream's tags; the stream's own dictionary may have
      // merged them with the old ones.
      AVDictionary* dict = nullptr;
      if (av_packet_unpack_dictionary(data, size, &dict) >= 0) NoteTags(dict);
      av_dict_free(&dict);
      stream->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
    }
    if (stream->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED) {
      stream->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
      NoteTags(stream->metadata);
    }
    // The Opus parser appends a new stream's tags to the old ones
    // ("Alpha;Beta"): start each logical stream from an empty set.
    av_dict_free(&stream->metadata);
    if (format->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED) {
      format->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
      NoteTags(format->metadata);
    }
  }

  bool ConfigureResampler(const AVFrame* f) {
    const bool same = swr && f->sample_rate == swrRate && f->format == swrFormat &&
                      av_channel_layout_compare(&f->ch_layout, &swrLayout) == 0;
    if (same) return true;
    swr_free(&swr);
    av_channel_layout_uninit(&swrLayout);
    AVChannelLayout in{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0) {
      av_channel_layout_default(&in, std::max(f->ch_layout.nb_channels, 1));
    } else if (av_channel_layout_copy(&in, &f->ch_layout) < 0) {
      return false;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    int ret = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, outRate, &in,
                                  static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    if (ret >= 0 && in.nb_channels == 1) {
      // A mono station plays at full level on both sides (swresample's own
      // rule would lower it by 3 dB).
      const double both[2] = {1.0, 1.0};
      ret = swr_set_matrix(swr, both, 1);
    }
    if (ret >= 0) ret = swr_init(swr);
    av_channel_layout_uninit(&in);
    if (ret < 0) {
      swr_free(&swr);
      return false;
    }
    swrRate = f->sample_rate;
    swrFormat = f->format;
    av_channel_layout_copy(&swrLayout, &f->ch_layout);
    return true;
  }

  void Convert(const AVFrame* f, std::vector<float>* out) {
    if (f->nb_samples <= 0 || f->sample_rate <= 0 || !ConfigureResampler(f)) return;
    const int maxOut = swr_get_out_samples(swr, f->nb_samples);
    if (maxOut <= 0) return;
    const std::size_t at = out->size();
    out->resize(at + static_cast<std::size_t>(maxOut) * 2);
    auto* dst = reinterpret_cast<uint8_t*>(out->data() + at);
    const int got = swr_convert(swr, &dst, maxOut, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    out->resize(at + static_cast<std::size_t>(std::max(got, 0)) * 2);
  }

  // Receives every frame the codec has ready.
  void Drain(std::vector<float>* out) {
    while (avcodec_receive_frame(codec, frame) == 0) {
      Convert(frame, out);
      av_frame_unref(frame);
    }
  }

  // Reads and decodes packets until some audio comes out; false at the end.
  bool Decode(std::vector<float>* out) {
    const std::size_t before = out->size();
    while (out->size() == before) {
      if (flushed) return false;
      const int ret = av_read_frame(format, packet);
      if (ret < 0) {
        if (ret != AVERROR_EOF && ret != AVERROR_EXIT && !inputEnded && !Interrupted() &&
            ++badInRow < kMaxBadPacketsInRow) {
          continue;  // a damaged stretch; the demuxer resyncs
        }
        // End: hand out what the codec still holds.
        avcodec_send_packet(codec, nullptr);
        Drain(out);
        flushed = true;
        return out->size() != before;
      }
      if (packet->stream_index == streamIndex) {
        CheckTagUpdates();
        const int sent = avcodec_send_packet(codec, packet);
        if (sent == 0 || sent == AVERROR(EAGAIN)) {
          badInRow = 0;
          Drain(out);
        } else if (++badInRow >= kMaxBadPacketsInRow) {
          flushed = true;
        }
      }
      av_packet_unref(packet);
    }
    return true;
  }
};

Decoder::Decoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Decoder::~Decoder() = default;

const char* Decoder::DemuxerFor(const std::string& contentType) {
  static const std::array<std::pair<const char*, const char*>, 12> kTypes{{
      {"audio/mpeg", "mp3"},
      {"audio/mp3", "mp3"},
      {"audio/mpeg3", "mp3"},
      {"audio/x-mpeg", "mp3"},
      {"audio/aac", "aac"},
      {"audio/aacp", "aac"},
      {"audio/x-aac", "aac"},
      {"application/ogg", "ogg"},
      {"audio/ogg", "ogg"},
      {"audio/opus", "ogg"},
      {"audio/flac", "flac"},
      {"audio/webm", "matroska"},
  }};
  for (const auto& [type, demuxer] : kTypes) {
    if (contentType == type) return demuxer;
  }
  return nullptr;
}

std::unique_ptr<Decoder> Decoder::Open(ByteRing& ring, const std::string& contentType, int outRate,
                                       Interrupt interrupt, int* error, std::string* detail) {
  std::string ignored;
  if (detail == nullptr) detail = &ignored;
  // Radio streams are full of benign decoder complaints; a player has no
  // console to show them on.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
  auto impl = std::make_unique<Impl>();
  impl->ring = &ring;
  impl->outRate = outRate;
  impl->interrupt = std::move(interrupt);
  const char* named = DemuxerFor(contentType);
  const AVInputFormat* hinted = named ? av_find_input_format(named) : nullptr;
  // Stations mislabel their streams (AAC sent as audio/mpeg). A demuxer
  // forced on the wrong bytes may wait for far more of them before it
  // gives up, so a quick look at the first bytes may overrule the type.
  const AVInputFormat* sniffed = impl->Sniff();
  if (impl->Interrupted()) {
    *error = ENGINE_ERROR_CANCELLED;
    *detail = "interrupted while the first bytes came in";
    return nullptr;
  }
  std::vector<const AVInputFormat*> order;
  if (sniffed && sniffed != hinted) order.push_back(sniffed);
  if (hinted) order.push_back(hinted);
  order.push_back(nullptr);  // full probe, within the probe size
  int result = ENGINE_ERROR_FORMAT;
  std::string tried;
  for (const AVInputFormat* input : order) {
    result = impl->Attempt(input);
    if (result == ENGINE_OK || result == ENGINE_ERROR_CANCELLED) break;
    tried += (tried.empty() ? "" : ", ") + std::string(input ? input->name : "probe") + ": " + impl->errorText;
  }
  if (result != ENGINE_OK) {
    *error = result;
    *detail = result == ENGINE_ERROR_CANCELLED ? "interrupted while recognising the format"
                                               : "no decoder recognised the data (" + tried + ")";
    return nullptr;
  }
  impl->recording = false;
  if (impl->replayPos == impl->replay.size()) {
    std::vector<uint8_t>().swap(impl->replay);
    impl->replayPos = 0;
  }
  *error = ENGINE_OK;
  return std::unique_ptr<Decoder>(new Decoder(std::move(impl)));
}

void Decoder::SetInterrupt(Interrupt interrupt, const CancelToken* wake) {
  impl_->interrupt = std::move(interrupt);
  impl_->wake = wake;
}

bool Decoder::Next(std::vector<float>* pcm) {
  if (!impl_->pending.empty()) {
    pcm->insert(pcm->end(), impl_->pending.begin(), impl_->pending.end());
    std::vector<float>().swap(impl_->pending);
    return true;
  }
  return impl_->Decode(pcm);
}

bool Decoder::TakeTitle(std::string* meta) {
  if (!impl_->titleChanged) return false;
  impl_->titleChanged = false;
  *meta = impl_->title;
  return true;
}

std::string Decoder::FormatName() const {
  return impl_->format && impl_->format->iformat ? impl_->format->iformat->name : "";
}

std::size_t Decoder::SeekIndexEntries() const {
  std::size_t entries = 0;
  if (!impl_->format) return 0;
  for (unsigned i = 0; i < impl_->format->nb_streams; ++i) {
    entries += static_cast<std::size_t>(avformat_index_get_entries_count(impl_->format->streams[i]));
  }
  return entries;
}

std::string Decoder::CodecName() const { return impl_->codec && impl_->codec->codec ? impl_->codec->codec->name : ""; }

}  // namespace engine
