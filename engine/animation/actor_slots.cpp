#include "engine/animation/actor.h"

#include <cinttypes>
#include <cstdio>

#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "platform/kernel/log/events.h"

namespace {

// Notifications of one advance live in the library's own array (their count and records).
AnimNotification g_notes[kMaxNotifications];
int g_noteCount = 0;

constexpr int kEventTextSize = 256;
constexpr KeyTime kHalfFrame = kKeyTimeFrame / 2;

enum class SlotResult { Done, GoOn };

Quaternion Conjugate(const Quaternion& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

void ResetMotion(Actor* actor)
{
    actor->motionTranslation = {0.0f, 0.0f, 0.0f, 1.0f};
    actor->motionOrientation = kQuatIdentity;
}

void Post(Actor* actor, const ActorAnimSlot& slot, int reason)
{
    if (slot.callback == nullptr || (slot.flags & kSlotQuiet) != 0 || g_noteCount >= kMaxNotifications)
        return;
    g_notes[g_noteCount++] = AnimNotification{reason, actor, slot.anim, slot.user, slot.callback};
}

const ActorDataNode* MotionDataNode(const Actor* actor, const ActorAnim* anim)
{
    if ((actor->flags & kActorRootMotion) == 0 || actor->motionNode == nullptr || anim == nullptr)
        return nullptr;
    const int32_t index = actor->motionNode->dataIndex;
    if (index < 0 || index >= anim->data->nodeCount)
        return nullptr;
    return anim->data->nodeTable[index];
}

void MotionStart(Actor* actor, const ActorAnim* anim, KeyTime frame)
{
    const ActorDataNode* md = MotionDataNode(actor, anim);
    if (md == nullptr)
        return;
    bSampleNodePosition(&actor->motionNode->position, anim, md, frame);
    bSampleNodeOrientation(&actor->motionNode->orientation, anim, md, frame);
}

void MotionStep(Actor* actor, const ActorAnim* anim, KeyTime frame)
{
    const ActorDataNode* md = MotionDataNode(actor, anim);
    if (md == nullptr)
        return;
    ActorNode* node = actor->motionNode;
    Vector3 position;
    if (bSampleNodePosition(&position, anim, md, frame)) {
        actor->motionTranslation.x += position.x - node->position.x;
        actor->motionTranslation.y += position.y - node->position.y;
        actor->motionTranslation.z += position.z - node->position.z;
        node->position = position;
    }
    Quaternion orientation;
    if (bSampleNodeOrientation(&orientation, anim, md, frame)) {
        Quaternion change;
        bQuatMultiply(&change, orientation, Conjugate(node->orientation));
        bQuatMultiply(&actor->motionOrientation, actor->motionOrientation, change);
        node->orientation = orientation;
    }
}

void MotionWrap(Actor* actor, const ActorAnim* anim, KeyTime from, KeyTime to)
{
    const ActorDataNode* md = MotionDataNode(actor, anim);
    if (md == nullptr)
        return;
    ActorNode* node = actor->motionNode;
    Vector3 end;
    if (bSampleNodePosition(&end, anim, md, from)) {
        actor->motionTranslation.x += end.x - node->position.x;
        actor->motionTranslation.y += end.y - node->position.y;
        actor->motionTranslation.z += end.z - node->position.z;
        bSampleNodePosition(&node->position, anim, md, to);
    }
    Quaternion endOrientation;
    if (bSampleNodeOrientation(&endOrientation, anim, md, from)) {
        bQuatMultiply(&actor->motionOrientation, Conjugate(node->orientation), endOrientation);
        bSampleNodeOrientation(&node->orientation, anim, md, to);
    }
}

// A random variant of the slot's group at a wrap; true when the animation changed.
bool ChooseVariant(ActorAnimSlot& slot)
{
    const ActorAnim* anim = slot.anim;
    const int size = anim->groupCount;
    if ((slot.flags & kSlotRandomVariant) == 0 || size <= 1)
        return false;
    int drawn = bActorRandomValue() % size;
    if ((slot.flags & kSlotNoRepeatVariant) != 0 && drawn == anim->groupIndex)
        drawn = (drawn + 1) % size;
    slot.anim = &anim->data->anims[anim->index - anim->groupIndex + uint32_t(drawn)];
    return slot.anim != anim;
}

void FireIfAny(Actor* actor, const ActorAnim* anim, KeyTime from, KeyTime to, int step, int inclusive)
{
    if ((anim->flags & kAnimHasEvents) != 0)
        bFireAnimEvents(actor, anim, from, to, step, inclusive);
}

KeyTime Advanced(const Actor* actor, const ActorAnimSlot& slot, float remaining)
{
    KeyTime time = bOffsetIntClamped(slot.time, float(slot.rate) * remaining);
    if ((actor->flags & kActorSnapToKeys) != 0) {
        const int32_t keyStep = slot.anim->keyStep;
        const int32_t r = time % keyStep;
        if (r != 0)
            time = r >= keyStep / 2 ? time + keyStep - r : time - r;
    }
    return time;
}

// Wraps a time past either end into the animation; posts the wrap and carries root motion.
KeyTime Wrap(Actor* actor, ActorAnimSlot& slot, KeyTime time, KeyTime* old, int32_t delta, int inclusive,
             bool fireBefore)
{
    const ActorAnim* anim = slot.anim;
    if (time > anim->lastFrame) {
        const int32_t m = (time - anim->lastFrame) % (anim->lastFrame - anim->firstFrame + 1);
        if ((slot.flags & kSlotRandomVariant) != 0 && anim->groupCount > 1) {
            if (fireBefore)
                FireIfAny(actor, anim, *old, anim->lastFrame, delta, inclusive);
            ChooseVariant(slot);
            *old = slot.anim->firstFrame;
        }
        time = slot.anim->firstFrame + m;
        Post(actor, slot, kNotifyWrapped);
        MotionWrap(actor, slot.anim, slot.anim->lastFrame, slot.anim->firstFrame);
    } else {
        const int32_t m = (anim->firstFrame - time) % (anim->lastFrame - anim->firstFrame + 1);
        ChooseVariant(slot);
        time = slot.anim->lastFrame - m;
        Post(actor, slot, kNotifyWrapped);
        MotionWrap(actor, slot.anim, slot.anim->firstFrame, slot.anim->lastFrame);
    }
    return time;
}

// The slot's last play ended: the next slot in the ring becomes current when it is active.
bool Finish(Actor* actor, ActorAnimSlot& slot, float* remaining, float consumed)
{
    *remaining -= consumed;
    Post(actor, slot, kNotifyFinished);
    slot.active = 0;
    actor->previousSlot = actor->currentSlot;
    actor->currentSlot = uint8_t((actor->currentSlot + 1) % actor->slotCount);
    return actor->slots[actor->currentSlot].active != 0;
}

// Ends of the last play: fire up to the end, finish or stop at the end frame.
SlotResult LastPlayEnd(Actor* actor, ActorAnimSlot& slot, KeyTime old, KeyTime time, float* remaining,
                       int inclusive, KeyTime* out)
{
    const ActorAnim* anim = slot.anim;
    const bool forward = time > anim->lastFrame;
    const KeyTime end = forward ? anim->lastFrame : anim->firstFrame;
    FireIfAny(actor, anim, old, end, forward ? 1 : -1, inclusive);
    // A slot already past its end (started there, or not moving) spends none of the step.
    float part = 0.0f;
    if (time != old)
        part = forward ? float(anim->lastFrame - old) / float(time - old) : float(old - anim->firstFrame) / float(old - time);
    if (part < 0.0f)
        part = 0.0f;
    if (Finish(actor, slot, remaining, *remaining * part))
        return SlotResult::GoOn;
    *out = end;
    return SlotResult::Done;
}

SlotResult PlaySlot(Actor* actor, ActorAnimSlot& slot, float* remaining, int first)
{
    KeyTime old = slot.time;
    if (first)
        MotionStart(actor, slot.anim, old);
    const int32_t delta = bClampFloatToInt(float(slot.rate) * *remaining, INT32_MIN, INT32_MAX, 0);
    KeyTime time = Advanced(actor, slot, *remaining);
    const ActorAnim* anim = slot.anim;
    if ((slot.flags & kSlotLoop) != 0) {
        if (time > anim->lastFrame || time < anim->firstFrame)
            time = Wrap(actor, slot, time, &old, delta, first, true);
        FireIfAny(actor, slot.anim, old, time, delta, first);
    } else if (time > anim->lastFrame || time < anim->firstFrame) {
        if (--slot.plays < 1) {
            KeyTime end = time;
            if (LastPlayEnd(actor, slot, old, time, remaining, first, &end) == SlotResult::GoOn)
                return SlotResult::GoOn;
            time = end;
        } else {
            const bool forward = time > anim->lastFrame;
            FireIfAny(actor, anim, old, forward ? anim->lastFrame : anim->firstFrame, forward ? 1 : -1, first);
            time = Wrap(actor, slot, time, &old, delta, first, false);
        }
    } else {
        FireIfAny(actor, anim, old, time, delta, first);
    }
    slot.time = time;
    MotionStep(actor, slot.anim, time);
    return SlotResult::Done;
}

SlotResult BlendSlot(Actor* actor, ActorAnimSlot& slot, float* remaining, int first)
{
    KeyTime old = slot.time;
    const float v = slot.blendPosition;
    if (first)
        MotionStart(actor, slot.anim, old);
    const float t = v + slot.blendRate * *remaining;
    slot.blendPosition = t;
    if (t > 1.0f) {
        *remaining -= *remaining * (1.0f - v) / (t - v);
        slot.kind = kSlotPlay;
        return SlotResult::GoOn;
    }
    if (t < 0.0f) {
        *remaining -= *remaining * v / (v - t);
        slot.kind = kSlotPlay;
        return SlotResult::GoOn;
    }
    const int32_t delta = bClampFloatToInt(float(slot.rate) * *remaining, INT32_MIN, INT32_MAX, 0);
    KeyTime time = Advanced(actor, slot, *remaining);
    const ActorAnim* anim = slot.anim;
    const bool outside = time > anim->lastFrame || time < anim->firstFrame;
    if ((slot.flags & kSlotLoop) != 0 || slot.plays > 1) {
        if (outside) {
            time = Wrap(actor, slot, time, &old, delta, first, false);
            if (slot.plays > 1)
                --slot.plays;
        } else {
            FireIfAny(actor, anim, old, time, delta, first);
        }
    } else if (outside) {
        KeyTime end = time;
        if (LastPlayEnd(actor, slot, old, time, remaining, first, &end) == SlotResult::GoOn)
            return SlotResult::GoOn;
        time = end;
    } else {
        FireIfAny(actor, anim, old, time, delta, first);
    }
    slot.time = time;
    MotionStep(actor, slot.anim, time);
    return SlotResult::Done;
}

void AdvanceSlots(Actor* actor, float step)
{
    const bool motion = (actor->flags & kActorRootMotion) != 0 && actor->motionNode != nullptr;
    if (motion)
        ResetMotion(actor);
    if (actor->slots == nullptr || actor->slotCount == 0)
        return;
    float remaining = step;
    ActorAnimSlot* posed = nullptr;
    // Every pass either ends or moves on to the next slot of the ring, or turns a blend into a
    // play; a ring of n slots takes at most 2n passes.
    for (int pass = 0; pass < 2 * actor->slotCount + 1; ++pass) {
        ActorAnimSlot& slot = actor->slots[actor->currentSlot];
        if (slot.active == 0)
            return;
        const int first = (slot.flags & kSlotFirstAdvance) != 0 ? 1 : 0;
        slot.flags &= uint16_t(~kSlotFirstAdvance);
        if (actor->currentSlot != actor->previousSlot) {
            Post(actor, slot, kNotifyCurrent);
            actor->previousSlot = actor->currentSlot;
        }
        SlotResult result;
        if (slot.kind == kSlotPlay)
            result = PlaySlot(actor, slot, &remaining, first);
        else if (slot.kind == kSlotBlend)
            result = BlendSlot(actor, slot, &remaining, first);
        else
            return;
        posed = &slot;
        if (result == SlotResult::Done)
            break;
        if (first)
            slot.flags |= kSlotFirstAdvance;
    }
    if (posed == nullptr)
        return;
    if (!(actor->onScreen == 0 && (actor->flags & kActorSkipOffScreenPose) != 0)) {
        if (posed->kind == kSlotPlay)
            bSetActorPose(actor, posed->anim->data, posed->time);
        else if (posed->kind == kSlotBlend)
            bBlendActorPose(actor, posed->anim->data, posed->time, posed->blendPosition);
        const int count = actor->nodes != nullptr ? int(actor->nodes[0].subtreeCount) : 0;
        for (int i = 0; i < count; ++i)
            if (actor->nodes[i].callback != nullptr)
                actor->nodes[i].callback(actor, &actor->nodes[i], actor->nodes[i].callbackData);
    }
    if (motion)
        bSetActorMotion(actor, actor->motionTranslation, actor->motionOrientation);
}

bool KeyFires(int32_t k, int32_t A, int32_t B, int32_t F, int32_t L, KeyTime a, KeyTime b, int step, int inclusive)
{
    if (step >= 0) {
        if (a <= b)
            return inclusive ? (A <= k && k <= B) : (A < k && k <= B);
        return F <= k && k <= L && (inclusive ? (k >= A || k <= B) : (k > A || k <= B));
    }
    if (a >= b)
        return inclusive ? (B <= k && k <= A) : (B <= k && k < A);
    return F <= k && k <= L && (inclusive ? (k <= A || k >= B) : (k < A || k >= B));
}

} // namespace

int bQueueActorAnim(Actor* actor, int kind, const ActorAnim* anim, int32_t rate, KeyTime start, float blendRate,
                    uint16_t flags, ActorSlotCallback callback, uintptr_t user, int plays)
{
    if ((kind != kSlotPlay && kind != kSlotBlend) || actor->slots == nullptr || anim == nullptr)
        return 0;
    for (int probe = 0; probe < actor->slotCount; ++probe) {
        ActorAnimSlot& slot = actor->slots[(actor->currentSlot + probe) % actor->slotCount];
        if (slot.active != 0)
            continue;
        slot = ActorAnimSlot{};
        slot.active = 1;
        slot.kind = kind;
        slot.anim = anim;
        slot.time = start == -1 ? anim->firstFrame : start;
        slot.rate = rate;
        if (kind == kSlotBlend) {
            slot.blendPosition = 0.0f;
            slot.blendRate = blendRate;
        }
        slot.flags = uint16_t(flags | kSlotFirstAdvance);
        slot.callback = callback;
        slot.user = user;
        slot.plays = plays;
        return 1;
    }
    return 0;
}

void bModifyCurrentAnim(Actor* actor, int32_t rate, float blendRate, float blendPosition, uint32_t mask)
{
    if (actor->slots == nullptr || actor->slotCount == 0)
        return;
    ActorAnimSlot& slot = actor->slots[actor->currentSlot];
    if (slot.active == 0)
        return;
    if ((mask & 0x1) != 0 && (slot.kind == kSlotPlay || slot.kind == kSlotBlend))
        slot.rate = rate;
    if (slot.kind == kSlotBlend) {
        if ((mask & 0x2) != 0)
            slot.blendRate = blendRate;
        if ((mask & 0x4) != 0)
            slot.blendPosition = blendPosition;
    }
}

int bGetCurrentAnim(const Actor* actor, const ActorAnim** anim)
{
    if (actor->slots == nullptr || actor->slotCount == 0 || actor->slots[actor->currentSlot].active == 0)
        return 0;
    *anim = actor->slots[actor->currentSlot].anim;
    return 1;
}

int bIsActorAnimating(const Actor* actor)
{
    if (actor == nullptr || actor->slots == nullptr)
        return 0;
    for (int i = 0; i < actor->slotCount; ++i) {
        const ActorAnimSlot& slot = actor->slots[i];
        if (slot.active != 0 && (slot.kind == kSlotPlay || slot.kind == kSlotBlend))
            return 1;
    }
    return 0;
}

void bStopActorAnims(Actor* actor, int from)
{
    const int count = actor->nodes != nullptr ? int(actor->nodes[0].subtreeCount) : 0;
    for (int i = 0; i < count; ++i) {
        ActorNode& node = actor->nodes[i];
        node.previousPosition = node.position;
        node.previousScale = node.scale;
        node.previousOrientation = node.orientation;
    }
    if (actor->slots != nullptr && actor->slotCount > 0 && from >= 0 && from <= actor->slotCount) {
        for (int visit = 0; visit < actor->slotCount - from; ++visit) {
            ActorAnimSlot& slot = actor->slots[(actor->currentSlot + from + visit) % actor->slotCount];
            if (slot.active != 0 && (slot.kind == kSlotPlay || slot.kind == kSlotBlend) && slot.callback != nullptr)
                slot.callback(kNotifyStopped, actor, slot.anim, slot.user);
            slot.active = 0;
        }
    }
    if (from == 0) {
        actor->previousSlot = 255;
        actor->currentSlot = 0;
    }
}

int bPrepareChannelActorAdvance(Actor* actor, float step)
{
    actor->flags |= kActorAdvanced;
    if (step == 0.0f) {
        actor->lastStep = 0.0f;
        ResetMotion(actor);
        return 0;
    }
    bQuatToMatrix(&actor->orientMatrix, actor->orientation);
    g_noteCount = 0;
    return 1;
}

int bAdvanceActor(Actor* actor, float step)
{
    if (!bPrepareChannelActorAdvance(actor, step))
        return 0;
    if ((actor->flags & kActorChannels) != 0)
        return 1;
    AdvanceSlots(actor, step);
    actor->lastStep = step;
    // Callbacks may advance other actors: dispatch from a copy.
    AnimNotification notes[kMaxNotifications];
    const int count = g_noteCount;
    for (int i = 0; i < count; ++i)
        notes[i] = g_notes[i];
    g_noteCount = 0;
    for (int i = 0; i < count; ++i)
        if (notes[i].callback(notes[i].reason, notes[i].actor, notes[i].anim, notes[i].user) != 0)
            break;
    return 0;
}

void bGetActorMotion(const Actor* actor, Vector3* translation, Quaternion* orientation)
{
    if (translation != nullptr)
        *translation = actor->motionTranslation;
    if (orientation != nullptr)
        *orientation = actor->motionOrientation;
}

void bSetActorMotion(Actor* actor, const Vector3& translation, const Quaternion& orientation)
{
    Vector3 t = translation;
    Quaternion q;
    bQuatNormalise(&q, orientation);
    actor->motionOrientation = q;
    if (actor->motionNode != nullptr) {
        bVectorNegateXYZApply(actor->motionNode->orientation, &t);
        bQuatRotateVectorInPlace(q, &t);
    }
    bMatrixRotateVectorInPlace(actor->orientMatrix, &t);
    t.x *= actor->scale.x;
    t.y *= actor->scale.y;
    t.z *= actor->scale.z;
    t.w = 1.0f;
    actor->motionTranslation = t;
}

int bEventKeyInRange(const AnimEventKey* key, int32_t fromFrame, int32_t toFrame, int wrapped)
{
    const int32_t frame = key->frame;
    if (wrapped != 0)
        return fromFrame <= frame && frame <= toFrame ? 1 : 0;
    return fromFrame < frame && frame <= toFrame ? 1 : 0;
}

void bFireAnimEvents(Actor* actor, const ActorAnim* anim, KeyTime from, KeyTime to, int step, int inclusive)
{
    const int32_t A = (from + kHalfFrame) >> kKeyTimeShift;
    const int32_t B = (to + kHalfFrame) >> kKeyTimeShift;
    if (A == B && !inclusive)
        return;
    const int32_t F = anim->firstFrame >> kKeyTimeShift;
    const int32_t L = anim->lastFrame >> kKeyTimeShift;
    const ActorData* data = anim->data;
    const int count = actor->nodes != nullptr ? int(actor->nodes[0].subtreeCount) : 0;
    const ActorKeyFireHook fire = bGetActorKeyFireHook();
    for (int i = 0; i < count; ++i) {
        ActorNode& node = actor->nodes[i];
        if (node.dataIndex < 0 || node.dataIndex >= data->nodeCount)
            continue;
        const ActorDataNode* dn = data->nodeTable[node.dataIndex];
        for (int32_t k = 0; k < dn->keyCount; ++k) {
            AnimEventKey& key = dn->keys[k];
            if (!KeyFires(key.frame, A, B, F, L, from, to, step, inclusive))
                continue;
            if (key.kind == kEventKeyNamed) {
                if (key.name == nullptr)
                    continue;
                char text[kEventTextSize];
                std::snprintf(text, sizeof(text), "%08" PRIxPTR " %08" PRIxPTR " %s",
                              reinterpret_cast<uintptr_t>(actor), reinterpret_cast<uintptr_t>(&node), key.name);
                bkGenerateEvent(key.event, text, nullptr, 1);
            } else if (key.kind == kEventKeyAction && fire != nullptr) {
                fire(actor, &node, key.item, int(anim->index), 0, from, to, 1);
            }
        }
    }
}
