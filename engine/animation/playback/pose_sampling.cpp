#include "engine/animation/playback/pose_sampling.h"

#include "engine/animation/actor_data.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/keyframes.h"
#include "engine/animation/morph_weights.h"
#include "engine/animation/playback/playback_nodes.h"
#include "maths/quaternion.h"
#include "maths/vector.h"
#include "platform/kernel/base/byte_order.h"

namespace {

constexpr Vector3 kClearedPosition = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Quaternion kClearedOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Vector3 kClearedScale = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr Vector3 kResetScale = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Vector3 kUnitScale = {1.0f, 1.0f, 1.0f, 1.0f};

// Base record: position offset at 0, quaternion at 16, scale factors at 32.
constexpr size_t kBasePosition = 0;
constexpr size_t kBaseOrientation = 16;
constexpr size_t kBaseScale = 32;

Quaternion ReadQuat(const uint8_t* bytes, size_t at)
{
    return {bkReadF32(bytes, at), bkReadF32(bytes, at + 4), bkReadF32(bytes, at + 8), bkReadF32(bytes, at + 12)};
}

Vector3 ReadVector(const uint8_t* bytes, size_t at)
{
    return {bkReadF32(bytes, at), bkReadF32(bytes, at + 4), bkReadF32(bytes, at + 8), 1.0f};
}

int NodeCount(const Actor* actor)
{
    return actor->nodes != nullptr ? int(actor->nodes[0].subtreeCount) : 0;
}

bool NoScale(const Actor* actor)
{
    return (actor->flags & kActorNoScale) != 0;
}

const ActorDataNode* DataNodeOf(const Actor* actor, const ActorNode& node)
{
    const ActorData* data = actor->data;
    if (data == nullptr || node.dataIndex < 0 || node.dataIndex >= data->nodeCount)
        return nullptr;
    return data->nodeTable[node.dataIndex];
}

// Position and orientation; the long form adds the scale.
void SampleInto(const Actor* actor, ActorNode* node, Vector3* position, Quaternion* orientation, Vector3* scale,
                float* morphWeights, const ActorAnim* anim, KeyTime time)
{
    const ActorDataNode* dataNode = DataNodeOf(actor, *node);
    if (dataNode == nullptr)
        return;
    bSampleTrackPosition(position, anim, dataNode, time);
    SampleNodeOrientation(orientation, anim, dataNode, time);
    if (scale != nullptr && (dataNode->flags & kDataNodeScaleKeys) != 0)
        SampleNodeScale(scale, anim, dataNode, time);
    if (morphWeights != nullptr)
        SampleNodeMorphKeys(actor, node, morphWeights, dataNode, anim, time);
}

void SampleEntry(const Actor* actor, ActorNode* node, void* entry, float* morphWeights, const ActorAnim* anim,
                 KeyTime time)
{
    if (NoScale(actor))
        SampleNodeTransformShort(actor, node, static_cast<PoseEntryShort*>(entry), morphWeights, anim, time);
    else
        SampleNodeTransform(actor, node, static_cast<PoseEntry*>(entry), morphWeights, anim, time);
}

// The node's transform from an entry, through the data's node base table when it has one.
void WriteEntry(const Actor* actor, ActorNode* node, const Vector3& position, const Quaternion& orientation,
                const Vector3* scale)
{
    const ActorDataNode* dataNode = DataNodeOf(actor, *node);
    const uint8_t* base = actor->data != nullptr && actor->data->baseTable != nullptr && dataNode != nullptr
                              ? dataNode->baseRecord
                              : nullptr;
    if (base == nullptr) {
        node->position = position;
        node->orientation = orientation;
        if (scale != nullptr)
            node->scale = *scale;
        return;
    }
    const Vector3 offset = ReadVector(base, kBasePosition);
    node->position = {position.x + offset.x, position.y + offset.y, position.z + offset.z, position.w};
    bQuatMultiply(&node->orientation, orientation, ReadQuat(base, kBaseOrientation));
    if (scale != nullptr) {
        const Vector3 factor = ReadVector(base, kBaseScale);
        node->scale = {scale->x * factor.x, scale->y * factor.y, scale->z * factor.z, scale->w};
    }
}

} // namespace

