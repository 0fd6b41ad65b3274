// The decoder on its own: bytes pushed through a ByteRing as the network
// side would, decoded to the device format.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "audio_engine.h"
#include "decoder.h"
#include "engine_support.h"
#include "source.h"

namespace engine {
namespace {

using enginetest::Analyse;
using enginetest::MakeAudio;
using enginetest::ReadFile;
using enginetest::ToneSource;

struct Decoded {
  int error = ENGINE_ERROR_UNKNOWN;
  std::string format;
  std::vector<float> pcm;
  std::vector<std::pair<std::size_t, std::string>> titles;  // (frame, text)
  std::size_t seekIndex = 0;  // the demuxer's seek points at the end
};

// Feeds `bytes` through a small ring in odd-sized writes, so the demuxer
// sees the stream arrive in pieces, and decodes until the end.
Decoded DecodeBytes(const std::string& bytes, const std::string& contentType) {
  ByteRing ring(16 * 1024);
  CancelToken cancel;
  std::thread writer([&] {
    std::size_t pos = 0;
    std::size_t step = 1000;
    while (pos < bytes.size()) {
      const std::size_t n = std::min(step, bytes.size() - pos);
      if (!ring.Write(reinterpret_cast<const uint8_t*>(bytes.data()) + pos, n, cancel)) break;
      pos += n;
      step = step % 7919 + 1237;
    }
    ring.Close();
  });
  Decoded out;
  auto decoder = Decoder::Open(ring, contentType, 44100, [] { return false; }, &out.error);
  if (decoder) {
    out.format = decoder->FormatName();
    std::string title;
    if (decoder->TakeTitle(&title)) out.titles.emplace_back(0, title);
    while (decoder->Next(&out.pcm)) {
      if (decoder->TakeTitle(&title)) out.titles.emplace_back(out.pcm.size() / 2, title);
    }
    out.seekIndex = decoder->SeekIndexEntries();
  }
  cancel.Cancel();
  ring.Close();
  writer.join();
  return out;
}

struct CodecCase {
  const char* name;
  const char* file;
  const char* args;
  const char* contentType;
  const char* format;  // demuxer expected to end up in use
  // Bytes after which the first audio must come out: a few frames, or for
  // Ogg the first page (one second of audio here), for FLAC what its
  // parser looks ahead.
  std::size_t openBytes;
};

class DecoderCodecs : public ::testing::TestWithParam<CodecCase> {};

// Each codec a station may send gives back the tone at its frequency and level.
TEST_P(DecoderCodecs, DecodesToneAtFrequencyAndLevel) {
  const CodecCase& c = GetParam();
  const std::string path = MakeAudio(c.file, ToneSource(1000, 0.5, 2.0), c.args);
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make " << c.file;
  const Decoded d = DecodeBytes(ReadFile(path), c.contentType);
  ASSERT_EQ(d.error, ENGINE_OK);
  EXPECT_EQ(d.format, c.format);
  const auto stats = Analyse(d.pcm, 44100, 4410);
  EXPECT_NEAR(static_cast<double>(d.pcm.size() / 2) / 44100.0, 2.0, 0.1);
  EXPECT_NEAR(stats.hz, 1000.0, 10.0);
  EXPECT_NEAR(stats.rms, 0.5 / std::sqrt(2.0), 0.03);
  // A day of playing must not grow a seek index (one entry per packet).
  EXPECT_LE(d.seekIndex, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, DecoderCodecs,
    ::testing::Values(
        CodecCase{"Mp3", "tone.mp3", "-c:a libmp3lame -b:a 128k -f mp3", "audio/mpeg", "mp3", 8000},
        CodecCase{"Mp3Mono", "mono.mp3", "-af 'pan=mono|c0=c0' -c:a libmp3lame -b:a 64k -f mp3", "audio/mpeg", "mp3", 8000},
        CodecCase{"AacAdts", "tone.aac", "-c:a aac -b:a 128k -f adts", "audio/aac", "aac", 8000},
        CodecCase{"AacPlusType", "tone_p.aac", "-c:a aac -b:a 64k -f adts", "audio/aacp", "aac", 8000},
        CodecCase{"OggVorbis", "tone.ogg", "-c:a libvorbis -q:a 4 -f ogg", "application/ogg", "ogg", 8000},
        CodecCase{"Opus", "tone.opus", "-ar 48000 -c:a libopus -b:a 96k -f ogg", "audio/ogg", "ogg", 22000},
        CodecCase{"Flac", "tone.flac", "-c:a flac -f flac", "audio/flac", "flac", 70000},
        // Stations that mislabel or leave out the type: the bytes decide.
        CodecCase{"AacSentAsMpeg", "mislabelled.aac", "-c:a aac -b:a 128k -f adts", "audio/mpeg", "aac", 8000},
        CodecCase{"Mp3WithoutType", "untyped.mp3", "-c:a libmp3lame -b:a 128k -f mp3", "", "mp3", 8000}),
    [](const auto& p) { return std::string(p.param.name); });

// A slow station may have sent only a few frames when the open runs: the
// open must not wait for more than the first audio it can decode.
TEST_P(DecoderCodecs, OpensOnTheFirstFewKilobytes) {
  const CodecCase& c = GetParam();
  const std::string path = MakeAudio(c.file, ToneSource(1000, 0.5, 2.0), c.args);
  ASSERT_FALSE(path.empty());
  const std::string bytes = ReadFile(path);
  ByteRing ring(128 * 1024);  // left open: no more bytes, no end
  CancelToken cancel;
  const std::size_t head = std::min(bytes.size(), c.openBytes);
  ASSERT_TRUE(ring.Write(reinterpret_cast<const uint8_t*>(bytes.data()), head, cancel));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);  // a hang, not a time limit
  int error = ENGINE_ERROR_UNKNOWN;
  auto decoder = Decoder::Open(ring, c.contentType, 44100, [&] { return std::chrono::steady_clock::now() > giveUp; },
                               &error);
  ASSERT_EQ(error, ENGINE_OK);
  std::vector<float> pcm;
  EXPECT_TRUE(decoder->Next(&pcm));
  EXPECT_FALSE(pcm.empty());
}

TEST(Decoder, RejectsWhatIsNotAudio) {
  std::mt19937 random(7);
  std::string noise(256 * 1024, '\0');
  for (auto& ch : noise) ch = static_cast<char>(random() & 0xFF);
  std::string html = "<!DOCTYPE html><html><head><title>Not Found</title></head><body>";
  while (html.size() < 20000) html += "<p>The requested stream is not available.</p>";
  html += "</body></html>";
  const struct {
    const char* what;
    std::string bytes;
    const char* type;
  } cases[] = {
      {"noise labelled mpeg", noise, "audio/mpeg"},
      {"noise labelled ogg", noise, "application/ogg"},
      {"noise without type", noise, ""},
      {"html labelled mpeg", html, "audio/mpeg"},
      {"empty body", "", "audio/mpeg"},
  };
  for (const auto& c : cases) {
    const Decoded d = DecodeBytes(c.bytes, c.type);
    EXPECT_EQ(d.error, ENGINE_ERROR_FORMAT) << c.what;
  }
}

TEST(Decoder, InterruptEndsAnOpenWaitingForBytes) {
  ByteRing ring(1024);  // never written
  std::atomic<bool> stop{false};
  int error = ENGINE_OK;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
  });
  auto decoder = Decoder::Open(ring, "audio/mpeg", 44100, [&] { return stop.load(); }, &error);
  stopper.join();
  EXPECT_EQ(decoder, nullptr);
  EXPECT_EQ(error, ENGINE_ERROR_CANCELLED);
}

