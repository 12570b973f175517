#pragma once
// The sound emitter: a looping or repeated sound at its node, started when the listener comes
// within the maximum distance (optionally only in the listener's room or sector) and faded out
// when the listener leaves, the node is disabled, goes dormant or leaves its sector.

#include "engine/world/behaviour.h"
#include "engine/world/node_creation_record.h"
#include "maths/maths_types.h"

#include <cstdint>

class SoundHandle;

constexpr uint8_t kBehaviourKindSoundEmitter = 43;

// Option flags.
constexpr uint32_t kEmitterVoiceOption = 0x1;  // the handle's voice option 0x8
constexpr uint32_t kEmitterPlaying = 0x2;
constexpr uint32_t kEmitterOption4 = 0x4;
constexpr uint32_t kEmitterArmed = 0x10;
constexpr uint32_t kEmitterOption20 = 0x20;
constexpr uint32_t kEmitterOption40 = 0x40;
constexpr uint32_t kEmitterOption80 = 0x80;
constexpr uint32_t kEmitterOption100 = 0x100;

// Audibility tests.
constexpr int32_t kAudibleByDistance = 0;
constexpr int32_t kAudibleInListenerRoom = 1;
constexpr int32_t kAudibleInListenerSector = 2;

// The words after the node record of an emitter made at run time, in word order; words the
// emitter does not read are kept as spares so that every field sits at its word.
struct SoundEmitterCreationRecord : NodeCreationRecord {
    uint32_t leadingWords[20] = {};
    float levelA = 1.0f;                  // 20
    uint32_t word21 = 0;
    float minDistance = 100.0f;           // 22
    float maxDistance = 200.0f;
    float startDelayMin = 0.0f;
    float startDelayMax = 0.0f;
    float pitchMin = 0.0f;
    float pitchMax = 0.0f;                // 27
    float fadeIn = 0.0f;                  // 28
    float fadeOut = 0.0f;
    float serviceC = 0.0f;
    float serviceD = 0.0f;
    float serviceE = 0.0f;                // 32
    float serviceF = 1.0f;                // 33
    uint32_t word34 = 0;
    float serviceG = 1.0f;                // 35
    int32_t volume = 0;                   // 36
    int32_t repeatCount = 0;              // 37
    uint32_t words38To39[2] = {};
    uint32_t groupHash = 0;               // 40
    uint32_t word41 = 0;
    uint32_t soundHash = 0;               // 42
    uint32_t splineListHash = 0;          // 43
    uint32_t optionFlags = kEmitterOption4;  // 44
    int32_t placementMode = 0;            // 45
    uint32_t word46 = 0;
    int32_t serviceMode = 0;              // 47
};

class CQBehaviourSoundEmitter : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourSoundEmitter";
    static constexpr int kNameLength = 256;
    explicit CQBehaviourSoundEmitter(CQWorldNode* node);
    // A handle still held is stopped, taken out of its context and released.
    ~CQBehaviourSoundEmitter() override;

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    // Stage 0 makes the handle (a sound is named) and starts it when audible.
    int Notify(CQMode_World* world, int stage) override;
    void OnWorldStage(int stage) override;
    void OnAddToWorld(CQMode_World* world) override;
    void OnRemoveFromWorld(CQMode_World* world) override;
    void OnStageReset(int stage) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    void OnEnable(bool enable) override;
    void SetDormant(bool dormant) override;
    // Inline: past its start delay an emitter without a handle (every game emitter that names
    // no engine sound) has nothing to do, and costs no call a frame.
    void OnSectorUpdate() override
    {
        if ((options & kEmitterArmed) != 0 && (handle != nullptr || startDelayCounter > 0))
            UpdateArmed();
    }
    void OnSectorUnbound() override;

    // Strictly within the maximum distance of the listener (and in the listener's room or
    // sector when the test asks); with takeLock the audio lock is held while the listener is
    // read. Keeps the offset from the listener.
    virtual bool IsAudible(bool takeLock);
    bool IsInListenerRoom() const;
    bool IsInListenerSector() const;
    // Starts the sound (on), or stops it: with the option at once, else with its fade-out.
    // Nothing without a handle.
    void StartStop(int on, int option);

    int32_t volume = 0;
    float levelA = 1.0f;
    float levelB = 0.0f;
    float minDistance = 100.0f;
    float maxDistance = 200.0f;
    float startDelayMin = 0.0f;
    float startDelayMax = 0.0f;
    float pitchMin = 0.0f;
    float pitchMax = 0.0f;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    float serviceC = 0.0f;
    float serviceD = 0.0f;
    float serviceE = 0.0f;
    float serviceF = 1.0f;
    float serviceG = 1.0f;
    int32_t repeatCount = 0;
    uint32_t soundHash = 0;
    int32_t placementMode = 0;
    int32_t audibilityTest = kAudibleByDistance;
    uint32_t groupHash = 0;
    uint32_t roomListHash = 0;
    uint32_t splineListHash = 0;
    int32_t serviceMode = 0;
    uint32_t options = kEmitterOption4;

    int32_t startDelayCounter = 0;
    Vector3 listenerOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    SoundHandle* handle = nullptr;

private:
    // The start delay, then starting or fading by audibility.
    void UpdateArmed();
    void Start();
    void FadeOut();
    void DropHandle();
};

void RegisterSoundEmitter();
