#pragma once
// The engine's manager of named video stream groups, the video counterpart of the audio-stream
// manager: designers and the front end push and pop groups by name, pause and resume a group's
// video by name (counted), and stop a group. Group names are case-sensitive: a group is found
// by the exact hash of the name it was pushed with.
//
// Nothing in the game queues a video into a group, so the manager keeps the group records and
// their counts only; a video of its own would be opened and paused through the video layer.

#include <cstdint>

constexpr int kVideoGroupNameSize = 32;
constexpr int32_t kVideoGroupVolume = 127;

struct CQVideoStreamGroup {
    // Up to 31 characters; longer names are cut here but keep the hash of the whole name.
    char name[kVideoGroupNameSize] = {};
    uint32_t nameHash = 0;
    int32_t pushCount = 0;
    // Queued entries of the current generation.
    int32_t pending = 0;
    // 0..127.
    int32_t volume = kVideoGroupVolume;
    int32_t pauseCount = 0;
    CQVideoStreamGroup* next = nullptr;
    CQVideoStreamGroup* prev = nullptr;
};

class CQVideoManager {
public:
    CQVideoManager();
    // Pops every group at once.
    ~CQVideoManager();
    CQVideoManager(const CQVideoManager&) = delete;
    CQVideoManager& operator=(const CQVideoManager&) = delete;

    // A name pushed again raises its push count; a new name makes a group at the tail of the
    // list. Null for a null name or when there is no memory for the group.
    CQVideoStreamGroup* PushVideoStreamGroup(const char* name, float fadeTime, int ignored);
    // Lowers the push count and clears the pause count; at 0 the group goes. 0 for an unknown
    // group.
    int PopVideoStreamGroup(uint32_t exactNameHash, float fadeTime);
    // Pops every group by its hash, in list order, until each has gone.
    void PopAll(float fadeTime);
    // Stops the group's videos and clears its pause count; 0 for an unknown group.
    int StopGroup(uint32_t exactNameHash, float fadeTime);
    // 1 when this call made the first pause of a group of that name, else 0.
    int PauseByName(const char* name);
    // The group of that name loses one pause; 0 for an unknown group or one not paused.
    int ResumeByName(const char* name);

    CQVideoStreamGroup* FindGroup(uint32_t exactNameHash) const;
    const CQVideoStreamGroup* FirstGroup() const;
    // The group after `group` in list order, null after the last.
    const CQVideoStreamGroup* NextGroup(const CQVideoStreamGroup* group) const;
    int GroupCount() const;

private:
    void FreeGroup(CQVideoStreamGroup* group);

    // Sentinel of the circular group list.
    CQVideoStreamGroup groups_;
};

// The engine's manager, made with the media managers at start-up; null before and after.
extern CQVideoManager* g_videoManager;
