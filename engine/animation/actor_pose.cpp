#include "engine/animation/actor.h"

#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "platform/kernel/base/byte_order.h"

namespace {

// Animation time units in one second: 60 frames of 1024.
constexpr float kKeyTimePerSecond = 61440.0f;

const ActorDataNode* SourceNode(const ActorData* source, const ActorNode& node)
{
    if (node.dataIndex < 0 || node.dataIndex >= source->nodeCount)
        return nullptr;
    return source->nodeTable[node.dataIndex];
}

int NodeCount(const Actor* actor)
{
    return actor->nodes != nullptr ? int(actor->nodes[0].subtreeCount) : 0;
}

Vector3 BasePosition(const uint8_t* base)
{
    return {bkReadF32(base, 0), bkReadF32(base, 4), bkReadF32(base, 8), 0.0f};
}

Quaternion BaseOrientation(const uint8_t* base)
{
    return {bkReadF32(base, 16), bkReadF32(base, 20), bkReadF32(base, 24), bkReadF32(base, 28)};
}

Vector3 BaseScale(const uint8_t* base)
{
    return {bkReadF32(base, 32), bkReadF32(base, 36), bkReadF32(base, 40), 1.0f};
}

void SampleMorph(ActorNode& node, const ActorAnim* anim, const ActorDataNode* dn, KeyTime frame)
{
    const int cubic = (bkReadU32(dn->morphTrack, kMorphFlags) & kMorphCubic) != 0 ? 1 : 0;
    if ((anim->flags & kAnimStepped) != 0)
        bSampleMorphKeysStepped(node.morphWeights, node.morphTargets, dn->morphTrack, dn->morphKeys, frame, cubic);
    else
        bSampleMorphKeys(node.morphWeights, node.morphTargets, dn->morphTrack, dn->morphKeys, frame, cubic);
    node.flags |= kNodeMorphSampled;
}

} // namespace

int bActorRandomValue()
{
    return int(bkRandomStep());
}

const ActorAnim* bFindActorAnim(const ActorData* data, uint32_t nameKey)
{
    if (data == nullptr)
        return nullptr;
    for (uint32_t a = 0; a < data->animCount; ++a)
        if (data->anims[a].nameKey == nameKey)
            return &data->anims[a];
    return nullptr;
}

const ActorAnim* bFindActorAnimVariant(const ActorData* data, uint32_t groupKey, int index)
{
    if (data == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < data->animCount; i += data->anims[i].groupCount) {
        const ActorAnim& lead = data->anims[i];
        if (lead.groupKey != groupKey)
            continue;
        const int size = lead.groupCount;
        if (index < 0)
            return &data->anims[i + uint32_t(bActorRandomValue() % size)];
        return index < size ? &data->anims[i + uint32_t(index)] : nullptr;
    }
    return nullptr;
}

const ActorAnim* bFindFirstActorAnim(const ActorData* data, KeyTime* firstFrame)
{
    if (data == nullptr)
        return nullptr;
    const ActorAnim* best = nullptr;
    for (uint32_t a = 0; a < data->animCount; ++a)
        if (best == nullptr || data->anims[a].firstFrame < best->firstFrame)
            best = &data->anims[a];
    if (best != nullptr && firstFrame != nullptr)
        *firstFrame = best->firstFrame;
    return best;
}

const ActorAnim* bFindActorAnimAtFrame(const ActorData* data, KeyTime frame)
{
    if (data == nullptr)
        return nullptr;
    for (uint32_t a = 0; a < data->animCount; ++a)
        if (data->anims[a].firstFrame <= frame && frame <= data->anims[a].lastFrame)
            return &data->anims[a];
    return nullptr;
}

int bDefaultNodePosition(Vector3* out, const ActorAnim* anim, const ActorDataNode* node, KeyTime frame)
{
    if (anim == nullptr || node == nullptr || !bSampleNodePosition(out, anim, node, frame))
        *out = {0.0f, 0.0f, 0.0f, 1.0f};
    return 1;
}

int bDefaultNodeScale(Vector3* out, const ActorAnim* anim, const ActorDataNode* node, KeyTime frame)
{
    if (anim == nullptr || node == nullptr || !bSampleNodeScale(out, anim, node, frame))
        *out = {1.0f, 1.0f, 1.0f, 1.0f};
    return 1;
}