int SampleNodeOrientation(Quaternion* out, const ActorAnim* anim, const ActorDataNode* dataNode, KeyTime time)
{
    const uint8_t* channel = bNodeChannel(anim, dataNode);
    if (channel == nullptr)
        return 0;
    const uint8_t* header = dataNode->bytes + kNodeOrientHeader;
    const Quaternion offset = ReadQuat(channel, kChannelOrientOffset);
    if ((bkReadU16(header, kQuatHeaderFlags) & kTrackConstant) != 0) {
        bQuatMultiply(out, ReadQuat(header, kQuatHeaderOffset), offset);
        return 1;
    }
    const int count = bkReadU16(channel, kChannelOrientCount);
    if (count == 0)
        return 0;
    const uint8_t* times = anim->data->bytes + bkReadU32(channel, kChannelOrientKeys);
    const uint8_t* values = times + 2 * count;
    if (count == 1)
        time = KeyTimeOfFrame(bkReadU16(times, 0));
    const int cubic = channel[kChannelCubic];
    if ((anim->flags & kAnimStepped) != 0)
        bSampleOrientKeysStepped(out, header, count, values, times, time, offset, cubic);
    else
        bSampleOrientKeys(out, header, count, values, times, time, offset, cubic);
    return 1;
}

int SampleNodeScale(Vector3* out, const ActorAnim* anim, const ActorDataNode* dataNode, KeyTime time)
{
    const uint8_t* channel = bNodeChannel(anim, dataNode);
    if (channel == nullptr)
        return 0;
    const uint8_t* header = dataNode->bytes + kNodeScaleHeader;
    if ((bkReadU16(header, kVectorHeaderFlags) & kTrackConstant) != 0) {
        *out = ReadVector(header, kVectorHeaderOffset);
        return 1;
    }
    const int count = bkReadU16(channel, kChannelScaleCount);
    if (count == 0)
        return 0;
    const uint8_t* times = anim->data->bytes + bkReadU32(channel, kChannelScaleKeys);
    const uint8_t* values = times + 2 * count;
    if (count == 1)
        time = KeyTimeOfFrame(bkReadU16(times, 0));
    const int cubic = channel[kChannelCubic];
    if ((anim->flags & kAnimStepped) != 0)
        bSampleVectorKeysStepped(out, header, count, values, times, time, cubic);
    else
        bSampleVectorKeys(out, header, count, values, times, time, cubic);
    return 1;
}

void SampleNodeTransformShort(const Actor* actor, ActorNode* node, PoseEntryShort* out, float* morphWeights,
                              const ActorAnim* anim, KeyTime time)
{
    SampleInto(actor, node, &out->position, &out->orientation, nullptr, morphWeights, anim, time);
}

void SampleNodeTransform(const Actor* actor, ActorNode* node, PoseEntry* out, float* morphWeights,
                         const ActorAnim* anim, KeyTime time)
{
    SampleInto(actor, node, &out->position, &out->orientation, &out->scale, morphWeights, anim, time);
}

void ClearPoseEntriesShort(PoseEntryShort* entries, int count)
{
    for (int i = 0; i < count; ++i) {
        entries[i].position = kClearedPosition;
        entries[i].orientation = kClearedOrientation;
    }
}

void ClearPoseEntries(PoseEntry* entries, int count)
{
    for (int i = 0; i < count; ++i) {
        entries[i].position = kClearedPosition;
        entries[i].orientation = kClearedOrientation;
        entries[i].scale = kClearedScale;
    }
}

void WritePoseToActor(Actor* actor, const CQPlaybackGraphNode* node, void* poseBlock, float* extra,
                      const PlaybackExtraDescription* extraDescription, const PlaybackBitSet* mask, int rootMotion)
{
    if (actor == nullptr || node == nullptr || poseBlock == nullptr || (node->flags & kPlaybackNodePoseValid) == 0)
        return;
    const int count = NodeCount(actor);
    const bool noScale = NoScale(actor);
    auto* shortEntries = static_cast<PoseEntryShort*>(poseBlock);
    auto* entries = static_cast<PoseEntry*>(poseBlock);
    auto entryAt = [&](int i) -> void* {
        return noScale ? static_cast<void*>(&shortEntries[i]) : static_cast<void*>(&entries[i]);
    };

    if (mask != nullptr) {
        KeyTime start = 0;
        const ActorAnim* first = bFindFirstActorAnim(actor->data, &start);
        if (first != nullptr) {
            // Bits past the mask's count belong to no bone the tree knows: they are not driven.
            const int covered = int(mask->count) < count ? int(mask->count) : count;
            CQBitIterator clear;
            clear.Init(mask);
            for (int32_t i = clear.Next(true); i != CQBitIterator::kEnded && i < covered; i = clear.Next(true))
                SampleEntry(actor, &actor->nodes[i], entryAt(i), extra, first, start);
            for (int i = covered; i < count; ++i)
                SampleEntry(actor, &actor->nodes[i], entryAt(i), extra, first, start);
        }
    }

    for (int i = 0; i < count;) {
        ActorNode* actorNode = &actor->nodes[i];
        if ((actorNode->flags & kNodeUnmatched) != 0) {
            i += actorNode->subtreeCount > 0 ? int(actorNode->subtreeCount) : 1;
            continue;
        }
        if (noScale) {
            WriteEntry(actor, actorNode, shortEntries[i].position, shortEntries[i].orientation, nullptr);
        } else {
            if ((actorNode->flags & kNodeScaleResetFlags) != 0)
                entries[i].scale = kResetScale;
            WriteEntry(actor, actorNode, entries[i].position, entries[i].orientation, &entries[i].scale);
        }
        const ActorDataNode* dataNode = DataNodeOf(actor, *actorNode);
        if (extra != nullptr && extraDescription != nullptr && dataNode != nullptr && dataNode->morphTrack != nullptr)
            KeepStrongestMorphWeights(extra, *extraDescription, actorNode);
        ++i;
    }

    if (rootMotion != 0) {
        const Vector3 translation = {node->rootTranslation[0], node->rootTranslation[1], node->rootTranslation[2],
                                     node->rootTranslation[3]};
        const Quaternion orientation = {node->rootOrientation[0], node->rootOrientation[1],
                                        node->rootOrientation[2], node->rootOrientation[3]};
        bSetActorMotion(actor, translation, orientation);
    } else {
        GetActorLibrary().ResetActorMotion(reinterpret_cast<bActor*>(actor));
    }
}

