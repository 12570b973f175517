#pragma once
// A stand-in for the media layer, installed as the engine's media port while it exists: it logs
// the reverb and video calls the engine makes, keeps the listener where the test puts it and
// checks, from a second thread, that the audio lock is held while the listener is read.

#include "engine/core/media_hooks.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

class RecordingSoundLayer : public MediaPort {
public:
    RecordingSoundLayer();
    ~RecordingSoundLayer() override;
    RecordingSoundLayer(const RecordingSoundLayer&) = delete;
    RecordingSoundLayer& operator=(const RecordingSoundLayer&) = delete;

    Vector3 ListenerPosition() override;
    // "Reverb <preset> <level> <second> <third>".
    void EnableGlobalReverb(const ReverbSettings& settings) override;
    // Video groups are counted as the video manager counts them, by HashNameExact; a pop of a
    // group not pushed changes nothing.
    void PushVideoStreamGroup(const char* name, int32_t fade, int32_t level) override;
    void PopVideoStreamGroup(uint32_t exactNameHash, int32_t fade) override;
    void PauseVideoByName(const char* name) override;
    void ResumeVideoByName(const char* name) override;
    // Videos open by name hash ("OpenVideo <hash hex> <file> <options hex>", "CloseVideo <hash hex>").
    int32_t OpenVideo(uint32_t nameHash, const char* file, uint32_t options) override;
    void* FindVideo(uint32_t nameHash) override;
    void CloseVideo(void* video) override;

    std::map<uint32_t, int> videoGroups;
    std::map<std::string, int> videoPauses;
    std::map<uint32_t, std::unique_ptr<uint32_t>> openVideos;

    // Calls in order.
    std::vector<std::string> calls;
    int CountCalls(const std::string& text) const;

    Vector3 listener = {0.0f, 0.0f, 0.0f, 1.0f};
    // Reads of the listener, and how many found the audio lock held by the reader.
    int listenerReads = 0;
    int listenerReadsLocked = 0;

private:
    MediaPort* previous_;
};

} // namespace test_support