int bDefaultNodeOrientation(Quaternion* out, const ActorAnim* anim, const ActorDataNode* node, KeyTime frame)
{
    if (anim == nullptr || node == nullptr || !bSampleNodeOrientation(out, anim, node, frame))
        *out = kQuatIdentity;
    return 1;
}

int bSampleNodeFloatTracks(float* values, const ActorAnim* anim, const ActorDataNode* node, KeyTime frame)
{
    if (values == nullptr || anim == nullptr || anim->floatGroupCount == 0 || node->floatGroup < 0 ||
        uint32_t(node->floatGroup) >= anim->floatGroupCount || node->floatHeaders == nullptr)
        return 0;
    const uint8_t* group = anim->floatGroups[node->floatGroup];
    if (group == nullptr)
        return 0;
    const uint8_t* bytes = anim->data->bytes;
    const uint8_t* tracks = bytes + bkReadU32(group, 0);
    const int trackCount = bkReadU16(group, 4);
    const uint8_t* channel = bNodeChannel(anim, node);
    const int cubic = channel != nullptr ? channel[kChannelCubic] : 0;
    const bool stepped = (anim->flags & kAnimStepped) != 0;
    int written = 0;
    for (int t = 0; t < trackCount && written < kNodeFloatValues; ++t) {
        const uint8_t* track = tracks + size_t(t) * kFloatTrackSize;
        const int count = bkReadU16(track, 4);
        if (count == 0)
            continue;
        const uint8_t* keys = bytes + bkReadU32(track, 0);
        const KeyTime time = count == 1 ? KeyTimeOfFrame(bkReadU16(keys, 0)) : frame;
        const uint8_t* header = node->floatHeaders + size_t(t) * kFloatHeaderSize;
        if (stepped)
            bSampleFloatKeysStepped(&values[written], header, count, keys, time, cubic);
        else
            bSampleFloatKeys(&values[written], header, count, keys, time, cubic);
        ++written;
    }
    return written;
}

void bSetActorPose(Actor* actor, const ActorData* source, KeyTime frame)
{
    const ActorAnim* anim = bFindActorAnimAtFrame(source, frame);
    if (anim == nullptr)
        return;
    actor->currentFrame = frame;
    const uint8_t* baseTable = actor->data != nullptr ? actor->data->baseTable : nullptr;
    const int count = NodeCount(actor);
    for (int i = 0; i < count; ++i) {
        ActorNode& node = actor->nodes[i];
        if ((node.flags & kNodeUnmatched) != 0 && (actor->flags & kActorUpdateAllNodes) == 0)
            continue;
        const ActorDataNode* dn = SourceNode(source, node);
        if (dn == nullptr)
            continue;
        node.blendFactor = 0.0f;
        const uint8_t* base = baseTable != nullptr ? baseTable + size_t(i) * kActrBaseRecordSize : nullptr;
        if ((dn->flags & kDataNodePositionKeys) != 0 && bSampleNodePosition(&node.position, anim, dn, frame)) {
            if (base != nullptr) {
                const Vector3 offset = BasePosition(base);
                node.position.x += offset.x;
                node.position.y += offset.y;
                node.position.z += offset.z;
            }
            node.flags |= kNodePositionSet;
        }
        if ((dn->flags & kDataNodeScaleKeys) != 0 && bSampleNodeScale(&node.scale, anim, dn, frame)) {
            if (base != nullptr) {
                const Vector3 factor = BaseScale(base);
                node.scale.x *= factor.x;
                node.scale.y *= factor.y;
                node.scale.z *= factor.z;
            }
            node.flags |= kNodeScaleSet;
        }
        if ((dn->flags & kDataNodeOrientKeys) != 0 && bSampleNodeOrientation(&node.orientation, anim, dn, frame)) {
            if (base != nullptr)
                bQuatMultiply(&node.orientation, node.orientation, BaseOrientation(base));
            node.flags |= kNodeOrientSet;
        }
        if ((node.flags & kNodeMorphApplied) != 0 && dn->morphTrack != nullptr)
            SampleMorph(node, anim, dn, frame);
        if ((node.flags & kDataNodeFloatTracks) != 0)
            bSampleNodeFloatTracks(node.floatValues, anim, dn, frame);
    }
}

