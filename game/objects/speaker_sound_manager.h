#pragma once
// The announcer: it hears "OnSpeakerSound" {sender node, announcer sound id} and plays that
// entry of its announcer sound list at the screen centre through one handle of its own, handed
// to the master sound manager to finish with no fades and the designer's delay at both ends.
// Entry 0 is the list's "no sound"; an id past the list plays nothing.
//
// Its designer record (WendralSpeakerSoundManager) gives the delay (`m_Delay`, seconds) and the
// list: the record's AssetAttribute values in designer order, {first word, sample name hash}
// each, the first of them entry 0.

#include "game/world/game_behaviours.h"
#include "game/world/game_events.h"

#include <cstdint>

class CQSoundContext;

constexpr char kWendralSpeakerSoundManagerClass[] = "WendralSpeakerSoundManager";
constexpr int32_t kSpeakerSoundNone = 0;  // VCS_NULL
// Room for the announcer's list (the trick announcements reach id 73).
constexpr int32_t kSpeakerSoundCapacity = 128;

class CWendralSpeakerSoundManager : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CWendralSpeakerSoundManager";
    explicit CWendralSpeakerSoundManager(CQWorldNode* node) : CWendralBehaviour(node) {}
    // Drops the subscription and lets its handle go.
    ~CWendralSpeakerSoundManager() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 1 reads the designer record; stage 2 subscribes.
    int Notify(CQMode_World* world, int stage) override;

    // Plays entry `id`; false when it plays nothing (entry 0, past the list, an empty entry, no
    // sound context or master).
    bool PlayEntry(int32_t id);
    // The tag of the handles it makes, by which it finds and lets go of its own.
    uintptr_t HandleTag() const { return reinterpret_cast<uintptr_t>(this); }

    float delay = 0.0f;
    int32_t soundCount = 0;
    uint32_t samples[kSpeakerSoundCapacity] = {};
    GameEventSubscription speakerSound;

private:
    CQSoundContext* Context() const;
    static void OnSpeakerSound(const char* eventName, const char* parameter, const void* data, void* context);
};
