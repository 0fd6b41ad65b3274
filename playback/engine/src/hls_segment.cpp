/*
 * Turns one downloaded HLS segment into a plain run of audio frames appended to `es`, collecting
 * any titles met on the way. Unpack looks at the first bytes and takes one of three paths: MPEG-TS
 * packets, fragmented MP4, or packed audio behind ID3 tags, which may itself lead into the TS
 * path. TS and packed audio can yield titles, in the "StreamTitle='...';" form; the MP4 path
 * yields none. Stream PIDs, half-gathered PES data and the last parsed init section live in
 * members and carry over between segments, so segments must come in order and Restart must run
 * before an unrelated stream.
 */
#include "hls_segment.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace engine {

namespace {

// The caller must have checked that four bytes are there.
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
// ID3 sizes keep only seven bits per byte, so that a size can't look like an audio sync word: 00
// 00 02 01 is 2 * 128 + 1 = 257.
uint32_t SyncSafe(const uint8_t* p) {
  return (uint32_t{p[0] & 0x7Fu} << 21) | (uint32_t{p[1] & 0x7Fu} << 14) | (uint32_t{p[2] & 0x7Fu} << 7) |
         (p[3] & 0x7Fu);
}

// Takes a code point, not a UTF-16 unit: U+00E9 becomes C3 A9. Surrogates aren't checked here;
// Id3String pairs or drops them first.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// One string of an ID3 text frame in `encoding`, as UTF-8, up to its
// terminator; *used is how many bytes it took with the terminator.
std::string Id3String(uint8_t encoding, const uint8_t* p, std::size_t n, std::size_t* used) {
  std::string out;
  std::size_t i = 0;
  // Encodings 1 and 2 are UTF-16. Encoding 1 normally opens with a byte order mark, and is read as
  // little-endian when it has none; encoding 2 is big-endian without a mark.
  if (encoding == 1 || encoding == 2) {
    bool big = encoding == 2;
    if (encoding == 1 && n >= 2) {
      if (p[0] == 0xFF && p[1] == 0xFE) big = false, i = 2;
      else if (p[0] == 0xFE && p[1] == 0xFF) big = true, i = 2;
    }
    char32_t high = 0;
    // Whole two-byte units only, so an odd last byte is left out of the text.
    for (; i + 1 < n; i += 2) {
      const char32_t u = big ? (char32_t{p[i]} << 8 | p[i + 1]) : (char32_t{p[i + 1]} << 8 | p[i]);
      // The terminator is two bytes wide here; stepping over it lets `used` point at the next
      // string of the frame.
      if (u == 0) {
        i += 2;
        break;
      }
      if (u >= 0xD800 && u < 0xDC00) {
        high = u;
        continue;
      }
      if (u >= 0xDC00 && u < 0xE000) {
        // A pair such as D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A low surrogate
        // without a high one before it is dropped, and so is a high one that no low one follows.
        if (high) AppendUtf8(0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00), &out);
        high = 0;
        continue;
      }
      high = 0;
      AppendUtf8(u, &out);
    }
    *used = std::min(i, n);
    return out;
  }
  for (; i < n && p[i] != 0; ++i) {
    if (encoding == 3) out.push_back(static_cast<char>(p[i]));
    else AppendUtf8(p[i], &out);  // ISO-8859-1
  }
  *used = i < n ? i + 1 : n;
  return out;
}

// "StreamTitle='...';..." inside a frame's bytes, from the key on.
std::string StreamTitleIn(std::string_view text) {
  const std::size_t at = text.find("StreamTitle=");
  if (at == std::string_view::npos) return {};
  text.remove_prefix(at);
  // With no NUL in the text, `nul` is npos and substr takes everything that is left.
  const std::size_t nul = text.find('\0');
  return std::string(text.substr(0, nul));
}

}  // namespace

// Size of the whole tag at `data`, header and footer included, or 0 when there is no tag or it
// isn't all there. Callers use the 0 to end their loops, and a non-zero result is at least 10, so
// those loops move forward.
std::size_t Id3TagSize(const uint8_t* data, std::size_t n) {
  if (n < 10 || std::memcmp(data, "ID3", 3) != 0 || data[3] == 0xFF || data[4] == 0xFF) return 0;
  // A set top bit can't occur in a sync-safe size, so this isn't a real tag header.
  if ((data[6] | data[7] | data[8] | data[9]) & 0x80) return 0;
  std::size_t size = 10 + SyncSafe(data + 6);
  if (data[3] >= 4 && (data[5] & 0x10)) size += 10;  // footer
  return size <= n ? size : 0;
}