// Icecast starts a new logical Ogg stream at each title change: playback
// goes on across it, and the new stream's comments become the title.
TEST(Decoder, ChainedOggPlaysOnAndAnnouncesEachTitle) {
  const struct {
    const char* name;
    const char* args;
  } codecs[] = {{"vorbis", "-c:a libvorbis -q:a 4 -f ogg"}, {"opus", "-ar 48000 -c:a libopus -b:a 96k -f ogg"}};
  for (const auto& codec : codecs) {
    SCOPED_TRACE(codec.name);
    const std::string a = MakeAudio(std::string("chain_a_") + codec.name + ".ogg", ToneSource(1000, 0.5, 1.0),
                                    std::string("-metadata artist=Alpha -metadata title=One ") + codec.args);
    const std::string b = MakeAudio(std::string("chain_b_") + codec.name + ".ogg", ToneSource(2000, 0.5, 1.0),
                                    std::string("-metadata artist=Beta -metadata title=Two ") + codec.args);
    ASSERT_FALSE(a.empty() || b.empty());
    const Decoded d = DecodeBytes(ReadFile(a) + ReadFile(b), "application/ogg");
    ASSERT_EQ(d.error, ENGINE_OK);
    EXPECT_NEAR(static_cast<double>(d.pcm.size() / 2) / 44100.0, 2.0, 0.1);
    ASSERT_EQ(d.titles.size(), 2u);
    EXPECT_EQ(d.titles[0].second, "StreamTitle='Alpha - One';");
    EXPECT_EQ(d.titles[1].second, "StreamTitle='Beta - Two';");
    // The second title arrives around the boundary, and the second tone follows it.
    EXPECT_NEAR(static_cast<double>(d.titles[1].first) / 44100.0, 1.0, 0.2);
    const std::vector<float> first(d.pcm.begin(), d.pcm.begin() + 2 * 44100);
    const std::vector<float> second(d.pcm.begin() + 2 * 44100, d.pcm.end());
    EXPECT_NEAR(Analyse(first, 44100, 4410).hz, 1000.0, 10.0);
    EXPECT_NEAR(Analyse(second, 44100, 4410).hz, 2000.0, 20.0);
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A server that pours noise or one repeated byte without end: the open
// gives up on the format after a bounded look, not when the time-out
// strikes, and keeps no more than that look in memory.
TEST(Decoder, EndlessGarbageFailsAfterABoundedRead) {
  enum Fill { kNoise, kZeros, kOnes };
  for (const Fill fill : {kNoise, kZeros, kOnes}) {
    for (const char* type : {"audio/mpeg", "audio/aac", "application/ogg", ""}) {
      SCOPED_TRACE(std::string(type) + " fill " + std::to_string(fill));
      ByteRing ring(64 * 1024);
      CancelToken cancel;
      std::thread writer([&] {
        std::mt19937 random(11);
        std::vector<uint8_t> chunk(4096, fill == kOnes ? 0xFF : 0);
        for (;;) {
          if (fill == kNoise) {
            for (auto& b : chunk) b = static_cast<uint8_t>(random() & 0xFF);
          }
          if (!ring.Write(chunk.data(), chunk.size(), cancel)) break;
        }
      });
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);  // a hang, not a time limit
      std::atomic<bool> gaveUp{false};
      int error = ENGINE_OK;
      auto decoder = Decoder::Open(
          ring, type, 44100,
          [&] {
            if (std::chrono::steady_clock::now() < giveUp) return false;
            gaveUp = true;
            return true;
          },
          &error);
      cancel.Cancel();
      ring.Close();
      writer.join();
      EXPECT_EQ(decoder, nullptr);
      EXPECT_FALSE(gaveUp.load());
      EXPECT_EQ(error, ENGINE_ERROR_FORMAT);
      EXPECT_LE(ring.TotalRead(), 1024u * 1024u);
    }
  }
}

}  // namespace
}  // namespace engine
