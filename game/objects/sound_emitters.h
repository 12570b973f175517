#pragma once
// The game's sound emitters and the one in-game master sound manager through which everything
// plays them. An emitter lists up to sixteen sounds: a plain one plays one-shot samples, a
// managed one owns a handle for each (or for the first) and can be stopped, faded, limited in
// time and kept playing. The master places sounds on the 1920 x 1080 screen (game_sounds.h),
// picks distances and pitch and talks to the world's sound context; while it lives it is named
// by the three slots below. The sound context controller pauses the world's sounds while the
// debug menu page is open.

#include "engine/behaviours/sound_emitter.h"
#include "game/objects/game_sounds.h"
#include "game/world/game_behaviours.h"
#include "game/world/game_events.h"

#include <cstdint>

class CMessageDispatcher;
class CQSoundContext;
class Delegate;
class SoundHandle;

// The designer classes (their names' hashes).
constexpr char kWendralSoundEmitterClass[] = "WendralSoundEmitter";
constexpr char kWendralPlayerSoundEmitterClass[] = "WendralPlayerSoundEmitter";
constexpr int kSoundEmitterSoundCount = 16;
constexpr uint32_t kSoundEmitterIdKey = 0xc3c79542;
constexpr uint32_t kSoundEmitterPlayOnShowKey = 0xc7d753e5;
constexpr uint32_t kSoundEmitterStopOnHideKey = 0x3326f80e;
constexpr uint32_t kSoundEmitterPlayOnEnableKey = 0xc1bfc7ac;
constexpr uint32_t kSoundEmitterStopOnDisableKey = 0x5534e663;
constexpr uint32_t kSoundEmitterManagedKey = 0xe6f3a42c;
constexpr uint32_t kSoundEmitterNoRestartKey = 0x34f27648;
constexpr uint32_t kSoundEmitterRandomSoundKey = 0x619c65ff;
extern const uint32_t kSoundEmitterSoundKeys[kSoundEmitterSoundCount];
constexpr uint32_t kPlayerSoundIdKey = 0xba669fda;
// The debug menu page, while open, holds the world's sounds.
constexpr int32_t kSoundPausePageId = 19;
// The key (the handles' tag) under which the master's handles and the managed emitters' are
// made: faWendralStopSound with it stops them all.
constexpr int32_t kGameSoundKey = -1;

// What the emitter's designer record gives (read by key; absent fields read as 0).
struct WendralSoundEmitterData {
    int32_t emitterId = 0;
    uint8_t playOnShow = 0;
    uint8_t stopOnHide = 0;
    uint8_t playOnEnable = 0;
    uint8_t stopOnDisable = 0;
    uint8_t managed = 0;
    uint8_t noRestart = 0;
    uint8_t randomSound = 0;
    // {first word, sample name hash}; the list ends at the first entry with both 0.
    uint32_t sounds[kSoundEmitterSoundCount][2] = {};
};

class CWendralSoundEmitter : public WendralBehaviourMixin<CQBehaviourSoundEmitter> {
public:
    static constexpr char kClassName[] = "CWendralSoundEmitter";
    explicit CWendralSoundEmitter(CQWorldNode* node);
    // Releases the handles, leaves the game hub and drops the subscription.
    ~CWendralSoundEmitter() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 1 reads the designer record; stage 2 sets the emitter up.
    int Notify(CQMode_World* world, int stage) override;
    void OnShow(bool show) override;
    void OnEnable(bool enable) override;
    // The timed limit and keeping the sound going.
    void OnSectorUpdate() override;

    // The leading entries that are not all zero.
    int SoundCount() const;
    CQSoundContext* Context() const;
    CQMode_World* World() const;
    Vector3 NodePosition() const;

    WendralSoundEmitterData data;
    SoundHandle* current = nullptr;
    SoundHandle* handles[kSoundEmitterSoundCount] = {};
    uint16_t handleCount = 0;
    bool ready = false;
    CMessageDispatcher* dispatcher = nullptr;
    float playLimitMs = 0.0f;
    // The limit as the ticks that reach it, worked out once a play; none reach an endless one.
    uint64_t playLimitTicks = 0;
    bool playLimitReachable = false;
    bool timed = false;
    bool keepPlaying = false;
    GameEventSubscription stopById;

private:
    void SetUp(CQMode_World* world);
    void ReleaseHandles();
    static void OnLeaveLevel(const Delegate* message, void* context);
    static void OnStopSoundsById(const char* eventName, const char* parameter, const void* data, void* context);
};

class CWendralPlayerSoundEmitter : public CWendralSoundEmitter {
public:
    static constexpr char kClassName[] = "CWendralPlayerSoundEmitter";
    explicit CWendralPlayerSoundEmitter(CQWorldNode* node) : CWendralSoundEmitter(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;

    int32_t playerSoundIdValue = 0;
    // Null until set up.
    const int32_t* playerSoundId = nullptr;
};

class CWendralMasterSoundManagerInGame : public CWendralBehaviour, public InGameSoundManager {
public:
    static constexpr char kClassName[] = "CWendralMasterSoundManagerInGame";
    explicit CWendralMasterSoundManagerInGame(CQWorldNode* node) : CWendralBehaviour(node) {}
    // Leaves the slots that still name it.
    ~CWendralMasterSoundManagerInGame() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 2 names it in the three slots; a later master replaces an earlier one.
    int Notify(CQMode_World* world, int stage) override;

    void Play(CQBehaviour* emitter, const Vector3& position) override;
    void PlayCentred(CQBehaviour* emitter);
    void PlaySampleCentred(uint32_t sampleHash, int32_t voice);
    void PlaySampleAt(uint32_t sampleHash, int32_t voice, const Vector3& position);
    void PlayAt(CQBehaviour* emitter, const Vector3& position, float duration) override;
    void StopEmitter(CQBehaviour* emitter, int32_t immediate) override;
    void SetVoicePitch(CQBehaviour* emitter, float value);
    SoundHandle* CreateAndPlay(uint32_t sampleHash, int32_t voice, const Vector3& position, float fadeIn,
                               float fadeOut, float delayMin, float delayMax, int32_t loopCount);
    SoundHandle* CreateAndPlayNamed(const char* sampleName, int32_t voice, float fadeIn, float fadeOut, float delayMin,
                                    float delayMax, int32_t loopCount);
    SoundHandle* ConfigureAndPlay(SoundHandle* handle, float fadeIn, float fadeOut, float delayMin, float delayMax);
    void StopSoundsByKey(int32_t key);

private:
    CQMode_World* OwnWorld() const;
    CQSoundContext* OwnContext() const;
    void PlayOneShot(CWendralSoundEmitter* emitter, float x, float y, bool centred);
};

// The three slots that name the running master: the level objects', the sound managers' and
// the sound feature actions'. Each reaches the master through a check: without one the call
// plays nothing and the first such call in a world says so once.
enum class MasterSoundCaller { kObjects, kManagers, kActions };
CWendralMasterSoundManagerInGame* MasterSoundFor(MasterSoundCaller caller, CQMode_World* world);
CWendralMasterSoundManagerInGame* MasterSoundSlot(MasterSoundCaller caller);

class CWendralSoundContextController : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CWendralSoundContextController";
    explicit CWendralSoundContextController(CQWorldNode* node) : CWendralBehaviour(node) {}
    ~CWendralSoundContextController() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;

    CMessageDispatcher* dispatcher = nullptr;

private:
    static void OnOpenPage(const Delegate* message, void* context);
    static void OnMenusClosed(const Delegate* message, void* context);
    void Resume();
};
