#pragma once
// Two behaviours that place sound at their node: the stream emitter asks the audio-stream
// manager for a positional stream that reads the node's position live; the effect emitter
// keeps the description of an effect voice, which the sound layer in use never plays.

#include "engine/world/behaviour.h"
#include "engine/world/node_creation_record.h"

#include <cstdint>

struct CQAudioStreamEmitter;

constexpr uint8_t kBehaviourKindAudioEffectEmitter = 3;
constexpr uint8_t kBehaviourKindAudioStreamEmitter = 4;

// Stream entry flag bits the emitter sets.
constexpr uint32_t kStreamEnabled = 0x1;
constexpr uint32_t kStreamPlayStart = 0x4;
constexpr uint32_t kStreamPlayLoop = 0x8;
constexpr uint32_t kStreamFlagC = 0x10;
constexpr uint32_t kStreamFlagA = 0x20;
constexpr uint32_t kStreamFlagB = 0x40;
constexpr uint32_t kStreamFlagD = 0x80;

// The words after the node record of a stream emitter made at run time, in word order.
struct AudioStreamEmitterCreationRecord : NodeCreationRecord {
    int32_t streamParam = -1;
    float volume = 1.0f;
    float distanceA = 0.0f;
    float distanceB = 1000.0f;
    float spareA = 0.0f;
    float spareB = 0.0f;
    uint32_t streamHash = 0;
    uint32_t groupHash = 0;
    int32_t playMode = 3;
    uint32_t flagWords[4] = {};
};

class CQBehaviourAudioStreamEmitter : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourAudioStreamEmitter";
    explicit CQBehaviourAudioStreamEmitter(CQWorldNode* node);
    // Gives the entry back: the manager would otherwise keep reading the freed node's position.
    ~CQBehaviourAudioStreamEmitter() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    void OnStageReset(int stage) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    void OnEnable(bool enable) override;
    // Asks for an entry until the manager gives one, then sets it up once.
    void OnSectorUpdate() override;

    float volume = 1.0f;
    int32_t streamParam = -1;
    float distanceA = 0.0f;
    float distanceB = 1000.0f;
    float spareA = 0.0f;
    float spareB = 0.0f;
    uint8_t reservedByte = 0;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
    uint8_t flagC = 0;
    uint8_t flagD = 0;
    int32_t playMode = 3;
    uint32_t streamHash = 0;
    uint32_t groupHash = 0;
    CQAudioStreamEmitter* entry = nullptr;

private:
    void ReleaseEntry();
};

// The words after the node record of an effect emitter made at run time: the bus, the two
// distances and the flag sit at words 65, 67, 68 and 69.
struct AudioEffectEmitterCreationRecord : NodeCreationRecord {
    uint32_t leadingWords[65] = {};
    uint32_t busHash = 0;
    uint32_t word66 = 0;
    float innerDistance = 100.0f;
    float outerDistance = 200.0f;
    uint32_t flagWord = 0;
};

class CQBehaviourAudioEffectEmitter : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourAudioEffectEmitter";
    static constexpr int kNameLength = 256;
    explicit CQBehaviourAudioEffectEmitter(CQWorldNode* node);

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    void OnWorldStage(int stage) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;

    char effectName[kNameLength] = {};
    uint32_t effectHash = 0;
    uint32_t busHash = 0;
    int32_t effectIndex = 0;
    float innerDistance = 100.0f;
    float outerDistance = 200.0f;
    int32_t started = 0;
    uint8_t flag = 0;
    uint8_t playing = 0;
    uint8_t delay = 0;
    // Three enables, each followed by its values: two, two, then four.
    int32_t tuningEnables[3] = {};
    float tuningValues[8] = {};
};

// A designer tuning value as the voice takes it: truncated, then its low byte as signed.
// NaN and values beyond the integer range give 0.
float SignedByteTuning(float value);

void RegisterAudioBehaviours();
