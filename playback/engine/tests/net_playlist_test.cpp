/*
 * Runs playlist bodies and server answers through ParsePlaylist and DetectPlaylist and compares
 * the results with tables of expected values. The two functions meet in PlaylistKind: detection
 * picks one from content type, URL and body, and parsing takes it along with the body and a base
 * URL. The tests call each function on its own, so a parsing row can pass a kind that its body
 * contradicts. Another odd playlist needs just a new row, with no new test code.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_engine.h"
#include "playlist.h"

namespace engine {
namespace {

// Relative entries resolve against this: the query and the last path segment drop away, so
// relative/stream.mp3 lands under /lists/, ../up/stream climbs to /up/stream, and /root/stream
// keeps just the scheme and host.
const char* const kBase = "http://radio.example.org/lists/station.pls?x=1";

// Each row a playlist as stations serve them, with what is odd about it.
struct Fixture {
  const char* quirk;
  std::string body;
  PlaylistKind kind;  // what detection said
  int error;
  // Absolute and in the expected order; empty in the rows that expect an error.
  std::vector<std::string> urls;
};

TEST(ParsePlaylist, RealWorldFixtures) {
  // The pls rows tie the order to the number in the key: File3, File1, File10 must come out as 1,
  // 3, 10, where sorting the keys as text would put File10 before File3. A NumberOfEntries of 7
  // with three entries is no error.
  const std::vector<Fixture> fixtures = {
      {"Plain pls as a Shoutcast directory serves it",
       "[playlist]\nnumberofentries=2\nFile1=http://a.example.com:8000/live\nTitle1=A\nLength1=-1\n"
       "File2=http://b.example.com/live\nTitle2=B\nLength2=-1\nVersion=2\n",
       PlaylistKind::kPls, ENGINE_OK, {"http://a.example.com:8000/live", "http://b.example.com/live"}},
      {"Wrong case: numberofentries instead of NumberOfEntries, FILE1 and file2 keys, [Playlist] header",
       "[Playlist]\r\nNUMBEROFENTRIES=2\r\nFILE1=http://a.example.com/1\r\nfile2=http://a.example.com/2\r\n",
       PlaylistKind::kPls, ENGINE_OK, {"http://a.example.com/1", "http://a.example.com/2"}},
      {"Gaps in numbering and a NumberOfEntries that lies; entries listed out of order",
       "[playlist]\nNumberOfEntries=7\nFile3=http://c.example.com/\nFile1=http://a.example.com/\nFile10=http://j.example.com/\n",
       PlaylistKind::kPls, ENGINE_OK, {"http://a.example.com/", "http://c.example.com/", "http://j.example.com/"}},
      {"pls with a BOM, spaces around '=' and a relative entry",
       "\xEF\xBB\xBF[playlist]\nFile1 = relative/stream.mp3 \n", PlaylistKind::kPls, ENGINE_OK,
       {"http://radio.example.org/lists/relative/stream.mp3"}},
      {"pls with only non-http entries", "[playlist]\nFile1=mms://a.example.com/\nFile2=rtsp://b.example.com/\n",
       PlaylistKind::kPls, ENGINE_ERROR_PLAYLIST, {}},
      {"Extended m3u with comments and a file:// entry to drop",
       "#EXTM3U\n#EXTINF:-1,Station\nfile:///etc/passwd\n#EXTINF:-1,Station\nhttps://s.example.com/aac\n",
       PlaylistKind::kM3u, ENGINE_OK, {"https://s.example.com/aac"}},
      {"m3u without #EXTM3U, CRLF and blank lines", "\r\nhttp://a.example.com/one\r\n\r\nhttp://a.example.com/two\r\n",
       PlaylistKind::kM3u, ENGINE_OK, {"http://a.example.com/one", "http://a.example.com/two"}},
      {"m3u with a BOM, an absolute-path and a parent-relative entry, no final newline",
       "\xEF\xBB\xBF#EXTM3U\n/root/stream\n../up/stream", PlaylistKind::kM3u, ENGINE_OK,
       {"http://radio.example.org/root/stream", "http://radio.example.org/up/stream"}},
      {"m3u served with old Mac CR line ends", "#EXTM3U\rhttp://a.example.com/cr\r", PlaylistKind::kM3u, ENGINE_OK,
       {"http://a.example.com/cr"}},
      {"HLS master playlist", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000\nchunks.m3u8\n", PlaylistKind::kM3u,
       ENGINE_ERROR_HLS, {}},
      {"HLS media playlist detected as m3u by its content type", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nseg1.ts\n",
       PlaylistKind::kHls, ENGINE_ERROR_HLS, {}},
      {"Only comments", "#EXTM3U\n# nothing here\n", PlaylistKind::kM3u, ENGINE_ERROR_PLAYLIST, {}},
      {"Empty body", "", PlaylistKind::kPls, ENGINE_ERROR_PLAYLIST, {}},
      {"A pls body behind an m3u content type: the body's header wins", "[playlist]\nFile1=http://a.example.com/p\n",
       PlaylistKind::kM3u, ENGINE_OK, {"http://a.example.com/p"}},
  };
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.quirk);
    // The kind is a hint that the body can overrule: the HLS master row passes kM3u and still
    // expects ENGINE_ERROR_HLS, and a [playlist] header is read as pls under kM3u.
    PlaylistEntries got = ParsePlaylist(f.body, kBase, f.kind);
    EXPECT_EQ(got.error, f.error);
    // Compared after failures too, so a refused playlist must hand back no entries.
    EXPECT_EQ(got.urls, f.urls);
  }
}

TEST(ParsePlaylist, TooLargeIsRefused) {
  std::string body = "#EXTM3U\nhttp://a.example.com/live\n";
  // Padding with newlines adds nothing but blank lines, so size alone decides: one byte over the
  // limit is refused, and the same text cut back to exactly kMaxPlaylistBytes parses.
  body.resize(kMaxPlaylistBytes + 1, '\n');
  EXPECT_EQ(ParsePlaylist(body, kBase, PlaylistKind::kM3u).error, ENGINE_ERROR_PLAYLIST);
  body.resize(kMaxPlaylistBytes);
  EXPECT_EQ(ParsePlaylist(body, kBase, PlaylistKind::kM3u).error, ENGINE_OK);
}

// An #EXTM3U body outranks an audio/mpeg type, but an .m3u name does not. The extension is matched
// without regard to case or query, so Station.PLS?id=3 counts, and it must end the last path
// segment: x.pls.ogg and dir.pls/stream do not.
TEST(DetectPlaylist, FromBodyTypeAndExtension) {
  struct Case {
    const char* contentType;
    const char* url;
    const char* body;
    PlaylistKind expected;
  } cases[] = {
      {"audio/x-scpls", "http://h/listen", "", PlaylistKind::kPls},
      {"application/pls+xml", "http://h/listen", "", PlaylistKind::kPls},
      {"audio/x-mpegurl", "http://h/listen", "", PlaylistKind::kM3u},
      {"audio/mpegurl", "http://h/listen", "", PlaylistKind::kM3u},
      {"application/vnd.apple.mpegurl", "http://h/live", "#EXTM3U\n#EXT-X-VERSION:3\n", PlaylistKind::kHls},
      {"application/x-mpegurl", "http://h/live", "", PlaylistKind::kM3u},
      {"", "http://h/Station.PLS?id=3", "File1=http://x/\n", PlaylistKind::kPls},
      {"application/octet-stream", "http://h/tune.m3u", "", PlaylistKind::kM3u},
      {"text/plain", "http://h/list", "[playlist]\nFile1=http://x/\n", PlaylistKind::kPls},
      {"text/html", "http://h/list", "\xEF\xBB\xBF#EXTM3U\nhttp://x/\n", PlaylistKind::kM3u},
      {"text/plain", "http://h/list", "http://x/stream\n", PlaylistKind::kM3u},  // bare m3u
      {"text/html", "http://h/", "<html><body>Not found</body></html>", PlaylistKind::kNone},
      {"audio/mpeg", "http://h/stream.m3u", "\xFF\xFB\x90\x00", PlaylistKind::kNone},  // audio despite the name
      {"audio/mpeg", "http://h/stream", "#EXTM3U\nhttp://x/\n", PlaylistKind::kM3u},   // a playlist despite the type
      {"application/ogg", "http://h/x.pls.ogg", "OggS", PlaylistKind::kNone},
      {"", "http://h/dir.pls/stream", "", PlaylistKind::kNone},  // the extension of a folder
  };
  for (const auto& c : cases)
    EXPECT_EQ(DetectPlaylist(c.contentType, c.url, c.body), c.expected) << c.contentType << " " << c.url;
}

}  // namespace
}  // namespace engine