// Walks the frames of one tag. A ready-made StreamTitle wins over the separate artist and title
// frames, which are otherwise joined into the same form.
std::string Id3Title(const uint8_t* data, std::size_t n) {
  const std::size_t size = Id3TagSize(data, n);
  if (size == 0) return {};
  const uint8_t version = data[3];
  std::size_t pos = 10;
  // The end of the frames, without the footer that Id3TagSize counts in.
  std::size_t end = 10 + SyncSafe(data + 6);
  if (data[5] & 0x40) {  // extended header
    if (end < pos + 4) return {};
    // Version 2.4 counts the four size bytes in the extended header's size and version 2.3
    // doesn't, hence the + 4.
    const std::size_t ext = version >= 4 ? SyncSafe(data + pos) : Be32(data + pos) + 4;
    if (ext > end - pos) return {};
    pos += ext;
  }
  std::string title, artist, streamTitle;
  // Version 2.2 frames have a three-letter id and a three-byte size; later ones have four, four
  // and two bytes of flags.
  const std::size_t headerSize = version == 2 ? 6 : 10;
  while (pos + headerSize <= end) {
    const uint8_t* f = data + pos;
    if (f[0] == 0) break;  // padding
    std::size_t frameSize;
    std::string id;
    if (version == 2) {
      id.assign(reinterpret_cast<const char*>(f), 3);
      frameSize = (std::size_t{f[3]} << 16) | (std::size_t{f[4]} << 8) | f[5];
    } else {
      id.assign(reinterpret_cast<const char*>(f), 4);
      // The same four bytes mean different sizes: 00 00 01 7F is 255 in version 2.4 (sync-safe)
      // but 383 in 2.3.
      frameSize = version >= 4 ? SyncSafe(f + 4) : Be32(f + 4);
    }
    pos += headerSize;
    // A frame that claims more than the tag holds ends the walk, but what was found before it
    // still counts.
    if (frameSize > end - pos) break;
    const uint8_t* body = data + pos;
    pos += frameSize;
    // The text branches below read body[0] as the encoding and subtract one from the size, so an
    // empty frame must not reach them.
    if (frameSize == 0) continue;
    std::size_t used = 0;
    if (id == "TIT2" || id == "TT2") {
      title = Id3String(body[0], body + 1, frameSize - 1, &used);
    } else if (id == "TPE1" || id == "TP1") {
      artist = Id3String(body[0], body + 1, frameSize - 1, &used);
    } else if (id == "TXXX" || id == "TXX") {
      const std::string desc = Id3String(body[0], body + 1, frameSize - 1, &used);
      // The value starts right after the description's terminator. `used` is read for these
      // arguments before the call writes it again.
      const std::string value = Id3String(body[0], body + 1 + used, frameSize - 1 - used, &used);
      std::string found = StreamTitleIn(value);
      if (found.empty() && (desc == "StreamTitle" || desc == "streamtitle")) found = "StreamTitle='" + value + "';";
      // A plain "title" entry only fills a gap: it doesn't replace a title already found, while a
      // later TIT2 does replace it.
      if (found.empty() && (desc == "title" || desc == "TITLE") && !value.empty() && title.empty()) title = value;
      if (!found.empty()) streamTitle = found;
    } else if (id == "PRIV") {
      // The frame opens with an owner string, so the key is searched for through all its bytes
      // rather than expected at the start.
      const std::string found =
          StreamTitleIn(std::string_view(reinterpret_cast<const char*>(body), frameSize));
      if (!found.empty()) streamTitle = found;
    }
  }
  if (!streamTitle.empty()) return streamTitle;
  std::string text = artist;
  // Artist "A" and title "B" give "A - B"; with one of them missing, the other stands alone
  // without the dash.
  if (!title.empty()) text += (text.empty() ? "" : " - ") + title;
  return text.empty() ? std::string() : "StreamTitle='" + text + "';";
}

