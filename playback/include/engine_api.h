// The audio-engine calls that playback and the main window make, as a table
// of function pointers. RealEngine() points at the engine library; tests put
// fakes in its place (a wrong version, a failed initialisation, scripted
// streams) without touching the code that calls through it.
#pragma once

#include <cstdint>

#include "audio_engine.h"

struct EngineApi {
  uint32_t (*GetVersion)();
  int (*Init)(int device, uint32_t freq, uint32_t flags, void* window, const void* clsid);
  int (*Free)();
  int (*SetConfig)(uint32_t option, uint32_t value);
  int (*SetConfigPtr)(uint32_t option, const void* value);
  int (*ErrorGetCode)();
  uint32_t (*StreamCreateURL)(const char* url, uint32_t offset, uint32_t flags, EngineDownloadProc proc,
                              void* user);
  void (*SetThreadOpenTag)(uint32_t tag);
  void (*CancelOpens)(uint32_t tag);
  int (*StreamFree)(uint32_t handle);
  uint64_t (*StreamGetFilePosition)(uint32_t handle, uint32_t mode);
  const char* (*ChannelGetTags)(uint32_t handle, uint32_t kind);
  uint32_t (*ChannelSetSync)(uint32_t handle, uint32_t type, uint64_t param, EngineSyncProc proc, void* user);
  int (*ChannelPlay)(uint32_t handle, int restart);
  uint32_t (*ChannelIsActive)(uint32_t handle);
  uint32_t (*ChannelGetData)(uint32_t handle, void* buffer, uint32_t length);
};

// The engine library itself. Defined in its own object file, so a program
// that never asks for it does not need the engine library to link.
const EngineApi& RealEngine();
