#pragma once
// The music manager: pauses the background music groups "bgm" and "bgmplaylist1" on
// "OnBGMPause" {_, 1} (the pauses nest) and resumes them fully on {_, 0} and when the menus
// close. A group the audio-stream manager does not know is skipped.

#include "game/world/game_behaviours.h"
#include "game/world/game_events.h"

#include <cstdint>

class CMessageDispatcher;
class CQAudioStreamManager;

constexpr char kMusicGroupName[] = "bgm";
constexpr char kMusicPlaylistGroupName[] = "bgmplaylist1";

class CWendralMusicManager : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CWendralMusicManager";
    explicit CWendralMusicManager(CQWorldNode* node) : CWendralBehaviour(node) {}
    // Leaves the menu systems' source, deletes the dispatcher and drops the subscription.
    ~CWendralMusicManager() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 2: the close-menus handler and the "OnBGMPause" subscription.
    int Notify(CQMode_World* world, int stage) override;

    // One more pause level on both groups, or both resumed fully.
    void Pause(bool pause);

    CMessageDispatcher* dispatcher = nullptr;
    GameEventSubscription bgmPause;
};

// Resumes a group as many times as it is paused; false when the manager does not know it.
bool ResumeStreamGroupFully(CQAudioStreamManager* manager, uint32_t groupHash);