// ------------------------------------------------------------ segments

void SegmentUnpacker::Restart() {
  // -1 means the PID isn't known yet, so TS audio is skipped until new PAT and PMT tables arrive.
  // Emptying initSeen_ makes the next MP4 init section be parsed even if it equals the last one.
  pmtPid_ = audioPid_ = metaPid_ = -1;
  pesHead_.clear();
  inAudioPes_ = false;
  metaPes_.clear();
  initSeen_.clear();
}

// Adds to `es` and `titles` without clearing them. On false, *error says why, and titles read
// before the failure stay in the list.
bool SegmentUnpacker::Unpack(const std::string& segment, const std::string* init, std::string* es,
                             std::vector<std::string>* titles, std::string* error) {
  const auto* p = reinterpret_cast<const uint8_t*>(segment.data());
  const std::size_t n = segment.size();
  if (n == 0) {
    *error = "an empty segment";
    return false;
  }
  // TS packets are 188 bytes long and start with 0x47. The second sync byte is asked for only when
  // two whole packets are there.
  if (p[0] == 0x47 && (n < 376 || p[188] == 0x47)) return UnpackTs(segment, es, titles, error);
  // A given init section settles the matter. Without one, the box type in bytes 4 to 7 shows that
  // this is MP4, which can't be unpacked without the sample setup in the init.
  if (init || (n >= 8 && (std::memcmp(p + 4, "styp", 4) == 0 || std::memcmp(p + 4, "moof", 4) == 0 ||
                          std::memcmp(p + 4, "ftyp", 4) == 0))) {
    if (!init) {
      *error = "a fragmented MP4 segment without its #EXT-X-MAP";
      return false;
    }
    return UnpackMp4(segment, *init, es, error);
  }
  // Packed audio: ID3 tags (the timestamp, maybe a title), then the frames.
  std::size_t pos = 0;
  while (std::size_t tag = Id3TagSize(p + pos, n - pos)) {
    std::string title = Id3Title(p + pos, tag);
    if (!title.empty()) titles->push_back(std::move(title));
    pos += tag;
  }
  // Tags may also stand in front of a transport stream, so the sync byte is looked for once more
  // behind them.
  if (pos < n && p[pos] == 0x47) return UnpackTs(segment.substr(pos), es, titles, error);
  // Eleven set bits are the frame sync that ADTS AAC (such as FF F1) and MPEG audio (such as FF
  // FB) share. The frames are passed on as they are.
  if (pos + 2 <= n && p[pos] == 0xFF && (p[pos + 1] & 0xE0) == 0xE0) {
    es->append(segment, pos, std::string::npos);
    return true;
  }
  if (pos + 3 <= n && p[pos] == 0x56 && (p[pos + 1] & 0xE0) == 0xE0) {  // LOAS
    es->append(segment, pos, std::string::npos);
    return true;
  }
  *error = pos == n ? "a segment with no audio" : "a segment of no known kind";
  return false;
}

// --------------------------------------------------------- MPEG-TS

bool SegmentUnpacker::UnpackTs(const std::string& segment, std::string* es, std::vector<std::string>* titles,
                               std::string* error) {
  const auto* p = reinterpret_cast<const uint8_t*>(segment.data());
  const std::size_t n = segment.size();
  // `es` may already hold earlier audio, so only its growth shows whether this segment had some.
  const std::size_t before = es->size();
  for (std::size_t at = 0; at + 188 <= n; at += 188) {
    const uint8_t* pkt = p + at;
    if (pkt[0] != 0x47) {
      // Lost sync: look for the next packet start.
      std::size_t next = at + 1;
      // 0x47 can also occur inside a payload, so a candidate counts only if another sync byte
      // follows 188 bytes later, or if no whole packet follows to check.
      while (next + 188 <= n && !(p[next] == 0x47 && (next + 188 == n || next + 376 > n || p[next + 188] == 0x47)))
        ++next;
      // The loop adds 188 again, which lands on `next`. For `next` below 188 the unsigned
      // subtraction wraps and the addition wraps it back.
      at = next - 188;
      continue;
    }
    const bool start = (pkt[1] & 0x40) != 0;
    const uint16_t pid = static_cast<uint16_t>(((pkt[1] & 0x1F) << 8) | pkt[2]);
    const uint8_t afc = (pkt[3] >> 4) & 3;
    std::size_t off = 4;
    if (afc == 2 || afc == 0) continue;  // no payload
    // The adaptation field comes first: its length byte plus that many bytes.
    if (afc == 3) off += 1 + pkt[4];
    // The field fills the packet; going on would make 188 - off wrap around.
    if (off >= 188) continue;
    TsPayload(pid, start, pkt + off, 188 - off, es, titles);
  }
  // A metadata PES is otherwise flushed when the next one starts, so the last one of the segment
  // would wait for a later segment.
  FlushMetadata(titles);
  if (audioPid_ < 0) {
    *error = "an MPEG-TS segment without an audio stream this player decodes";
    return false;
  }
  if (es->size() == before) {
    *error = "an MPEG-TS segment without audio";
    return false;
  }
  return true;
}

