// The audio engine: connects to HTTP/HTTPS (ICY) stream URLs and HTTP Live
// Streaming stations, buffers, decodes and plays them, and gives header
// lines, metadata and FFT data.
//
// This header is the engine's whole public contract. It has no Qt and no
// third-party types. All functions are safe to call from any thread.
//
// Handles are numbers from a table, never pointers. A call with 0, an
// unknown or a freed handle fails quietly: it returns 0 (or the documented
// "none" value) and sets the calling thread's error code to
// ENGINE_ERROR_HANDLE. Freeing a handle twice is harmless. No call ever
// touches the memory of a freed stream, whatever thread freed it.
//
// Threads the engine runs: per stream one network thread (libcurl) and one
// decoder thread (FFmpeg); one SDL audio thread for the device, and one
// that closes it. Each sleeps until it has work: the decoder until the
// device has played half its ring or data arrives, the network thread in
// curl until data, a stop or its next deadline.
//
// Callbacks, each with its thread, what it may call and whether it may block:
//
//   EngineDownloadProc (BASS_StreamCreateURL's proc)
//     thread:    with ENGINE_STREAM_STATUS, the header block and whatever
//                came before it (data, or the end mark of a download that
//                ended that early) on the thread calling
//                BASS_StreamCreateURL, before it returns; other data on the
//                stream's network thread; the end mark on the network
//                thread, or on the thread of BASS_StreamFree or BASS_Free
//                when the stream is freed first. Calls never overlap.
//     engine:    must not call the engine at all (the stream may have no
//                handle yet, and the thread it runs on may be one that
//                BASS_StreamFree joins).
//     blocking:  must not block: the download waits for it, and so does
//                BASS_StreamFree of the stream.
//
//   EngineSyncProc (ENGINE_SYNC_META)
//     thread:    the stream's network thread for in-band (ICY) titles and
//                HLS titles, its decoder thread for Ogg and FLAC comments;
//                never after
//                BASS_StreamFree of the channel has returned.
//     engine:    may call BASS_ChannelGetTags and the other queries, on its
//                channel too; must not call BASS_StreamFree of its own
//                channel or BASS_Free (both wait for the thread it runs on).
//     blocking:  only briefly: while it runs, the stream's download (or its
//                decoding) waits, and so does BASS_StreamFree of the stream.
//                To hand a title to a thread that may itself be freeing the
//                stream, copy it and return; do not wait for that thread.
#pragma once

#include <cstdint>