void WriteNodePose(const CQPlaybackGraphNode* node, Actor* actor, int rootMotion)
{
    if (node == nullptr)
        return;
    const PlaybackBitSet* mask = node->boneMask.words != nullptr ? &node->boneMask : nullptr;
    WritePoseToActor(actor, node, node->poseBlock, static_cast<float*>(node->extraBlock), node->extraDescription,
                     mask, rootMotion);
}

void SampleActorPose(const Actor* actor, void* poseBlock, float* morphWeights, const ActorAnim* anim, KeyTime time)
{
    if (actor == nullptr || poseBlock == nullptr)
        return;
    const int count = NodeCount(actor);
    if (NoScale(actor)) {
        auto* entries = static_cast<PoseEntryShort*>(poseBlock);
        for (int i = 0; i < count; ++i) {
            entries[i] = {kClearedPosition, kClearedOrientation};
            if (anim != nullptr)
                SampleNodeTransformShort(actor, &actor->nodes[i], &entries[i], morphWeights, anim, time);
        }
        return;
    }
    auto* entries = static_cast<PoseEntry*>(poseBlock);
    for (int i = 0; i < count; ++i) {
        entries[i] = {kClearedPosition, kClearedOrientation, kUnitScale};
        if (anim != nullptr)
            SampleNodeTransform(actor, &actor->nodes[i], &entries[i], morphWeights, anim, time);
    }
}

void BlendPoseBlock(const Actor* actor, void* into, const void* from, float t)
{
    if (actor == nullptr || into == nullptr || from == nullptr)
        return;
    const int count = NodeCount(actor);
    if (NoScale(actor)) {
        auto* out = static_cast<PoseEntryShort*>(into);
        const auto* in = static_cast<const PoseEntryShort*>(from);
        for (int i = 0; i < count; ++i) {
            bVectorLerp(&out[i].position, out[i].position, in[i].position, t);
            bQuatNlerp(&out[i].orientation, out[i].orientation, in[i].orientation, t);
        }
        return;
    }
    auto* out = static_cast<PoseEntry*>(into);
    const auto* in = static_cast<const PoseEntry*>(from);
    for (int i = 0; i < count; ++i) {
        bVectorLerp(&out[i].position, out[i].position, in[i].position, t);
        bQuatNlerp(&out[i].orientation, out[i].orientation, in[i].orientation, t);
        bVectorLerp(&out[i].scale, out[i].scale, in[i].scale, t);
    }
}

void WriteRestPoseToActor(Actor* actor)
{
    if (actor == nullptr)
        return;
    KeyTime start = 0;
    const ActorAnim* first = bFindFirstActorAnim(actor->data, &start);
    if (first == nullptr)
        return;
    const int count = NodeCount(actor);
    for (int i = 0; i < count; ++i) {
        ActorNode* node = &actor->nodes[i];
        if (node->dataIndex == -1)
            continue;
        // Parts without keys start neutral, so the node shows its base record there.
        PoseEntry entry{kClearedPosition, kClearedOrientation, kUnitScale};
        if (NoScale(actor)) {
            PoseEntryShort rest{kClearedPosition, kClearedOrientation};
            SampleNodeTransformShort(actor, node, &rest, nullptr, first, start);
            WriteEntry(actor, node, rest.position, rest.orientation, nullptr);
        } else {
            SampleNodeTransform(actor, node, &entry, nullptr, first, start);
            WriteEntry(actor, node, entry.position, entry.orientation, &entry.scale);
        }
    }
}