// Reads the titles out of the gathered metadata PES and empties the buffer, whatever was in it, so
// a second call adds nothing.
void SegmentUnpacker::FlushMetadata(std::vector<std::string>* titles) {
  // A PES: 00 00 01, stream id, length, and for stream id 0xBD (private)
  // or 0xFC (metadata) the optional header; the payload is an ID3 tag.
  const auto* p = reinterpret_cast<const uint8_t*>(metaPes_.data());
  const std::size_t n = metaPes_.size();
  if (n >= 9 && p[0] == 0 && p[1] == 0 && p[2] == 1) {
    // Nine fixed bytes, the last of which is the length of the optional fields after them.
    const std::size_t head = 9 + p[8];
    if (head < n) {
      for (std::size_t pos = head; pos < n;) {
        const std::size_t tag = Id3TagSize(p + pos, n - pos);
        if (tag == 0) break;
        std::string title = Id3Title(p + pos, tag);
        if (!title.empty()) titles->push_back(std::move(title));
        pos += tag;
      }
    }
  }
  metaPes_.clear();
}

// Routes one packet's payload by its PID. The PAT gives pmtPid_, the PMT gives audioPid_ and
// metaPid_, and only then are audio and metadata recognised; what comes before its table is
// dropped.
void SegmentUnpacker::TsPayload(uint16_t pid, bool start, const uint8_t* p, std::size_t n, std::string* es,
                                std::vector<std::string>* titles) {
  if (pid == 0 || (pmtPid_ >= 0 && pid == pmtPid_)) {
    if (!start || n < 1) return;  // sections that span packets are not worth it here
    // The first byte of a packet that starts a section says how many bytes to skip before that
    // section.
    const std::size_t pointer = p[0];
    if (1 + pointer + 8 > n) return;
    const uint8_t* s = p + 1 + pointer;
    const std::size_t left = n - 1 - pointer;
    // Counts the bytes after this field, CRC included. A PAT with one program has 13: 16 bytes in
    // all, `end` at 12, and its single entry at 8 to 11.
    const std::size_t length = ((s[1] & 0x0F) << 8) | s[2];
    if (length < 9 || 3 + length > left) return;
    const std::size_t end = 3 + length - 4;  // without the CRC
    if (pid == 0 && s[0] == 0x00) {
      for (std::size_t i = 8; i + 4 <= end; i += 4) {
        const uint16_t program = static_cast<uint16_t>((s[i] << 8) | s[i + 1]);
        // The first real program is taken; others in the same stream are ignored.
        if (program == 0) continue;  // the network PID
        pmtPid_ = ((s[i + 2] & 0x1F) << 8) | s[i + 3];
        break;
      }
    } else if (pid == pmtPid_ && s[0] == 0x02) {
      if (12 > end) return;
      const std::size_t infoLength = ((s[10] & 0x0F) << 8) | s[11];
      int audio = -1, meta = -1;
      // Each entry is five bytes plus its own descriptors. The first audio stream and the first
      // metadata stream win.
      for (std::size_t i = 12 + infoLength; i + 5 <= end;) {
        const uint8_t type = s[i];
        const int es_pid = ((s[i + 1] & 0x1F) << 8) | s[i + 2];
        const std::size_t esInfo = ((s[i + 3] & 0x0F) << 8) | s[i + 4];
        // ADTS AAC, MPEG-1/2 audio, LATM; ID3 timed metadata.
        if (audio < 0 && (type == 0x0F || type == 0x03 || type == 0x04 || type == 0x11)) audio = es_pid;
        if (meta < 0 && type == 0x15) meta = es_pid;
        i += 5 + esInfo;
      }
      // The PMT is repeated often. Resetting only on a change keeps a PES that is under way, and a
      // table without audio leaves the old PID in place.
      if (audio >= 0 && audio != audioPid_) {
        audioPid_ = audio;
        inAudioPes_ = false;
        pesHead_.clear();
      }
      // Unlike the audio PID, this one is taken even when it is -1, so metadata stops once the
      // table no longer lists it.
      metaPid_ = meta;
    }
    return;
  }
  if (audioPid_ >= 0 && pid == audioPid_) {
    if (start) {
      // A new PES drops any unfinished header. Bytes gather in pesHead_ until the header is
      // complete; from then on, payload goes straight to `es`.
      pesHead_.assign(reinterpret_cast<const char*>(p), n);
      inAudioPes_ = false;
    } else if (!inAudioPes_) {
      if (pesHead_.empty()) return;  // joined in the middle of a PES
      pesHead_.append(reinterpret_cast<const char*>(p), n);
    } else {
      es->append(reinterpret_cast<const char*>(p), n);
      return;
    }
    // The header of a new PES, maybe over more than one packet.
    const auto* h = reinterpret_cast<const uint8_t*>(pesHead_.data());
    if (pesHead_.size() < 9) return;
    // No PES start code: with pesHead_ empty, the packets up to the next start are skipped.
    if (h[0] != 0 || h[1] != 0 || h[2] != 1) {
      pesHead_.clear();
      return;
    }
    // With h[8] at 5, as for a lone timestamp, the audio begins at byte 14. Until that many bytes
    // are in, the function waits for another packet.
    const std::size_t head = 9 + h[8];
    if (pesHead_.size() < head) return;
    es->append(pesHead_, head, std::string::npos);
    pesHead_.clear();
    inAudioPes_ = true;
    return;
  }
  if (metaPid_ >= 0 && pid == metaPid_) {
    // The start of a new PES is the sign that the previous one is complete.
    if (start) FlushMetadata(titles);
    if (start || !metaPes_.empty()) {
      if (metaPes_.size() + n > 256 * 1024) return;  // no title is that long
      metaPes_.append(reinterpret_cast<const char*>(p), n);
    }
  }
}