extern "C" {

// ---------------------------------------------------------------- version
// High 16 bits: interface version 0x0204. Low 16 bits: our build number.
inline constexpr uint32_t ENGINE_VERSION = 0x02040001u;
uint32_t BASS_GetVersion();

// ---------------------------------------------------------------- errors
// BASS_ErrorGetCode() gives the code of the last call made on the calling
// thread (ENGINE_OK after a call that succeeded).
enum : int {
  ENGINE_OK = 0,
  ENGINE_ERROR_INIT = 1,        // BASS_Init has not run (or BASS_Free has)
  ENGINE_ERROR_ALREADY = 2,     // BASS_Init called twice
  ENGINE_ERROR_DEVICE = 3,      // the output device cannot be opened
  ENGINE_ERROR_HANDLE = 4,      // 0, unknown or freed handle
  ENGINE_ERROR_PARAM = 5,       // an argument is out of range (bad option, bad URL)
  ENGINE_ERROR_MEMORY = 6,
  ENGINE_ERROR_CONNECT = 10,    // host not resolved, connection refused or unreachable
  ENGINE_ERROR_TIMEOUT = 11,    // no answer in time (connect or first bytes)
  ENGINE_ERROR_HTTP_STATUS = 12,  // the final response's status is not 200
  ENGINE_ERROR_NOT_AUDIO = 13,  // the response is not audio (an HTML page, text ...)
  ENGINE_ERROR_FORMAT = 14,     // audio that no decoder recognises
  ENGINE_ERROR_PROTOCOL = 15,   // not http/https, a redirect elsewhere, too many redirects, malformed response
  ENGINE_ERROR_PLAYLIST = 16,   // a playlist without a usable entry, too large or nested too deep
  ENGINE_ERROR_HLS = 17,        // #EXT-X- tags, but neither a media nor a multivariant playlist
  ENGINE_ERROR_CANCELLED = 18,  // the open was cancelled (BASS_CancelOpens or BASS_Free)
  ENGINE_ERROR_UNKNOWN = -1,
};
int BASS_ErrorGetCode();
// Our addition: why the calling thread's last BASS_StreamCreateURL failed,
// beside its code: curl's or FFmpeg's text, or the server's answer (for
// example "Failed to connect to 127.0.0.1 port 8000 after 0 ms: Couldn't
// connect to server", "the server answered "HTTP/1.1 404 Not Found"").
// Empty after an open that succeeded. Valid until the thread's next open.
// Every failed open, except a cancelled one, also writes one line with its
// URL (without user name or password), code and this text to stderr.
const char* BASS_ErrorGetText();

// ---------------------------------------------------------------- device
// device: -1 = the default output device (the only value accepted).
// freq: output rate in Hz (44100). flags: 0. window, clsid: ignored.
// Checks that SDL audio comes up. The device itself (freq, stereo, a
// buffer of about 50 ms) is open only while a played stream's output
// runs: it opens when the first one starts and closes (on a thread of its
// own, without making the caller wait) when the last one is freed, so a
// player that is stopped keeps no client at the sound server.
// Every stream is resampled to freq, stereo; a mono stream plays at full
// level on both channels.
// The SDL driver is SDL's own choice, or SDL_AUDIODRIVER (tests use
// "dummy" and "disk"). Returns non-zero on success; 0 with
// ENGINE_ERROR_ALREADY, ENGINE_ERROR_PARAM or ENGINE_ERROR_DEVICE.
int BASS_Init(int device, uint32_t freq, uint32_t flags, void* window, const void* clsid);

// Aborts every pending open (they return 0 with ENGINE_ERROR_CANCELLED),
// frees every stream, joins every engine thread, and closes the device.
// Never hangs on the network. BASS_Init may be called again afterwards.
int BASS_Free();

// ---------------------------------------------------------------- options
enum : uint32_t {
  // Global stream volume, 0 (silent) .. 10000 (full); scales every stream
  // linearly in amplitude (5000 halves it). Default 10000.
  ENGINE_CONFIG_STREAM_VOLUME = 5,
  // Open time-out in ms: one deadline for the whole of BASS_StreamCreateURL
  // (connecting, the response headers, every entry of a playlist chain,
  // and the format's recognition); an open not done by then fails with
  // ENGINE_ERROR_TIMEOUT. Read at each open. Default 10000; 100 .. 600000.
  ENGINE_CONFIG_NET_TIMEOUT = 11,
  // Buffer length in ms of audio at the stream's bit rate (icy-br, else
  // 128 kbit/s; for HLS the variant's BANDWIDTH, else the first segment's
  // audio over its duration); the byte capacity is that, clamped to
  // 16 KiB .. 4 MiB.
  // Read at each open. Default 5000; 100 .. 600000.
  ENGINE_CONFIG_NET_BUFFER = 12,
  // Pre-buffer, percent of the buffer capacity that must be downloaded
  // before BASS_ChannelPlay lets the output start. 0 = start at once.
  // Default 75; 0 .. 100.
  ENGINE_CONFIG_NET_PREBUF = 15,
  // Proxy (BASS_SetConfigPtr): "host:port", "user:pass@host:port", or a
  // URL such as "http://host:port". Empty text or null = the system's
  // proxy settings (on Linux the http_proxy/https_proxy/no_proxy
  // environment variables). Read at each open.
  ENGINE_CONFIG_NET_PROXY = 17,
  // 1 = URLs that answer with a .pls or .m3u playlist are resolved to the
  // first playable http/https entry. 0 = a playlist fails the open with
  // ENGINE_ERROR_NOT_AUDIO. An HLS playlist plays either way. Default 0.
  ENGINE_CONFIG_NET_PLAYLIST = 21,
  // Stall time-out in ms: a stream whose network delivers no byte in this
  // time (the socket may stay open) ends: the network side closes and,
  // once the buffer has run dry, BASS_ChannelIsActive gives 0.
  // Default 15000; 100 .. 600000.
  ENGINE_CONFIG_NET_STALL = 0x10001,
  // CA bundle (BASS_SetConfigPtr): the path of a PEM file with the
  // certificates trusted to sign HTTPS servers, used instead of the
  // system's CA store. Empty text or null = the system's CA store. The
  // server's certificate and host name are always verified; a server that
  // fails the check fails the open with ENGINE_ERROR_CONNECT, and so does
  // a file that cannot be read. Read at each open.
  ENGINE_CONFIG_NET_CAFILE = 0x10002,
  // HLS variant choice, in bit/s: a multivariant playlist plays its variant
  // with the highest BANDWIDTH at or below this (the lowest one when none
  // is that low). 0 = no limit: the highest. Variants without video are
  // preferred; when every variant has video, the chosen one's audio
  // rendition (#EXT-X-MEDIA TYPE=AUDIO of its AUDIO group, DEFAULT=YES
  // first) is played alone, or the variant itself when the rendition has
  // no URI of its own. Read at each open. Default 0; any value.
  ENGINE_CONFIG_HLS_BANDWIDTH = 0x10003,
};
// Returns non-zero when the option and value are accepted.
int BASS_SetConfig(uint32_t option, uint32_t value);
uint32_t BASS_GetConfig(uint32_t option);  // 0xFFFFFFFF for an unknown option
int BASS_SetConfigPtr(uint32_t option, const void* value);

// ---------------------------------------------------------------- streams
// Open flags.
enum : uint32_t {
  // The download callback first receives the response header block (the
  // header lines, each 0-terminated, ended by an empty one), then the data.
  ENGINE_STREAM_STATUS = 0x800000,
};

// Download callback (threads and rules at the top): each block of stream
// data as received (metadata blocks already removed), and once buffer =
// null, length 0 at the end of the download.
using EngineDownloadProc = void (*)(const void* buffer, uint32_t length, void* user);

// Opens a stream URL (http:// or https://). offset must be 0. Blocks
// until the final response (after at most 8 redirects, http/https only)
// has been received and accepted as audio, and the decoder has recognised
// the format from the first bytes; or until it fails, is cancelled, or
// the open's one deadline (ENGINE_CONFIG_NET_TIMEOUT, for all of it)
// passes. Returns the stream handle, or 0 with one of the ENGINE_ERROR_
// codes above (and the reason in BASS_ErrorGetText). The stream downloads
// into its buffer from then on but does not play until BASS_ChannelPlay;
// until then the decoder takes nothing more than the open needed, so the
// buffer fill only rises while the caller waits for it.
//
// HLS: a body that starts "#EXTM3U" and has #EXT-X-TARGETDURATION (a media
// playlist) or #EXT-X-STREAM-INF (a multivariant playlist, its variant
// chosen as ENGINE_CONFIG_HLS_BANDWIDTH says) is played as HLS, whatever
// its URL or Content-Type, also behind redirects and .pls/.m3u entries; at
// most 1 MiB, else ENGINE_ERROR_PROTOCOL. A live playlist starts three
// target durations before its end and is reloaded at the target duration
// (half of it after a reload that brought nothing new); #EXT-X-ENDLIST ends
// the stream like a server that closes. Segments: AAC (ADTS) or MP3, bare
// or in MPEG-TS, or AAC in fragmented MP4 (#EXT-X-MAP); AES-128 encrypted
// too (the IV from the tag, else the sequence number). A segment that fails
// is tried once more, then skipped (the stream goes on with the next; the
// state reads STALLED only if the buffer runs dry meanwhile); a playlist
// unchanged for three target durations ends the stream (the stall time-out,
// a line on stderr), as does one that changes without new segments for as
// long (a protocol error); a live playlist that gets no segment in three
// target durations fails the open with ENGINE_ERROR_PROTOCOL. Every request
// of it sits on the open's deadline while opening, and on the stream's
// stop (BASS_StreamFree, BASS_Free) afterwards. The download callback
// receives the audio as the decoder reads it (segments unpacked and
// decrypted).
//
// Accepted status lines: "HTTP/1.0 200", "HTTP/1.1 200" and "ICY 200 OK".
// A response counts as not audio when its Content-Type is text/html,
// text/plain or another text/ type that is no playlist.
uint32_t BASS_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags,
                              EngineDownloadProc proc, void* user);

