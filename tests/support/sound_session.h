#pragma once
// The real sound device for one test: start-up flags set for its lifetime, the device opened
// and the voice table made, and all of it closed and restored afterwards.

#include <cstdint>

struct IDirectSoundBuffer;

namespace test_support {

// The platform's default start-up flags and the flag that asks for the extension.
constexpr uint32_t kDefaultSoundInitFlags = 0x808;
constexpr uint32_t kExtensionSoundInitFlags = 0x808 | 0x1000;

// Sets the platform start-up flags and restores the previous ones.
class InitFlagsScope {
public:
    explicit InitFlagsScope(uint32_t flags);
    ~InitFlagsScope();
    InitFlagsScope(const InitFlagsScope&) = delete;
    InitFlagsScope& operator=(const InitFlagsScope&) = delete;

private:
    uint32_t previous_;
};

class SoundSession {
public:
    explicit SoundSession(uint32_t initFlags = kDefaultSoundInitFlags);
    ~SoundSession();
    SoundSession(const SoundSession&) = delete;
    SoundSession& operator=(const SoundSession&) = delete;

private:
    InitFlagsScope flags_;
};

// A secondary buffer of `frames` frames of 16-bit mono silence at `rate` with level, pan and
// frequency controls, on the open device; null when the device is not ready.
IDirectSoundBuffer* MakeControlBuffer(int rate, int frames);

// The frequency the device buffer of a voice plays at, read back from the device; 0 without one.
uint32_t VoiceBufferFrequency(int voice);

} // namespace test_support
