/*
 * Gathers the audio library's functions into one table, built on first use and shared by reference
 * afterwards.
 */
#include "engine_api.h"

const EngineApi& RealEngine() {
  // Filled by position, so the order must match EngineApi's members.
  static const EngineApi engine{
      BASS_GetVersion,      BASS_Init,         BASS_Free,
      BASS_SetConfig,       BASS_SetConfigPtr, BASS_ErrorGetCode,
      BASS_StreamCreateURL, BASS_SetThreadOpenTag, BASS_CancelOpens,
      BASS_StreamFree,      BASS_StreamGetFilePosition, BASS_ChannelGetTags,
      BASS_ChannelSetSync,  BASS_ChannelPlay,  BASS_ChannelIsActive,
      BASS_ChannelGetData,
  };
  return engine;
}