// ------------------------------------------------------ fragmented MP4

namespace {

// A view into the walked buffer, which must outlive it. `type` is NUL-terminated so that it can go
// into an error text. `start` counts from the start of that one walk, so it is a segment offset
// only for top-level boxes.
struct Box {
  const uint8_t* body;
  std::size_t size;  // of the body
  char type[5];
  std::size_t start;  // offset of the box itself in what was walked
};

// Calls f(box) for each box in [p, p + n); stops at a malformed one.
template <class F>
void ForEachBox(const uint8_t* p, std::size_t n, F&& f) {
  // A callback that returns false ends this level only; an enclosing walk goes by what its own
  // callback returns.
  std::size_t pos = 0;
  while (pos + 8 <= n) {
    std::size_t size = Be32(p + pos);
    std::size_t header = 8;
    // Size 1 means that a 64-bit size follows the type, and size 0 that the box runs to the end of
    // the data.
    if (size == 1) {
      if (pos + 16 > n) return;
      size = (std::size_t{Be32(p + pos + 8)} << 32) | Be32(p + pos + 12);
      header = 16;
    } else if (size == 0) {
      size = n - pos;
    }
    // A size below its header could keep `pos` from moving on, and one past the end would let
    // callbacks read outside the buffer.
    if (size < header || size > n - pos) return;
    Box b;
    b.body = p + pos + header;
    b.size = size - header;
    std::memcpy(b.type, p + pos + 4, 4);
    b.type[4] = 0;
    b.start = pos;
    if (!f(b)) return;
    pos += size;
  }
}

bool Is(const Box& b, const char* type) { return std::memcmp(b.type, type, 4) == 0; }

// A descriptor's length in esds: up to four bytes of seven bits.
bool DescriptorLength(const uint8_t* p, std::size_t n, std::size_t* pos, std::size_t* length) {
  *length = 0;
  // The top bit says that another byte follows, so 80 80 80 22 is simply 34.
  for (int i = 0; i < 4; ++i) {
    if (*pos >= n) return false;
    const uint8_t b = p[(*pos)++];
    *length = (*length << 7) | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return true;
}

}  // namespace

// Finds the first audio track that can be decoded and what its samples need. Results are gathered
// in locals and stored only on success, so a failed init leaves the previous setup untouched.
bool SegmentUnpacker::ReadInit(const std::string& init, std::string* error) {
  const auto* p = reinterpret_cast<const uint8_t*>(init.data());
  bool found = false;
  bool isAac = false;
  int aot = 2, freq = 4, channels = 2;
  uint32_t track = 0, defaultSize = 0;
  // The default reason; the branches below replace it when they can name a more exact one.
  std::string why = "no audio track in the #EXT-X-MAP section";
  ForEachBox(p, init.size(), [&](const Box& moov) {
    if (!Is(moov, "moov")) return true;
    ForEachBox(moov.body, moov.size, [&](const Box& b) {
      if (Is(b, "mvex")) {
        // trex holds the sample size used when a fragment gives none. Once a track is chosen, only
        // the entry with its id counts.
        ForEachBox(b.body, b.size, [&](const Box& trex) {
          if (Is(trex, "trex") && trex.size >= 24 && (track == 0 || Be32(trex.body + 4) == track))
            defaultSize = Be32(trex.body + 16);
          return true;
        });
      }
      if (!Is(b, "trak") || found) return true;
      uint32_t id = 0;
      bool audio = false;
      // trak > tkhd, mdia > hdlr, minf > stbl > stsd > mp4a > esds
      ForEachBox(b.body, b.size, [&](const Box& t) {
        if (Is(t, "tkhd") && t.size >= 16) id = Be32(t.body + (t.body[0] == 1 ? 20 : 12));
        if (!Is(t, "mdia")) return true;
        ForEachBox(t.body, t.size, [&](const Box& m) {
          // `audio` has to be set before minf is reached, so this relies on hdlr coming first
          // within mdia.
          if (Is(m, "hdlr") && m.size >= 12) audio = std::memcmp(m.body + 8, "soun", 4) == 0;
          if (!Is(m, "minf") || !audio) return true;
          ForEachBox(m.body, m.size, [&](const Box& stbl) {
            if (!Is(stbl, "stbl")) return true;
            ForEachBox(stbl.body, stbl.size, [&](const Box& stsd) {
              if (!Is(stsd, "stsd") || stsd.size < 8) return true;
              // The eight bytes skipped are the version and flags and the entry count; the sample
              // entries follow as ordinary boxes.
              ForEachBox(stsd.body + 8, stsd.size - 8, [&](const Box& entry) {
                if (Is(entry, ".mp3")) {
                  found = true;
                  isAac = false;
                  return false;
                }
                if (!Is(entry, "mp4a")) {
                  why = std::string("a ") + entry.type + " audio track, which this player does not decode in MP4";
                  return false;
                }
                if (entry.size < 28) return false;
                const uint16_t version = static_cast<uint16_t>((entry.body[8] << 8) | entry.body[9]);
                // The audio sample entry has 28 fixed bytes; the QuickTime versions 1 and 2 put 16
                // or 36 more before the child boxes.
                const std::size_t skip = 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
                if (entry.size < skip) return false;
                ForEachBox(entry.body + skip, entry.size - skip, [&](const Box& esds) {
                  if (!Is(esds, "esds") || esds.size < 4) return true;
                  const uint8_t* d = esds.body;
                  const std::size_t n = esds.size;
                  std::size_t pos = 4, len = 0;
                  if (pos >= n || d[pos++] != 0x03 || !DescriptorLength(d, n, &pos, &len)) return false;
                  if (pos + 3 > n) return false;
                  // The flags announce optional fields to step over: two bytes for 0x80, a counted
                  // string for 0x40 and two bytes for 0x20.
                  const uint8_t flags = d[pos + 2];
                  pos += 3;
                  if (flags & 0x80) pos += 2;
                  if ((flags & 0x40) && pos < n) pos += 1 + d[pos];
                  if (flags & 0x20) pos += 2;
                  if (pos >= n || d[pos++] != 0x04 || !DescriptorLength(d, n, &pos, &len) || pos + 13 > n)
                    return false;
                  const uint8_t object = d[pos];
                  pos += 13;
                  // MPEG-1/2 audio under an mp4a entry: its frames carry their own headers, so no
                  // AAC setup is needed.
                  if (object == 0x6B || object == 0x69) {
                    found = true;
                    isAac = false;
                    return false;
                  }
                  if (object != 0x40 && object != 0x66 && object != 0x67 && object != 0x68) {
                    why = "an MP4 audio track of object type " + std::to_string(object);
                    return false;
                  }
                  if (pos >= n || d[pos++] != 0x05 || !DescriptorLength(d, n, &pos, &len) || len < 2 ||
                      pos + len > n)
                    return false;
                  // AudioSpecificConfig: object type, rate index, channels;
                  // HE-AAC's explicit form names the core after them.
                  const uint8_t* a = d + pos;
                  // The config's first bytes are lined up at the top of 32 bits and taken from
                  // there. 12 10 reads as 00010, 0100, 0010: object type 2 (AAC LC), rate index 4
                  // (44.1 kHz), two channels.
                  uint32_t bits = (uint32_t{a[0]} << 24) | (uint32_t{a[1]} << 16) |
                                  (len > 2 ? uint32_t{a[2]} << 8 : 0) | (len > 3 ? a[3] : 0);
                  int at = 0;
                  auto take = [&](int count) {
                    const int v = static_cast<int>((bits << at) >> (32 - count));
                    at += count;
                    return v;
                  };
                  aot = take(5);
                  freq = take(4);
                  if (freq == 15) {
                    why = "an AAC track with an explicit sample rate";
                    return false;
                  }
                  channels = take(4);
                  // Types 5 and 29 mark HE-AAC. The core's own type comes after the extension
                  // rate, and it is the core that the ADTS headers describe.
                  if (aot == 5 || aot == 29) {
                    take(4);  // the SBR rate
                    aot = at + 5 <= 32 ? take(5) : 2;
                  }
                  // ADTS has two bits for the type less one, so only 1 to 4 fit; others are
                  // written as LC.
                  if (aot < 1 || aot > 4) aot = 2;
                  found = true;
                  isAac = true;
                  return false;
                });
                return false;
              });
              return false;
            });
            return false;
          });
          return true;
        });
        return true;
      });
      // Set after the whole trak has been walked, so the id is known wherever tkhd stood in it.
      if (found) track = id;
      return true;
    });
    return false;
  });
  if (!found) {
    *error = why;
    return false;
  }
  mp4Aac_ = isAac;
  aot_ = aot;
  freqIndex_ = freq;
  channels_ = channels;
  trackId_ = track;
  defaultSampleSize_ = defaultSize;
  // Remembered last, as the mark that the members above belong to this init section.
  initSeen_ = init;
  return true;
}

bool SegmentUnpacker::UnpackMp4(const std::string& segment, const std::string& init, std::string* es,
                                std::string* error) {
  // The contents are compared, so segments sharing an init section cost one parse.
  if (init != initSeen_ && !ReadInit(init, error)) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(segment.data());
  const std::size_t n = segment.size();
  const std::size_t before = es->size();
  // Each moof names its samples' sizes; the bytes follow in its mdat.
  std::vector<uint32_t> sizes;
  // These three pass from a moof to the mdat behind it: the moof fills them, the mdat uses them
  // up.
  std::size_t dataAt = 0;
  bool haveOffset = false;
  ForEachBox(p, n, [&](const Box& box) {
    if (Is(box, "moof")) {
      sizes.clear();
      haveOffset = false;
      const std::size_t moofStart = box.start;
      ForEachBox(box.body, box.size, [&](const Box& traf) {
        if (!Is(traf, "traf")) return true;
        // The default sample size from the init holds unless this fragment's tfhd gives another.
        uint32_t track = 0, defaultSize = defaultSampleSize_;
        bool ours = true;
        ForEachBox(traf.body, traf.size, [&](const Box& b) {
          if (Is(b, "tfhd") && b.size >= 8) {
            const uint32_t flags = Be32(b.body) & 0xFFFFFF;
            track = Be32(b.body + 4);
            ours = trackId_ == 0 || track == trackId_;
            // The optional fields stand in a fixed order, so those that are present must be
            // stepped over to reach the default size.
            std::size_t pos = 8;
            if (flags & 0x01) pos += 8;
            if (flags & 0x02) pos += 4;
            if (flags & 0x08) pos += 4;
            if ((flags & 0x10) && pos + 4 <= b.size) defaultSize = Be32(b.body + pos);
          } else if (Is(b, "trun") && b.size >= 8 && ours) {
            const uint32_t flags = Be32(b.body) & 0xFFFFFF;
            const uint32_t count = Be32(b.body + 4);
            std::size_t pos = 8;
            if (flags & 0x01) {
              if (pos + 4 > b.size) return false;
              const auto offset = static_cast<int32_t>(Be32(b.body + pos));
              pos += 4;
              if (offset >= 0) {
                // The offset counts from the start of the moof: with the moof at 100 and an offset
                // of 208, the samples begin at byte 308 of the segment.
                dataAt = moofStart + static_cast<uint32_t>(offset);
                haveOffset = true;
              }
            }
            if (flags & 0x04) pos += 4;
            // Each set flag adds four bytes to a sample's record: duration, size, flags and
            // composition offset, in that order. With 0x300 a record is eight bytes and the size
            // is at its fifth.
            const std::size_t per = ((flags & 0x100) ? 4u : 0u) + ((flags & 0x200) ? 4u : 0u) + ((flags & 0x400) ? 4u : 0u) +
                                    ((flags & 0x800) ? 4u : 0u);
            // Dividing instead of multiplying keeps a huge `count` from overflowing the check.
            if (pos > b.size || (per > 0 && count > (b.size - pos) / per)) return false;
            // When records are empty, the box's size doesn't bound `count`, so the cap keeps the
            // list from growing without limit.
            for (uint32_t i = 0; i < count && sizes.size() < 100000; ++i) {
              uint32_t size = defaultSize;
              std::size_t at = pos;
              if (flags & 0x100) at += 4;
              if ((flags & 0x200) && at + 4 <= b.size) size = Be32(b.body + at);
              sizes.push_back(size);
              pos += per;
            }
          }
          return true;
        });
        return true;
      });
    } else if (Is(box, "mdat")) {
      std::size_t at = haveOffset ? dataAt : static_cast<std::size_t>(box.body - p);
      for (uint32_t size : sizes) {
        // A sample that would reach past the segment ends the run; the ones already copied stay.
        if (size == 0 || at > n || size > n - at) break;
        if (mp4Aac_) {
          // The ADTS length field has 13 bits and includes the seven header bytes, so a sample can
          // have at most 8184 bytes.
          const std::size_t frame = std::size_t{size} + 7;
          if (frame >= (1u << 13)) break;
          // MP4 stores AAC frames bare, so each gets an ADTS header in front. For type 2, rate
          // index 4, two channels and 200 bytes, `frame` is 207 and the header is FF F1 50 80 19
          // FF FC.
          const uint8_t header[7] = {
              0xFF, 0xF1, static_cast<uint8_t>(((aot_ - 1) << 6) | (freqIndex_ << 2) | ((channels_ >> 2) & 1)),
              static_cast<uint8_t>((static_cast<std::size_t>(channels_ & 3) << 6) | (frame >> 11)), static_cast<uint8_t>((frame >> 3) & 0xFF),
              static_cast<uint8_t>(((frame & 7) << 5) | 0x1F), 0xFC};
          es->append(reinterpret_cast<const char*>(header), sizeof header);
        }
        es->append(reinterpret_cast<const char*>(p + at), size);
        at += size;
      }
      // The sizes are spent, so another mdat without a moof of its own adds nothing.
      sizes.clear();
      haveOffset = false;
    }
    return true;
  });
  if (es->size() == before) {
    *error = "a fragmented MP4 segment without audio samples";
    return false;
  }
  return true;
}

}  // namespace engine
