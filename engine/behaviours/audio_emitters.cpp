#include "engine/behaviours/audio_emitters.h"

#include "engine/core/audio_stream_manager.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr float kDesignerVolumeScale = 1.0f / 255.0f;
constexpr int kStreamNameLength = 64;
// Callback requests: the sector update, and for the effect emitter also the sector bound calls.
constexpr uint32_t kUpdateRequest = 0x1;
constexpr uint32_t kUpdateAndBoundRequest = 0x101;
constexpr float kIntRangeLimit = 2147483648.0f;

} // namespace

float SignedByteTuning(float value)
{
    if (!(value > -kIntRangeLimit && value < kIntRangeLimit))
        return 0.0f;
    return float(int8_t(uint8_t(uint32_t(int32_t(value)))));
}

CQBehaviourAudioStreamEmitter::CQBehaviourAudioStreamEmitter(CQWorldNode* owner)
    : CQBehaviour(owner, kBehaviourKindAudioStreamEmitter)
{
    SetCallbackFlags(kUpdateRequest, kUpdateRequest, 1, 0, 1);
}

CQBehaviourAudioStreamEmitter::~CQBehaviourAudioStreamEmitter()
{
    ReleaseEntry();
}

uint32_t CQBehaviourAudioStreamEmitter::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourAudioStreamEmitter::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void CQBehaviourAudioStreamEmitter::ReadData(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    volume = float(reader.ReadInt()) * kDesignerVolumeScale;
    streamParam = reader.ReadInt();
    // The distances reach the stream's level: one that is not finite keeps its default.
    const uint32_t nodeHash = node != nullptr && !node->IsNone() ? node->NameHash() : 0;
    constexpr char kCaller[] = "CQBehaviourAudioStreamEmitter::ReadData";
    distanceA = reader.ReadFiniteFloat(distanceA, kCaller, nodeHash, "distance a");
    distanceB = reader.ReadFiniteFloat(distanceB, kCaller, nodeHash, "distance b");
    spareA = reader.ReadFiniteFloat(spareA, kCaller, nodeHash, "spare a");
    spareB = reader.ReadFiniteFloat(spareB, kCaller, nodeHash, "spare b");
    char name[kStreamNameLength];
    reader.ReadString(name, sizeof name);
    streamHash = name[0] != '\0' ? HashName(name) : 0;
    reader.ReadString(name, sizeof name);
    groupHash = name[0] != '\0' ? HashName(name) : 0;
    playMode = reader.ReadInt();
    flagA = uint8_t(reader.ReadInt());
    flagB = uint8_t(reader.ReadInt());
    flagC = uint8_t(reader.ReadInt());
    flagD = uint8_t(reader.ReadInt());
}

void CQBehaviourAudioStreamEmitter::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviour::ReadEntityData(record, flag);
    if (record == nullptr)
        return;
    const auto* words = static_cast<const AudioStreamEmitterCreationRecord*>(record);
    streamParam = words->streamParam;
    volume = words->volume;
    distanceA = words->distanceA;
    distanceB = words->distanceB;
    spareA = words->spareA;
    spareB = words->spareB;
    streamHash = words->streamHash;
    groupHash = words->groupHash;
    playMode = words->playMode;
    flagA = uint8_t(words->flagWords[0]);
    flagB = uint8_t(words->flagWords[1]);
    flagC = uint8_t(words->flagWords[2]);
    flagD = uint8_t(words->flagWords[3]);
}

void CQBehaviourAudioStreamEmitter::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                           const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || target == this || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<CQBehaviourAudioStreamEmitter*>(target);
    copy->volume = volume;
    copy->streamParam = streamParam;
    copy->distanceA = distanceA;
    copy->distanceB = distanceB;
    copy->spareA = spareA;
    copy->spareB = spareB;
    copy->reservedByte = reservedByte;
    copy->playMode = playMode;
    copy->streamHash = streamHash;
    copy->groupHash = groupHash;
}