// Our addition for cancelling an open from another thread.
// BASS_SetThreadOpenTag(tag): later opens made by the calling thread carry
// `tag` (0 = no tag, the default).
// BASS_CancelOpens(tag), tag != 0: every open carrying `tag`, pending now or
// started later by a thread tagged so, returns 0 at once with
// ENGINE_ERROR_CANCELLED (a stream it had half made is freed). Tags are
// never reused by the caller (use a generation counter).
void BASS_SetThreadOpenTag(uint32_t tag);
void BASS_CancelOpens(uint32_t tag);

// Frees the stream: stops its output, aborts its network transfer and
// joins its threads. Returns non-zero when the handle was live; 0 (and
// ENGINE_ERROR_HANDLE) for 0 or a handle freed already, which is harmless.
int BASS_StreamFree(uint32_t handle);

// File positions, in bytes of audio data (metadata removed).
enum : uint32_t {
  ENGINE_FILEPOS_CURRENT = 0,   // bytes the decoder has taken from the buffer
  ENGINE_FILEPOS_DOWNLOAD = 1,  // bytes received from the network
  ENGINE_FILEPOS_END = 2,       // length: for a live stream, the buffer capacity;
                                // once the download has ended, the bytes still
                                // buffered (the fill reads 100 %), or 0xFFFFFFFF
                                // when none are left
};
// So (download - current) * 100 / length is the buffer fill in percent. Once
// BASS_ChannelPlay has been called, a headroom of 2 s more at the stream's bit
// rate (within the buffer's byte limits) is taken off the network when the
// server sends it, so the fill may then read over 100 %: a burst waits in the
// buffer, not in the socket, where it would hold back the titles behind it.
// Returns 0xFFFFFFFF (as a 64-bit number, low 32 bits all set) for a freed
// or unknown handle or an unknown mode.
uint64_t BASS_StreamGetFilePosition(uint32_t handle, uint32_t mode);