void bBlendActorPose(Actor* actor, const ActorData* source, KeyTime frame, float factor)
{
    const ActorAnim* anim = bFindActorAnimAtFrame(source, frame);
    if (anim == nullptr)
        return;
    actor->currentFrame = frame;
    const int count = NodeCount(actor);
    for (int i = 0; i < count; ++i) {
        ActorNode& node = actor->nodes[i];
        if ((node.flags & kNodeUnmatched) != 0)
            continue;
        const ActorDataNode* dn = SourceNode(source, node);
        if (dn == nullptr)
            continue;
        node.blendFactor = factor;
        node.previousPosition = node.position;
        node.previousScale = node.scale;
        node.previousOrientation = node.orientation;
        Vector3 v;
        if ((dn->flags & kDataNodePositionKeys) != 0 && bSampleNodePosition(&v, anim, dn, frame)) {
            node.position.x = node.previousPosition.x + factor * (v.x - node.previousPosition.x);
            node.position.y = node.previousPosition.y + factor * (v.y - node.previousPosition.y);
            node.position.z = node.previousPosition.z + factor * (v.z - node.previousPosition.z);
            node.flags |= kNodePositionSet;
        }
        if ((dn->flags & kDataNodeScaleKeys) != 0 && bSampleNodeScale(&v, anim, dn, frame)) {
            node.scale.x = node.previousScale.x + factor * (v.x - node.previousScale.x);
            node.scale.y = node.previousScale.y + factor * (v.y - node.previousScale.y);
            node.scale.z = node.previousScale.z + factor * (v.z - node.previousScale.z);
            node.flags |= kNodeScaleSet;
        }
        Quaternion q;
        if ((dn->flags & kDataNodeOrientKeys) != 0 && bSampleNodeOrientation(&q, anim, dn, frame)) {
            bQuatSlerpFast(&node.orientation, node.previousOrientation, q, factor);
            node.flags |= kNodeOrientSet;
        }
        if ((node.flags & kDataNodeFloatTracks) != 0 && node.floatValues != nullptr) {
            float sampled[kNodeFloatValues] = {};
            bSampleNodeFloatTracks(sampled, anim, dn, frame);
            for (int f = 0; f < kNodeFloatValues; ++f)
                node.floatValues[f] += factor * (sampled[f] - node.floatValues[f]);
        }
    }
}

void bSetAnimFrameByFraction(Actor* actor, const ActorAnim* anim, float fraction)
{
    if (anim != nullptr)
        bSetActorPose(actor, anim->data, bAnimFrameAtFraction(anim, fraction));
}

void bMapActorAnimData(const ActorData* source, Actor* actor)
{
    KeyTime sourceFirst = 0;
    KeyTime ownFirst = 0;
    const ActorAnim* sourceAnim = bFindFirstActorAnim(source, &sourceFirst);
    const ActorAnim* ownAnim = bFindFirstActorAnim(actor->data, &ownFirst);
    if (sourceAnim == nullptr || ownAnim == nullptr)
        return;
    const int count = NodeCount(actor);
    for (int i = 0; i < count; ++i) {
        ActorNode& node = actor->nodes[i];
        const ActorDataNode* own = node.dataNode;
        const ActorDataNode* match = nullptr;
        for (int s = 0; s < source->nodeCount && match == nullptr; ++s)
            if (source->nodeTable[s]->nameKey == node.nameKey)
                match = source->nodeTable[s];
        if (match != nullptr) {
            node.flags &= ~(kNodeUnmatched | kNodeSkip);
            node.flags |= match->flags | kNodePoseFlags;
            if (own != nullptr)
                node.flags |= own->flags;
            if ((node.flags & kNodeUnmatched) != 0)
                node.flags |= kNodeSkip;
            const uint8_t* morph = own != nullptr && own->morphTrack != nullptr ? own->morphTrack : match->morphTrack;
            if (morph != nullptr && (bkReadU32(morph, kMorphFlags) & kMorphApplied) != 0)
                node.flags |= kNodeMorphApplied | kNodeMorphMode;
        } else {
            node.flags |= kNodeUnmatched;
            if (own != nullptr && (own->flags & kDataNodeExcluded) != 0)
                node.flags |= kNodeSkip;
            else
                node.flags &= ~kNodeSkip;
        }
        // Rest pose: from the source where it is keyed, else the actor's own defaults.
        const uint8_t* channel = match != nullptr ? bNodeChannel(sourceAnim, match) : nullptr;
        if (channel != nullptr && bkReadU16(channel, kChannelPositionCount) > 1)
            bSampleNodePosition(&node.position, sourceAnim, match, sourceFirst);
        else
            bDefaultNodePosition(&node.position, ownAnim, own, ownFirst);
        if (channel != nullptr && bkReadU16(channel, kChannelScaleCount) > 0)
            bSampleNodeScale(&node.scale, sourceAnim, match, sourceFirst);
        else
            bDefaultNodeScale(&node.scale, ownAnim, own, ownFirst);
        if (channel != nullptr && bkReadU16(channel, kChannelOrientCount) > 0)
            bSampleNodeOrientation(&node.orientation, sourceAnim, match, sourceFirst);
        else
            bDefaultNodeOrientation(&node.orientation, ownAnim, own, ownFirst);
        if (match != nullptr && match->floatGroup >= 0)
            bSampleNodeFloatTracks(node.floatValues, sourceAnim, match, sourceFirst);
        node.dataIndex = match != nullptr ? int32_t(match->index) : -1;
    }
    for (int axis = 0; axis < 3; ++axis) {
        (&actor->boundsMin.x)[axis] = source->boundsMin[axis];
        (&actor->boundsMax.x)[axis] = source->boundsMax[axis];
    }
}

