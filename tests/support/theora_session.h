#pragma once
// Theora player tests: a scripted sound output in place of XAudio2 whose playback the test
// moves on (injected ticks), a heap whose blocks are counted by category, instance records
// driven step by step, the pictures read back from a texture, and Ogg pages changed and sealed
// again with a fresh checksum.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/video/theora_audio.h"
#include "media/video/video_instance.h"
#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"
#include "support/ogv_probe.h"

struct bdTexture;

namespace test_support {

struct ScriptedVoice {
    int channels = 0;
    int rate = 0;
    TheoraBlockDone done = nullptr;
    void* context = nullptr;
    bool started = false;
    int starts = 0;
    int stops = 0;
    float volume = -1.0f;
    std::vector<std::vector<uint8_t>> blocks;  // every submitted block, in order
    std::vector<uint32_t> flags;
    size_t finished = 0;                       // blocks played to their end
    uint64_t samples = 0;                      // sample frames played
};

// Installed while it lives (one at a time). Nothing plays unless the test says so, or, with
// `autoPlay`, every submitted block counts as played at once.
class ScriptedSound {
public:
    ScriptedSound();
    ~ScriptedSound();
    ScriptedSound(const ScriptedSound&) = delete;
    ScriptedSound& operator=(const ScriptedSound&) = delete;

    bool failDevice = false;
    int refuseRateBelow = 0;  // voices at a lower rate are refused
    bool autoPlay = false;

    int deviceReferences = 0;
    int voicesMade = 0;
    int voicesAlive = 0;
    // The last voice made (it stays readable after it was destroyed); null before the first.
    ScriptedVoice* Voice();

    // Plays `frames` sample frames of the voice: blocks whose end they reach finish, and each
    // finish is reported as the device's thread would. Answers the blocks finished.
    int Play(uint64_t frames);
    // Plays every block submitted so far to its end.
    int PlayAll();
};

// A heap for one test whose blocks the players' allocation parameters name.
class CountedHeap {
public:
    CountedHeap();
    AllocParams* Params() { return &params_; }
    // Blocks in use under the category (all categories for null).
    int Blocks(const char* category = nullptr) const;
    // Blocks in use marked for a delayed release.
    int DelayedBlocks() const;

private:
    ScopedHeap heap_;
    AllocParams params_{};
};

// An instance record as the layer's open leaves it for the Theora player.
bdVideoInstance TheoraInstance(const std::string& name, uint32_t flags, bdVideoCallback callback = nullptr,
                               uintptr_t user = 0, AllocParams* params = nullptr);
// Runs update steps until `done` holds or `steps` have run (waiting 1 ms between steps, for
// the background loader); answers whether it held.
bool StepUntil(bdVideoInstance* instance, const std::function<bool()>& done, int steps = 4000);

// Picture textures of Theora players now registered.
int TheoraTextureCount();

// The texture's pixels (A8R8G8B8), row by row; empty when it cannot be locked.
std::vector<uint32_t> ReadTexture(bdTexture* texture, int* width, int* height);

// The pages of a file held as text.
std::vector<OggPageSpan> OggPagesOf(const std::string& bytes);
// Writes the page's checksum again after its bytes were changed.
void SealOggPage(std::string* bytes, const OggPageSpan& page);
// The page's header size (27 bytes and its segment table).
size_t OggPageHeaderSize(const std::string& bytes, const OggPageSpan& page);

// (ReadFileBytes of temp_folder.h reads one back.)
bool WriteWholeFile(const std::string& path, const std::string& bytes);

} // namespace test_support
