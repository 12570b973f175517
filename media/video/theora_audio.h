#pragma once
// The videos' sound output (the Theora player's, and the stream play module's for its sound
// track): one process-wide XAudio2 engine and mastering voice, counted by the players that
// hold them, and a 16-bit PCM source voice per player. The
// operations sit behind a table so that tests can put a scripted output with injected
// playback in place of the device.

#include <cstdint>

// Called on the output's own thread each time a submitted block has finished playing.
using TheoraBlockDone = void (*)(void* context);

// Submit flag: no block follows this one.
constexpr uint32_t kTheoraSubmitEndOfStream = 0x40;
// Rates a source voice takes.
constexpr int kTheoraMinRate = 1000;
constexpr int kTheoraMaxRate = 200000;

struct TheoraAudioOps {
    // Takes one reference of the engine and mastering voice (made by the first): 1, or 0 when
    // they cannot be made. Each successful acquire is paired with one release.
    int (*acquireDevice)();
    void (*releaseDevice)();
    // A stopped 16-bit PCM voice, or null when the device refuses the format.
    void* (*createVoice)(int channels, int rate, float maxFrequencyRatio, TheoraBlockDone done, void* context);
    void (*destroyVoice)(void* voice);
    int (*start)(void* voice);
    int (*stop)(void* voice);
    int (*submit)(void* voice, const void* data, uint32_t bytes, uint32_t flags);
    uint64_t (*samplesPlayed)(void* voice);
    void (*setVolume)(void* voice, float volume);
};

// The operations in use (the XAudio2 ones unless a test installed others).
const TheoraAudioOps* bdTheoraAudio();
// Installs other operations (null: XAudio2 again); answers the previous ones. Only while no
// player holds a voice.
const TheoraAudioOps* bdTheoraSetAudio(const TheoraAudioOps* ops);
// References held on the XAudio2 engine (0 when it does not exist).
int bdTheoraAudioDeviceReferences();