void CQBehaviourAudioStreamEmitter::OnSectorUpdate()
{
    if (entry != nullptr || streamHash == 0 || groupHash == 0 || node == nullptr || node->IsNone())
        return;
    const Transform* t = node->TransformField();
    if (t == nullptr)
        return;
    if (g_audioStreamManager == nullptr)
        return;
    entry = g_audioStreamManager->AddEmitter(&t->position, streamHash, groupHash, streamParam, distanceA, distanceB);
    if (entry == nullptr)
        return;
    uint32_t bits = entry->flags & ~(kStreamEnabled | kStreamFlagA | kStreamFlagB | kStreamFlagC | kStreamFlagD);
    if (node->Flags() & kNodeEnabled)
        bits |= kStreamEnabled;
    if (flagA & 1)
        bits |= kStreamFlagA;
    if (flagB & 1)
        bits |= kStreamFlagB;
    if (flagC & 1)
        bits |= kStreamFlagC;
    if (flagD & 1)
        bits |= kStreamFlagD;
    switch (playMode) {
    case 0:
    case 1:
        bits = (bits | kStreamPlayStart) & ~kStreamPlayLoop;
        break;
    case 2:
    case 3:
        bits |= kStreamPlayStart | kStreamPlayLoop;
        break;
    case 4:
        bits &= ~(kStreamPlayStart | kStreamPlayLoop);
        break;
    default:
        break;  // the manager's own bits stay
    }
    entry->flags = bits;
    entry->volumeFactor = volume;
    entry->volumeFactor2 = 1.0f;
}

void CQBehaviourAudioStreamEmitter::OnEnable(bool enable)
{
    if (entry == nullptr)
        return;
    entry->flags = enable ? entry->flags | kStreamEnabled : entry->flags & ~kStreamEnabled;
}

void CQBehaviourAudioStreamEmitter::OnStageReset(int stage)
{
    if (stage == 0)
        ReleaseEntry();
}

void CQBehaviourAudioStreamEmitter::ReleaseEntry()
{
    if (entry == nullptr)
        return;
    CQAudioStreamEmitter* given = entry;
    entry = nullptr;
    if (g_audioStreamManager != nullptr)
        g_audioStreamManager->RemoveEmitter(given);
}

CQBehaviourAudioEffectEmitter::CQBehaviourAudioEffectEmitter(CQWorldNode* owner)
    : CQBehaviour(owner, kBehaviourKindAudioEffectEmitter)
{
    SetCallbackFlags(kUpdateAndBoundRequest, kUpdateAndBoundRequest, 1, 0, 1);
}

uint32_t CQBehaviourAudioEffectEmitter::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourAudioEffectEmitter::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void CQBehaviourAudioEffectEmitter::ReadData(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    reader.ReadString(effectName, sizeof effectName);
    effectHash = HashNameExact(effectName);
    char text[kNameLength];
    reader.ReadString(text, sizeof text);
    busHash = HashNameExact(text);
    effectIndex = reader.ReadInt();
    flag = uint8_t(reader.ReadInt());
    const uint32_t nodeHash = node != nullptr && !node->IsNone() ? node->NameHash() : 0;
    constexpr char kCaller[] = "CQBehaviourAudioEffectEmitter::ReadData";
    innerDistance = reader.ReadFiniteFloat(innerDistance, kCaller, nodeHash, "inner distance");
    outerDistance = reader.ReadFiniteFloat(outerDistance, kCaller, nodeHash, "outer distance");
    reader.ReadString(text, sizeof text);  // read to keep the stream in step; not used
    // Enable, two values, enable, two values, enable, four values.
    constexpr int kValuesAfter[3] = {2, 2, 4};
    int value = 0;
    for (int e = 0; e < 3; ++e) {
        tuningEnables[e] = int32_t(int8_t(uint8_t(reader.ReadInt())));
        for (int v = 0; v < kValuesAfter[e]; ++v)
            tuningValues[value++] = SignedByteTuning(reader.ReadFloat());
    }
}

void CQBehaviourAudioEffectEmitter::ReadEntityData(const NodeCreationRecord* record, int flagArg)
{
    CQBehaviour::ReadEntityData(record, flagArg);
    if (record == nullptr)
        return;
    const auto* words = static_cast<const AudioEffectEmitterCreationRecord*>(record);
    innerDistance = words->innerDistance;
    outerDistance = words->outerDistance;
    busHash = words->busHash;
    flag = uint8_t(words->flagWord);
}

void CQBehaviourAudioEffectEmitter::OnWorldStage(int)
{
    started = 1;
    delay = 1;
}

void CQBehaviourAudioEffectEmitter::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                           const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || target == this || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<CQBehaviourAudioEffectEmitter*>(target);
    copy->innerDistance = innerDistance;
    copy->outerDistance = outerDistance;
    copy->flag = flag;
    copy->playing = playing;
    copy->delay = delay;
    copy->busHash = busHash;
}

void RegisterAudioBehaviours()
{
    RegisterBehaviourClass<CQBehaviourAudioStreamEmitter>(CQBehaviourAudioStreamEmitter::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourAudioEffectEmitter>(CQBehaviourAudioEffectEmitter::kClassName, 0);
}
