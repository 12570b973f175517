#pragma once
// The video calls the identification screens make: open a video as an instance under an owner
// key, find it again by that key, take its current picture, close it. The composition root
// installs the video layer's own port; until one is, no video opens, so an identification
// video counts as failed and the boot moves on to the next screen.

#include "media/video/video_instance.h"

#include <cstdint>

struct bdTexture;

class BootVideoPort {
public:
    virtual ~BootVideoPort() = default;

    // The instance, or null when it did not open.
    virtual bdVideoInstance* Open(const void* /*owner*/, const char* /*path*/, bdVideoCallback /*callback*/,
                                  uintptr_t /*user*/)
    {
        return nullptr;
    }
    // The first instance the owner opened; null when none.
    virtual bdVideoInstance* Find(const void* /*owner*/) { return nullptr; }
    // The current picture; null before the first frame.
    virtual bdTexture* Texture(bdVideoInstance* /*instance*/) { return nullptr; }
    virtual int Close(bdVideoInstance* /*instance*/) { return 0; }
};

BootVideoPort& GetBootVideoPort();
// Installs a port (null restores the fallback); returns the previous one.
BootVideoPort* SetBootVideoPort(BootVideoPort* port);
