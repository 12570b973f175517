#pragma once
// A stand-in for the sound layer, installed as the engine's media port while it exists: it
// hands out stream entries and sound handles that log what the engine asks of them, keeps the
// listener where the test puts it and checks, from a second thread, that the audio lock is
// held while the listener is read.

#include "engine/core/media_port.h"
#include "engine/core/sound_handle.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

class RecordingSoundLayer;

// A handle that logs its calls into the layer ("Play", "Stop", "SetPosition(1,2,3)", ...).
class RecordedSoundHandle : public SoundHandle {
public:
    RecordedSoundHandle(RecordingSoundLayer* layer, uint32_t soundHash) : SoundHandle(soundHash), layer_(layer) {}
    ~RecordedSoundHandle() override;
    void Play() override;
    void Stop() override;
    void SetPosition(const Vector3& point) override;
    void AttachToTransform(Transform* followed) override;
    // The layer went first: the handle logs nothing from now on.
    void Forget() { layer_ = nullptr; }

private:
    void Log(const std::string& text);
    RecordingSoundLayer* layer_;
};

class RecordingSoundLayer : public MediaPort {
public:
    RecordingSoundLayer();
    ~RecordingSoundLayer() override;
    RecordingSoundLayer(const RecordingSoundLayer&) = delete;
    RecordingSoundLayer& operator=(const RecordingSoundLayer&) = delete;

    AudioStreamEntry* AddPositionalStream(const Vector3* position, uint32_t streamHash, uint32_t groupHash,
                                          int32_t param, float distanceA, float distanceB) override;
    void ReleaseStreamEntry(AudioStreamEntry* entry) override;
    SoundHandle* CreateSoundHandle(CQRefCounted* context, uint32_t soundHash, Transform* transform, int32_t volume,
                                   const AllocParams& params) override;
    Vector3 ListenerPosition() override;
    // Logged as "PlaySample <sound> <volume> <options hex>" and "PlaySample3D <sound> <volume>
    // <x,y,z of the followed transform> <near> <far> <options hex>".
    void PlaySample(CQRefCounted* context, uint32_t sound, int32_t volume, uint32_t options) override;
    void PlaySample3D(CQRefCounted* context, uint32_t sound, int32_t volume, Transform* follow, float nearDistance,
                      float farDistance, uint32_t options) override;
    // "Reverb <preset> <level> <second> <third>".
    void EnableGlobalReverb(const ReverbSettings& settings) override;
    // Groups are counted as the managers count them: audio groups by HashName of the name,
    // video groups by HashNameExact; a pop of a group not pushed changes nothing.
    void PushStreamGroup(const char* name, int32_t fade, int32_t level, int32_t option) override;
    void PopStreamGroup(uint32_t nameHash, int32_t fade) override;
    void PushVideoStreamGroup(const char* name, int32_t fade, int32_t level) override;
    void PopVideoStreamGroup(uint32_t exactNameHash, int32_t fade) override;
    void PauseVideoByName(const char* name) override;
    void ResumeVideoByName(const char* name) override;
    // Videos open by name hash ("OpenVideo <hash hex> <file> <options hex>", "CloseVideo <hash hex>").
    int32_t OpenVideo(uint32_t nameHash, const char* file, uint32_t options) override;
    void* FindVideo(uint32_t nameHash) override;
    void CloseVideo(void* video) override;

    std::map<uint32_t, int> streamGroups;
    std::map<uint32_t, int> videoGroups;
    std::map<std::string, int> videoPauses;
    std::map<uint32_t, std::unique_ptr<uint32_t>> openVideos;

    // Calls in order; handles log as "handle:Play" and so on, the layer as "AddPositionalStream".
    std::vector<std::string> calls;
    int CountCalls(const std::string& text) const;

    // Stream requests refused before one is given.
    int refuseStreams = 0;
    // Entries given out and not yet released (owned here until released).
    std::vector<std::unique_ptr<AudioStreamEntry>> entries;
    int releasedEntries = 0;
    // Flag bits a new entry starts with.
    uint32_t entryStartFlags = 0;

    // Handles made and still alive; the category each was allocated under.
    std::vector<RecordedSoundHandle*> handles;
    std::vector<std::string> handleCategories;

    Vector3 listener = {0.0f, 0.0f, 0.0f, 1.0f};
    // Reads of the listener, and how many found the audio lock held by the reader.
    int listenerReads = 0;
    int listenerReadsLocked = 0;

private:
    MediaPort* previous_;
};

} // namespace test_support