namespace {

void SwitchRing(ActorNode* node, ActorDataNode* dataStart, ActorNode** leftover)
{
    ActorNode* start = node;
    ActorDataNode* dn = dataStart;
    do {
        node->dataNode = dn;
        node->flags = (node->flags & ~(kNodeMorphApplied | kNodeMorphMode)) | kNodePoseFlags;
        if (dn->morphTrack != nullptr && (bkReadU32(dn->morphTrack, kMorphFlags) & kMorphApplied) != 0)
            node->flags |= kNodeMorphApplied | kNodeMorphMode;
        if ((dn->flags & kDataNodeExcluded) != 0 || node->dataIndex < 0)
            node->flags |= kNodeUnmatched | kNodeSkip;
        else
            node->flags &= ~(kNodeUnmatched | kNodeSkip);
        if (node->firstChild != nullptr && dn->firstChild != nullptr)
            SwitchRing(node->firstChild, dn->firstChild, leftover);
        node = node->nextSibling;
        dn = dn->nextSibling;
    } while (node != start && dn != dataStart && dn != nullptr);
}

} // namespace

void bSwitchActorData(ActorData* data, Actor* actor)
{
    actor->data = data;
    const int count = NodeCount(actor);
    // Nodes the walk does not reach keep no data node.
    for (int i = 0; i < count; ++i)
        actor->nodes[i].dataNode = nullptr;
    if (count > 0 && data->root != nullptr)
        SwitchRing(actor->nodes, data->root, nullptr);
    for (int i = 0; i < count; ++i)
        if (actor->nodes[i].dataNode == nullptr)
            actor->nodes[i].flags |= kNodeUnmatched | kNodeSkip;
    actor->boundsMin = {data->boundsMin[0], data->boundsMin[1], data->boundsMin[2], 1.0f};
    actor->boundsMax = {data->boundsMax[0], data->boundsMax[1], data->boundsMax[2], 1.0f};
}

KeyTime bAnimFrameAtFraction(const ActorAnim* anim, float fraction)
{
    const int32_t length = anim->lastFrame - anim->firstFrame;
    return bOffsetIntClamped(anim->firstFrame, float(length) * fraction);
}

float bAnimFractionAtFrame(const ActorAnim* anim, KeyTime frame)
{
    const int32_t length = anim->lastFrame - anim->firstFrame;
    if (length == 0)
        return 0.0f;
    return float(frame - anim->firstFrame) / float(length);
}

float bAnimFractionOfSeconds(const ActorAnim* anim, float seconds)
{
    const float length = float(anim->lastFrame - anim->firstFrame) / kKeyTimePerSecond;
    return length != 0.0f ? seconds / length : 0.0f;
}

float bAnimSecondsOfFraction(const ActorAnim* anim, float fraction)
{
    return float(anim->lastFrame - anim->firstFrame) / kKeyTimePerSecond * fraction;
}
