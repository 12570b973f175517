#pragma once
// The blocking full-screen play of any other video through the Windows Media playback
// library's 12 entry points (bound to our own container player, linked into the program).

#include "media/video/video_instance.h"

#include <cstdint>

struct bdLinkedModule;
struct bdSubtitlePlayer;

// 0 played to the end, 4 stopped by the callback, 5 declined at event 0, 6 the library is
// missing or incomplete, would not initialise or would not play the file.
int bdVideoPlayStream(const char* name, uint32_t flags, bdVideoCallback callback, uintptr_t user, int volume,
                      int soundTrack, bdSubtitlePlayer* subtitles);

// The module the next play binds: null for the linked stream play module (a test gives an
// incomplete or recording one).
void bdVideoPlayStreamSetLibrarySource(const bdLinkedModule* module);