// ---------------------------------------------------------------- tags
enum : uint32_t {
  // The response header lines of the final response after redirects, each
  // 0-terminated, the list ended by an empty text; the status line is not
  // included. ENGINE_TAG_ICY is given only when the server answered
  // "ICY 200 OK", ENGINE_TAG_HTTP only when it answered with an HTTP/1.x
  // status line; the other kind gives null. For an HLS station: the first
  // playlist's lines, then "icy-br:<kbit/s>" from the chosen variant's
  // BANDWIDTH (not for an audio rendition of a video variant),
  // "icy-name:<title>" from #EXT-X-SESSION-DATA com.apple.hls.title (or
  // another *.title), and for a multivariant playlist "x-hls-variant:
  // BANDWIDTH=<n>[ CODECS=<c>][ AUDIO=<group>/<name>] <media playlist URL>".
  ENGINE_TAG_ICY = 3,
  ENGINE_TAG_HTTP = 4,
  // The latest in-band metadata text, 0-terminated, exactly as sent up to
  // its first NUL (for example "StreamTitle='A - B';StreamUrl='';");
  // null until the first non-empty metadata block. For HLS, from the
  // segments' ID3 tags as "StreamTitle='TPE1 - TIT2';" (in UTF-8 whatever
  // the tag's encoding), or the StreamTitle text a TXXX or PRIV frame
  // carries, or else the segment's #EXTINF title.
  ENGINE_TAG_META = 5,
};
// The result is a copy owned by the calling thread: it stays valid until
// the same thread's next BASS_ChannelGetTags call, even when another
// thread frees the stream meanwhile. Null for a bad handle
// (ENGINE_ERROR_HANDLE) or a kind the stream has no tag of
// (ENGINE_ERROR_UNKNOWN). For Ogg streams (Vorbis, Opus, FLAC in Ogg) and
// FLAC, which carry no in-band ICY metadata, ENGINE_TAG_META is made from
// the stream's own comments as "StreamTitle='ARTIST - TITLE';" (or
// "StreamTitle='TITLE';"), from the open on.
const char* BASS_ChannelGetTags(uint32_t handle, uint32_t kind);

// ---------------------------------------------------------------- syncs
enum : uint32_t {
  // The metadata text changed (a metadata block different from the last
  // one, or a new title in a chained Ogg stream); data = 0. Threads and
  // rules of the callback at the top.
  ENGINE_SYNC_META = 4,
};
using EngineSyncProc = void (*)(uint32_t sync, uint32_t channel, uint32_t data, void* user);
// param: 0. Returns a non-zero sync handle, or 0. A callback is never
// called after BASS_StreamFree of its channel has returned.
uint32_t BASS_ChannelSetSync(uint32_t handle, uint32_t type, uint64_t param,
                             EngineSyncProc proc, void* user);

// ---------------------------------------------------------------- output
// Starts the output once the pre-buffer is reached and a quarter second
// is decoded (with a server's initial burst, a few milliseconds), so the
// device's first buffer is sound. With a pre-buffer of 0 the stream counts
// as playing at once. restart: ignored for live streams. Returns non-zero
// for a live handle.
int BASS_ChannelPlay(uint32_t handle, int restart);

enum : uint32_t {
  ENGINE_ACTIVE_STOPPED = 0,  // not started, ended (network gone and buffer dry), freed
  ENGINE_ACTIVE_PLAYING = 1,
  ENGINE_ACTIVE_STALLED = 2,  // started, but the buffer ran empty (or the pre-buffer is
                              // not reached yet); output is silent
};
uint32_t BASS_ChannelIsActive(uint32_t handle);

enum : uint32_t {
  // 512 floats: magnitudes of a Hann-windowed 1024-sample real FFT of the
  // mono mix of the samples most recently played, lowest bin first; a
  // full-scale sine reads about 1.0 at its bin. The samples are the last
  // 1024 of this stream handed to the device (what is heard now, not what
  // is decoded ahead), taken before the global volume: turning the volume
  // down or to 0 does not change the spectrum. A stream not played yet
  // gives zeros, a stalled one the silence padded in. Returns 2048
  // (bytes written), or 0xFFFFFFFF for a bad handle (ENGINE_ERROR_HANDLE)
  // or another length value (ENGINE_ERROR_PARAM). Only the first 2048
  // bytes of the buffer are written.
  ENGINE_DATA_FFT1024 = 0x80000002,
};
uint32_t BASS_ChannelGetData(uint32_t handle, void* buffer, uint32_t length);

}  // extern "C"
