// The HLS side's pure parts: playlists, the variant choice, the live start,
// ID3 titles, and segments into one audio stream.
#include <gtest/gtest.h>

#include "hls_fixtures.h"
#include "hls_playlist.h"
#include "hls_segment.h"

namespace {

using namespace engine;

TEST(HlsPlaylist, KindComesFromTheTextAlone) {
  const struct {
    const char* body;
    HlsKind kind;
  } cases[] = {
      {"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\na.aac\n", HlsKind::kMedia},
      {"\xEF\xBB\xBF#EXTM3U\r\n#EXT-X-VERSION:3\r\n#EXT-X-TARGETDURATION:6\r\n", HlsKind::kMedia},
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", HlsKind::kMultivariant},
      {"#EXTM3U\n#EXTINF:-1,Radio\nhttp://radio/stream\n", HlsKind::kNone},  // a plain m3u
      {"#EXT-X-TARGETDURATION:6\n", HlsKind::kNone},                          // no header
      {"[playlist]\nFile1=http://x/\n", HlsKind::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(HlsKindOf(c.body), c.kind) << c.body;
}

// Fixture: a live window with every tag a radio station uses. Its quirks:
// a relative and an absolute URI, a non-http URI (dropped), a key with an
// IV and one without, a byte range following on from the last, a title in
// #EXTINF, a discontinuity, and a map.
TEST(HlsPlaylist, MediaPlaylistGivesSegmentsWithTheirSequenceKeyAndMap) {
  const char* body =
      "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:1000\n"
      "#EXT-X-SESSION-DATA:DATA-ID=\"com.apple.hls.title\",VALUE=\"Night FM\"\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.key\",IV=0x000102030405060708090A0B0C0D0E0F\n"
      "#EXTINF:4.000,Artist - Song\nseg1000.ts\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.example/k2\"\n"
      "#EXTINF:3.96,\nhttp://cdn.example/seg1001.ts\n"
      "#EXT-X-KEY:METHOD=NONE\n#EXT-X-DISCONTINUITY\n#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"700@0\"\n"
      "#EXT-X-BYTERANGE:5000@700\n#EXTINF:4,\nall.mp4\n#EXT-X-BYTERANGE:4000\n#EXTINF:4,\nall.mp4\n"
      "#EXTINF:4,\nftp://elsewhere/seg.ts\n#EXT-X-ENDLIST\n";
  HlsMediaPlaylist p;
  std::string error;
  ASSERT_TRUE(ParseHlsMedia(body, "http://radio.example/live/index.m3u8?t=1", &p, &error)) << error;
  EXPECT_EQ(p.targetDuration, 4);
  EXPECT_TRUE(p.endList);
  EXPECT_EQ(p.title, "Night FM");
  ASSERT_EQ(p.segments.size(), 4u);
  const HlsSegment& a = p.segments[0];
  EXPECT_EQ(a.sequence, 1000u);
  EXPECT_EQ(a.uri, "http://radio.example/live/seg1000.ts");
  EXPECT_EQ(a.title, "Artist - Song");
  EXPECT_EQ(a.key.method, HlsKey::Method::kAes128);
  EXPECT_EQ(a.key.uri, "http://radio.example/live/k1.key");
  EXPECT_TRUE(a.key.hasIv);
  EXPECT_EQ(a.key.iv[1], 1);
  EXPECT_EQ(a.key.iv[15], 15);
  const HlsSegment& b = p.segments[1];
  EXPECT_EQ(b.sequence, 1001u);
  EXPECT_DOUBLE_EQ(b.duration, 3.96);
  EXPECT_EQ(b.key.uri, "https://keys.example/k2");
  EXPECT_FALSE(b.key.hasIv);
  EXPECT_FALSE(b.discontinuity);
  const HlsSegment& c = p.segments[2];
  EXPECT_TRUE(c.discontinuity);
  EXPECT_EQ(c.key.method, HlsKey::Method::kNone);
  EXPECT_EQ(c.mapUri, "http://radio.example/live/init.mp4");
  EXPECT_EQ(c.mapRange.length, 700u);
  EXPECT_EQ(c.range.offset, 700u);
  EXPECT_EQ(c.range.length, 5000u);
  EXPECT_EQ(p.segments[3].range.offset, 5700u);  // follows on from the last range
  EXPECT_FALSE(p.segments[3].discontinuity);
  EXPECT_EQ(p.segments[3].sequence, 1003u);
}

TEST(HlsPlaylist, BrokenPlaylistsAreRefused) {
  HlsMediaPlaylist p;
  std::string error;
  EXPECT_FALSE(ParseHlsMedia("#EXTM3U\n#EXTINF:4,\na.ts\n", "http://x/", &p, &error));  // no target
  EXPECT_FALSE(ParseHlsMedia("#EXTM3U\n#EXT-X-TARGETDURATION:abc\n", "http://x/", &p, &error));
  EXPECT_FALSE(ParseHlsMedia("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv\n", "http://x/", &p, &error));
  std::string huge = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
  while (huge.size() <= kMaxHlsPlaylistBytes) huge += "#EXTINF:1,\nsegment.aac\n";
  EXPECT_FALSE(ParseHlsMedia(huge, "http://x/", &p, &error));
  EXPECT_EQ(error, "the playlist is over 1 MiB");
  // A live playlist that has not started yet is no error.
  EXPECT_TRUE(ParseHlsMedia("#EXTM3U\n#EXT-X-TARGETDURATION:6\n", "http://x/", &p, &error));
  EXPECT_TRUE(p.segments.empty());
}

TEST(HlsPlaylist, VariantIsTheHighestBandwidthWithinTheLimitAudioOnlyFirst) {
  // Fixture: audio-only variants at 64 and 128 kbit/s among video ones.
  const char* mixed =
      "#EXTM3U\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40.2\"\nhd.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=140000,CODECS=\"mp4a.40.2\"\nhigh.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=70000,CODECS=\"mp4a.40.5\"\nlow.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=500000,CODECS=\"avc1.4d401f,mp4a.40.2\"\nsd.m3u8\n";
  // Fixture: every variant carries video; the audio is in renditions (one
  // group with a default, one whose only rendition has no URI).
  const char* video =
      "#EXTM3U\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"en\",URI=\"audio/en.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"Main\",DEFAULT=YES,URI=\"audio/main.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"muxed\",NAME=\"In video\",DEFAULT=YES\n"
      "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"aac\",NAME=\"Subs\",URI=\"subs.m3u8\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1920x1080,AUDIO=\"aac\"\nfhd.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,AUDIO=\"muxed\"\nsd.m3u8\n";
  const struct {
    const char* list;
    uint64_t limit;
    const char* uri;
  } cases[] = {
      {mixed, 0, "http://s/high.m3u8"},
      {mixed, 100000, "http://s/low.m3u8"},
      {mixed, 10000, "http://s/low.m3u8"},  // none that low: the lowest
      {video, 0, "http://s/audio/main.m3u8"},
      {video, 1000000, "http://s/sd.m3u8"},  // its group has no URI: the variant itself
  };
  for (const auto& c : cases) {
    HlsMultivariant list;
    std::string error;
    ASSERT_TRUE(ParseHlsMultivariant(c.list, "http://s/master.m3u8", &list, &error)) << error;
    HlsChoice choice;
    ASSERT_TRUE(ChooseHlsVariant(list, c.limit, &choice));
    EXPECT_EQ(choice.uri, c.uri) << c.limit;
  }
}

TEST(HlsPlaylist, LiveStartIsThreeTargetDurationsFromTheEnd) {
  auto playlist = [](std::vector<double> durations, bool ended) {
    HlsMediaPlaylist p;
    p.targetDuration = 6;
    p.endList = ended;
    for (double d : durations) {
      HlsSegment s;
      s.duration = d;
      p.segments.push_back(s);
    }
    return p;
  };
  EXPECT_EQ(HlsLiveStart(playlist({6, 6, 6, 6, 6, 6}, false)), 3u);
  EXPECT_EQ(HlsLiveStart(playlist({6, 6, 6, 6, 6, 5.9}, false)), 2u);  // 17.9 s is not quite three targets
  EXPECT_EQ(HlsLiveStart(playlist({6, 6}, false)), 0u);
  EXPECT_EQ(HlsLiveStart(playlist({6, 6, 6, 6, 6, 6}, true)), 0u);  // ended: from its start
  EXPECT_EQ(HlsLiveStart(playlist({}, false)), 0u);
}

TEST(HlsPlaylist, ExtinfTitles) {
  EXPECT_EQ(HlsExtinfTitle(" Artist - Song "), "Artist - Song");
  EXPECT_EQ(HlsExtinfTitle("title=\"Song\",artist=\"Artist\""), "Artist - Song");
  EXPECT_EQ(HlsExtinfTitle("title=\"Song, with comma\""), "Song, with comma");
  EXPECT_EQ(HlsExtinfTitle(""), "");
}

TEST(Id3, TitlesFromEveryFrameKindAndEncoding) {
  using hlstest::Id3Frame;
  using hlstest::Id3Tag;
  const struct {
    std::string tag;
    std::string title;
  } cases[] = {
      {hlstest::TitleTag("Bj\xC3\xB6rk", "J\xC3\xB3ga"), "StreamTitle='Bj\xC3\xB6rk - J\xC3\xB3ga';"},
      // ID3v2.3 with Latin-1 (encoding 0) and UTF-16 with a BOM (1).
      {Id3Tag({{"TPE1", std::string("\0Bj\xF6rk", 6)}, {"TIT2", std::string("\1\xFF\xFEJ\0\xF3\0", 7)}}, 3),
       "StreamTitle='Bj\xC3\xB6rk - J\xC3\xB3';"},
      {Id3Tag({{"TIT2", std::string("\2\0S\0o\0n\0g", 9)}}), "StreamTitle='Song';"},  // UTF-16BE alone
      {Id3Tag({{"TXXX", std::string("\3StreamTitle\0A - B", 18)}}), "StreamTitle='A - B';"},
      {Id3Tag({{"TXXX", std::string("\3meta\0StreamTitle='C - D';StreamUrl='';", 40)}}),
       "StreamTitle='C - D';StreamUrl='';"},
      {Id3Tag({{"PRIV", std::string("com.example\0StreamTitle='E - F';", 32)}}), "StreamTitle='E - F';"},
      {Id3Tag({{"PRIV", std::string("com.apple.streaming.transportStreamTimestamp\0\0\0\0\0\0\0\0\0", 53)}}), ""},
      {Id3Tag({}), ""},
  };
  for (const auto& c : cases) {
    const auto* p = reinterpret_cast<const uint8_t*>(c.tag.data());
    EXPECT_EQ(Id3TagSize(p, c.tag.size()), c.tag.size());
    EXPECT_EQ(Id3Title(p, c.tag.size()), c.title);
  }
  const std::string tag = hlstest::TitleTag("A", "B");
  const auto* p = reinterpret_cast<const uint8_t*>(tag.data());
  EXPECT_EQ(Id3TagSize(p, tag.size() - 1), 0u) << "a tag cut short is no tag";
  EXPECT_EQ(Id3Title(p, tag.size() - 1), "");
}

// A hand-made MPEG-TS segment: PAT, PMT (ADTS audio on 0x100, ID3 timed
// metadata on 0x101), one audio PES in one packet, one over two, and an
// ID3 PES between them.
std::string TsPacket(uint16_t pid, bool start, const std::string& payload) {
  std::string p(4, '\0');
  p[0] = 0x47;
  p[1] = static_cast<char>((start ? 0x40 : 0) | (pid >> 8));
  p[2] = static_cast<char>(pid & 0xFF);
  if (payload.size() >= 184) {
    p[3] = 0x10;
    return p + payload.substr(0, 184);
  }
  p[3] = 0x30;  // adaptation field, then payload
  const std::size_t fill = 183 - payload.size();
  p += static_cast<char>(fill);
  if (fill > 0) p += '\0' + std::string(fill - 1, '\xFF');
  return p + payload;
}
std::string Pes(uint8_t streamId, const std::string& payload) {
  std::string h = std::string("\0\0\1", 3) + static_cast<char>(streamId) + std::string("\0\0\x80\x80\x05", 5) +
                  std::string("\x21\0\1\0\1", 5);
  return h + payload;
}

TEST(SegmentUnpacker, TsGivesTheAudioStreamAndItsId3Titles) {
  const std::string pat = std::string("\0\0\xB0\x0D\0\1\xC1\0\0\0\1\xF0\0", 13) + "CRC!";
  const std::string pmt = std::string("\0\2\xB0\x17\0\1\xC1\0\0\xE1\0\xF0\0", 13) +
                          std::string("\x0F\xE1\0\xF0\0\x15\xE1\1\xF0\0", 10) + "CRC!";
  const std::string audio1 = "\xFF\xF1 first frame";
  std::string audio2 = "\xFF\xF1 second";
  audio2 += std::string(300, 'x');  // over two packets
  const std::string id3 = hlstest::TitleTag("Artist", "In TS");
  const std::string pes2 = Pes(0xC0, audio2);
  const std::string ts = TsPacket(0, true, pat) + TsPacket(0x1000, true, pmt) + TsPacket(0x100, true, Pes(0xC0, audio1)) +
                         TsPacket(0x101, true, Pes(0xBD, id3)) + TsPacket(0x100, true, pes2.substr(0, 184)) +
                         TsPacket(0x100, false, pes2.substr(184));
  SegmentUnpacker unpacker;
  std::string es, error;
  std::vector<std::string> titles;
  ASSERT_TRUE(unpacker.Unpack(ts, nullptr, &es, &titles, &error)) << error;
  EXPECT_EQ(es, audio1 + audio2);
  EXPECT_EQ(titles, std::vector<std::string>{"StreamTitle='Artist - In TS';"});

  // Packed audio: the ID3 tags in front are read and taken off.
  es.clear();
  titles.clear();
  const std::string packed = hlstest::Id3Tag({{"PRIV", std::string("ts\0\0\0\0\0\0\0\0\0", 11)}}) +
                             hlstest::TitleTag("A", "Packed") + audio1;
  ASSERT_TRUE(unpacker.Unpack(packed, nullptr, &es, &titles, &error)) << error;
  EXPECT_EQ(es, audio1);
  EXPECT_EQ(titles, std::vector<std::string>{"StreamTitle='A - Packed';"});

  for (const std::string& junk : {std::string("<html>gone</html>"), hlstest::TitleTag("A", "B"),
                                  std::string("\0\0\0\x10moof\0\0\0\0\0\0\0\0", 16)}) {
    es.clear();
    EXPECT_FALSE(unpacker.Unpack(junk, nullptr, &es, &titles, &error));
    EXPECT_TRUE(es.empty());
  }
}

}  // namespace
