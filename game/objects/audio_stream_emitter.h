#pragma once
// The game's audio stream emitter: the engine's stream emitter with a play mode and a stream
// id. Mode 0 is the engine emitter unchanged; 1 wants to play from the game start to the level's
// end and obeys the audio-stream events; 2 and 5 obey the events; 3 never plays; 4 plays only
// when asked (a playlist's entries). Starting one stream by its id stops every other emitter
// that obeys the events.

#include "engine/behaviours/audio_emitters.h"
#include "game/world/game_behaviours.h"
#include "game/world/game_events.h"

#include <cstdint>

constexpr uint32_t kStreamIdKey = 0x1132a5d0;
constexpr uint32_t kPlayModeKey = 0xf5cee3b1;

enum AudioStreamPlayMode : int32_t {
    kStreamModeEngine = 0,
    kStreamModeGame = 1,
    kStreamModeEvents = 2,
    kStreamModeNever = 3,
    kStreamModeOnRequest = 4,
    kStreamModeEventsToo = 5,
};

struct WendralAudioStreamEmitterData {
    int32_t streamId = 0;
    int32_t playMode = kStreamModeEngine;
};

class CWendralAudioStreamEmitter : public WendralBehaviourMixin<CQBehaviourAudioStreamEmitter> {
public:
    static constexpr char kClassName[] = "CWendralAudioStreamEmitter";
    explicit CWendralAudioStreamEmitter(CQWorldNode* node) : WendralBehaviourMixin(node) {}
    ~CWendralAudioStreamEmitter() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 1 reads the designer attributes; stage 2 subscribes by play mode.
    int Notify(CQMode_World* world, int stage) override;
    void OnEnable(bool enable) override;
    void OnSectorUpdate() override;

    void RequestPlay() { wantPlay = 1; }
    // Clears the wish; an entry that is playing is given back.
    void StopStream();
    // Subscribes the events of the play mode.
    void Subscribe();

    WendralAudioStreamEmitterData attributes;
    uint32_t wantPlay = 0;
    GameEventSubscription subscriptions[6];

private:
    bool NodeEnabled() const;
};

// Plays the audio stream emitters of its child nodes one after another, in sibling order;
// past the last one it stops.
class CWendralMusicPlaylist : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CWendralMusicPlaylist";
    explicit CWendralMusicPlaylist(CQWorldNode* node) : CWendralBehaviour(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 9: the first child is the current entry.
    int Notify(CQMode_World* world, int stage) override;
    void OnSectorUpdate() override;

    // The audio stream emitter of an entry node (its first behaviour), or null.
    static CWendralAudioStreamEmitter* EntryEmitter(CQWorldNode* entry);

    CQWorldNode* current = nullptr;
    CQWorldNode* previous = nullptr;
    CQWorldNode* firstEntry = nullptr;
    uint32_t started = 1;
};
