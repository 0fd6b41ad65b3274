/*
 * Gives each codec its HTTP content type, Opus and Flac sharing the Ogg one, and a bitrate, 0 for
 * Flac, which has no constant rate.
 */
#include "icecast_server.h"

namespace icecastfixture {

const char* ContentType(Codec codec) {
  switch (codec) {
    case Codec::Mp3: return "audio/mpeg";
    case Codec::Aac: return "audio/aac";
    case Codec::Vorbis: return "application/ogg";
    case Codec::Opus: return "audio/ogg";
    case Codec::Flac: return "audio/ogg";
  }
  return "application/octet-stream";
}

int BitrateKbps(Codec codec) { return codec == Codec::Flac ? 0 : 128; }

}  // namespace icecastfixture
