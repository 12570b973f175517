#include "engine/animation/actor_library_seam.h"

#include <cmath>
#include <new>

#include "engine/animation/actor.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_draw.h"
#include "engine/animation/anim_state_actor.h"
#include "engine/animation/anim_state_evaluation.h"
#include "engine/animation/anim_state_events.h"
#include "engine/animation/anim_state_playback.h"
#include "engine/animation/playback/channel_blend.h"
#include "engine/core/port_slot.h"
#include "maths/scalar.h"

namespace {

constinit SeamSlot<ActorLibrary> g_port;

constexpr int kNoSlot = -1;
// Model instances give slot speeds in these units: 1 plays one key frame per frame of step.
constexpr float kSpeedOne = 1048576.0f;
constexpr int kStartCut = 1;
constexpr int kStartBlend = 2;
constexpr float kFromTheStart = -1.0f;
constexpr int kSlotModeLoop = 0x10;
constexpr int kSlotModeNoRepeat = 0x20;

// Model records of the instances are the library's actor data; the port's opaque actor and
// node records are the library's own.
const ActorData* DataOf(const void* model)
{
    return static_cast<const ActorData*>(model);
}

Actor* Real(bActor* actor)
{
    return reinterpret_cast<Actor*>(actor);
}

const Actor* Real(const bActor* actor)
{
    return reinterpret_cast<const Actor*>(actor);
}

bActor* Port(Actor* actor)
{
    return reinterpret_cast<bActor*>(actor);
}

// The end function and its data of an animation a model instance started; owned by the
// slot until the slot finishes or is stopped.
struct SlotEnd {
    AnimationEndFn end;
    void* data;
};

int OnSlotNotice(int reason, Actor*, const ActorAnim*, uintptr_t user)
{
    auto* record = reinterpret_cast<SlotEnd*>(user);
    if (record == nullptr || (reason != kNotifyFinished && reason != kNotifyStopped))
        return 0;
    const SlotEnd ended = *record;
    delete record;
    if (ended.end != nullptr)
        ended.end(nullptr, reason, 0, ended.data);
    return 0;
}

// Lets go of a playing slot's end record without telling anyone: the slot goes with its
// actor or with its animation data. A slot that finished or was stopped has given its
// record back already and keeps only a stale copy of it.
void DropSlot(ActorAnimSlot& slot)
{
    if (slot.active == 0)
        return;
    if (slot.callback == OnSlotNotice)
        delete reinterpret_cast<SlotEnd*>(slot.user);
    slot = ActorAnimSlot{};
}

// The port's tree nodes are the library's state nodes.
AnimStateNode* TreeNode(bActorNode* node)
{
    return reinterpret_cast<AnimStateNode*>(node);
}

bActorNode* PortNode(AnimStateNode* node)
{
    return reinterpret_cast<bActorNode*>(node);
}

// What a fade-out marks besides its fade: the node goes once it has faded.
constexpr uint32_t kFadeOutFlags = kAnimStateCallerOption;

} // namespace

bool ActorLibrary::DescribeModel(const void* model, ModelInfo* out)
{
    *out = ModelInfo{};
    const ActorData* data = DataOf(model);
    if (data == nullptr)
        return false;
    out->flags = data->flags;
    // The library marks what a model draws by its draw sets (or its vertex data); instances
    // draw only a model that says it is drawable.
    constexpr uint32_t kDrawn = kActorDataSolidPrims | kActorDataColourKeyPrims | kActorDataAlphaPrims | kActorDataVertexData;
    if ((data->flags & kDrawn) != 0)
        out->flags |= kModelDrawable;
    out->nodeCount = data->nodeCount;
    out->boxMin = {data->boundsMin[0], data->boundsMin[1], data->boundsMin[2], 1.0f};
    out->boxMax = {data->boundsMax[0], data->boundsMax[1], data->boundsMax[2], 1.0f};
    // The sphere about the origin that holds the box.
    float largest = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float a = std::fabs(data->boundsMin[axis]);
        const float b = std::fabs(data->boundsMax[axis]);
        const float c = a > b ? a : b;
        largest += c * c;
    }
    out->radius = std::sqrt(largest);
    out->levelCount = 1;
    out->animationCount = int32_t(data->animCount);
    return true;
}

Actor* ActorLibrary::ActorRecord(bActor* actor)
{
    return Real(actor);
}

bool ActorLibrary::GetModelAnimation(const void* model, int index, AnimationEntry* out)
{
    const ActorData* data = DataOf(model);
    if (data == nullptr || index < 0 || uint32_t(index) >= data->animCount)
        return false;
    const ActorAnim& anim = data->anims[index];
    *out = AnimationEntry{&anim,           anim.nameKey,    anim.firstFrame, anim.lastFrame,
                          kSpeedOne,       anim.groupKey,   anim.groupIndex, anim.groupCount};
    return true;
}

bActor* ActorLibrary::CreateActor(const void* model, int slots, int constraints, uint32_t flags, const char*)
{
    // The instance's creation flags are the library's (0x8, 0x40, 0x100, 0x4000).
    const ActorData* data = DataOf(model);
    if (data == nullptr)
        return nullptr;
    return Port(bCreateActor(nullptr, const_cast<ActorData*>(data), slots, constraints, flags, 0));
}

void ActorLibrary::FreeActor(bActor* actor)
{
    Actor* real = Real(actor);
    if (real == nullptr)
        return;
    for (int i = 0; real->slots != nullptr && i < real->slotCount; ++i)
        DropSlot(real->slots[i]);
    bDeleteActor(real);
}

void ActorLibrary::SetActorOwner(bActor* actor, CQActorInstance* owner, AnimationLookupFn)
{
    // Animations are found by the instance itself; the actor needs no resolver of names.
    Real(actor)->owner = owner;
}

int ActorLibrary::ActorOnScreen(const bActor* actor)
{
    return Real(actor)->onScreen;
}

void ActorLibrary::SetActorOnScreen(bActor* actor, int on)
{
    Real(actor)->onScreen = uint16_t(on != 0 ? 1 : 0);
}

uint32_t ActorLibrary::ActorFlags(const bActor* actor)
{
    return Real(actor)->flags;
}

void ActorLibrary::SetActorFlags(bActor* actor, uint32_t set, uint32_t clear)
{
    Actor* real = Real(actor);
    real->flags = uint16_t((real->flags & ~clear) | set);
}

const void* ActorLibrary::ActorModel(const bActor* actor)
{
    return Real(actor)->data;
}

void ActorLibrary::SetActorModel(const void* model, bActor* actor)
{
    if (model != nullptr)
        bSwitchActorData(const_cast<ActorData*>(DataOf(model)), Real(actor));
}

void ActorLibrary::SetActorBox(bActor* actor, const Vector3& min, const Vector3& max)
{
    Real(actor)->boundsMin = min;
    Real(actor)->boundsMax = max;
}

void ActorLibrary::GetActorBox(const bActor* actor, Vector3* min, Vector3* max)
{
    *min = Real(actor)->boundsMin;
    *max = Real(actor)->boundsMax;
}

void ActorLibrary::SetActorCallback(bActor* actor, int slot, uint32_t value, void* data)
{
    bSetActorDrawMethod(Real(actor), slot, int(value), data);
}

bActorNode* ActorLibrary::FindActorNode(bActor* actor, uint32_t key)
{
    return reinterpret_cast<bActorNode*>(bFindActorNode(Real(actor)->nodes, key));
}

int ActorLibrary::ActorNodeMatrix(const bActor* actor, const bActorNode* node, Matrix44* out)
{
    if (actor == nullptr || node == nullptr || out == nullptr)
        return -1;
    const auto* real = reinterpret_cast<const ActorNode*>(node);
    *out = real->model;
    return real->scale.x != 1.0f || real->scale.y != 1.0f || real->scale.z != 1.0f ? 1 : 0;
}

int ActorLibrary::ActorNodeCount(const bActor* actor)
{
    const Actor* real = Real(actor);
    return real->nodes != nullptr && real->data != nullptr ? real->data->nodeCount : 0;
}

uint32_t ActorLibrary::ActorNodeKey(const bActor* actor, int node)
{
    return node >= 0 && node < ActorNodeCount(actor) ? Real(actor)->nodes[node].nameKey : 0;
}

void ActorLibrary::CopyActorNodePose(bActor* to, int node, const bActor* from, int fromNode)
{
    if (node < 0 || node >= ActorNodeCount(to) || fromNode < 0 || fromNode >= ActorNodeCount(from))
        return;
    ActorNode& target = Real(to)->nodes[node];
    const ActorNode& source = Real(from)->nodes[fromNode];
    target.position = source.position;
    target.orientation = source.orientation;
    target.scale = source.scale;
}

void ActorLibrary::GetActorMotion(const bActor* actor, Vector3* position, Quaternion* rotation)
{
    bGetActorMotion(Real(actor), position, rotation);
}

void ActorLibrary::ResetActorMotion(bActor* actor)
{
    Real(actor)->motionTranslation = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
    Real(actor)->motionOrientation = Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
}

void ActorLibrary::SetActorPose(bActor* actor, const Vector3& position, const Vector3& scale,
                                const Quaternion& rotation, const Matrix44&, const Matrix44&)
{
    // The library builds both matrices itself, honouring an actor made without scale.
    Actor* real = Real(actor);
    real->position = position;
    real->scale = scale;
    real->orientation = rotation;
    bUpdateActorMatrix(real);
}

void ActorLibrary::SetActorRotation(bActor* actor, const Quaternion& rotation)
{
    Real(actor)->orientation = rotation;
}

int ActorLibrary::AnimateActor(bActor* actor, float step)
{
    Actor* real = Real(actor);
    const int advanced = bAdvanceActor(real, step);
    // A channel actor that advanced blends its channels into their parents.
    if (advanced != 0 && (real->flags & kActorChannels) != 0)
        bUpdateChannelTree(real);
    // The state tree, when something plays on it, poses the nodes after the slots.
    return bEvaluateActorStates(real, step) != 0 ? 1 : advanced;
}

void ActorLibrary::PrepActorNodes(bActor* actor)
{
    bUpdateActorNodes(Real(actor));
}

void ActorLibrary::UpdateActorAnimation(bActor* actor)
{
    Actor* real = Real(actor);
    if (real != nullptr && real->deferredEventCount > 0 && real->deferredDispatcher != nullptr)
        real->deferredDispatcher(real);
    bFlushAnimEvents(real);
}

void ActorLibrary::FlushActorAnimEvents(bActor* actor)
{
    bFlushAnimEvents(Real(actor));
}

void ActorLibrary::DrawActor(bActor* actor, const void* model, const ActorDrawRecord& record, int level)
{
    Actor* real = Real(actor);
    ActorDrawRequest request = kDefaultDrawRequest;
    request.groupMask = record.setMask;
    if (real != nullptr) {
        bDrawActor(real, real->data, &request, level);
        return;
    }
    // A model without an actor: its root mesh where the caller set the object matrix.
    if (model != nullptr)
        bDrawActor(nullptr, const_cast<ActorData*>(DataOf(model)), &request, level);
}

void ActorLibrary::BindActorAnimations(const void* animations, bActor* actor)
{
    if (animations != nullptr)
        bMapActorAnimData(DataOf(animations), Real(actor));
}

int ActorLibrary::PlayActorAnimation(bActor* actor, int startMode, const void* record, float speed, float start,
                                     float blend, int slotMode, AnimationEndFn end, void* data)
{
    const auto* anim = static_cast<const ActorAnim*>(record);
    if (anim == nullptr || (startMode != kStartCut && startMode != kStartBlend))
        return 0;
    uint16_t flags = 0;
    if ((slotMode & kSlotModeLoop) != 0)
        flags |= kSlotLoop;
    if ((slotMode & kSlotModeNoRepeat) != 0)
        flags |= kSlotNoRepeatVariant;
    // A speed or start that is not finite (or is huge) stays in the key-time range: NaN stops
    // the slot, and a NaN start plays from the start.
    const int32_t rate = bClampFloatToInt(speed * float(KeyTimeOfFrame(1)), INT32_MIN, INT32_MAX, 0);
    const KeyTime from = start == kFromTheStart ? KeyTime(-1) : bClampFloatToInt(start, INT32_MIN, INT32_MAX, -1);
    const float blendRate = startMode == kStartBlend && blend > 0.0f ? 1.0f / blend : 0.0f;
    auto* ending = new (std::nothrow) SlotEnd{end, data};
    if (ending == nullptr)
        return 0;
    const int kind = startMode == kStartBlend ? kSlotBlend : kSlotPlay;
    if (bQueueActorAnim(Real(actor), kind, anim, rate, from, blendRate, flags, OnSlotNotice,
                        reinterpret_cast<uintptr_t>(ending), 1) == 0) {
        delete ending;
        return 0;
    }
    return 1;
}

void ActorLibrary::StopActorAnimations(bActor* actor)
{
    bStopActorAnims(Real(actor), 0);
}

int ActorLibrary::ActorSlotCount(const bActor* actor)
{
    return Real(actor)->slots != nullptr ? Real(actor)->slotCount : 0;
}

int ActorLibrary::IsActorAnimating(const bActor* actor)
{
    return actor != nullptr ? bIsActorAnimating(Real(actor)) : 0;
}

int ActorLibrary::ActorCurrentSlot(const bActor* actor)
{
    return ActorSlotCount(actor) > 0 ? Real(actor)->currentSlot : kNoSlot;
}

bool ActorLibrary::GetActorSlot(const bActor* actor, int slot, ActorSlot* out)
{
    if (slot < 0 || slot >= ActorSlotCount(actor))
        return false;
    const ActorAnimSlot& real = Real(actor)->slots[slot];
    *out = ActorSlot{real.active, (real.flags & kSlotLoop) != 0 ? kSlotLooping : kSlotStopped, real.anim,
                     float(real.time), float(real.rate) / float(KeyTimeOfFrame(1))};
    return true;
}

void ActorLibrary::SetActorSlotTime(bActor* actor, float time)
{
    const int slot = ActorCurrentSlot(actor);
    if (slot != kNoSlot && Real(actor)->slots[slot].active != 0)
        Real(actor)->slots[slot].time = KeyTime(time);
}

void ActorLibrary::FreeActorSlotsOf(bActor* actor, const void* model)
{
    for (int i = 0; i < ActorSlotCount(actor); ++i) {
        ActorAnimSlot& slot = Real(actor)->slots[i];
        if (slot.anim != nullptr && slot.anim->data == DataOf(model))
            DropSlot(slot);
    }
}

void ActorLibrary::SetAnimFrameByFraction(bActor* actor, const void* record, float fraction)
{
    if (record != nullptr)
        bSetAnimFrameByFraction(Real(actor), static_cast<const ActorAnim*>(record), fraction);
}

ActorLibrary& GetActorLibrary()
{
    return g_port.Get();
}

ActorLibrary* SetActorLibrary(ActorLibrary* port)
{
    return g_port.Set(port);
}

// Node animation. The library's record is reached through ActorRecord, so that a library
// whose actors are something else answers as an actor without a tree.

bAnimState* ActorLibrary::CreateAnimState(bActor* actor, bActorNode* node)
{
    AnimStateTree* tree = actor != nullptr ? bActorStateTree(ActorRecord(actor)) : nullptr;
    if (tree == nullptr || tree->root == nullptr)
        return nullptr;
    return reinterpret_cast<bAnimState*>(bCreateAnimState(tree, TreeNode(node)));
}

void ActorLibrary::SetNodeBlend(bAnimState* state, float target, float time, float start, uint32_t flags)
{
    bSetNodeBlend(reinterpret_cast<AnimStateNode*>(state), target, time, start, flags);
}

void ActorLibrary::StartNodeAnimation(bActor* actor, bAnimState* state, const void* record, float, float speed,
                                      float start, int mode)
{
    AnimStateTree* tree = actor != nullptr ? bActorStateTree(ActorRecord(actor)) : nullptr;
    if (tree == nullptr || state == nullptr || record == nullptr)
        return;
    // The duration is a multiple of the animation's own length.
    bStartNodeAnimation(tree, reinterpret_cast<AnimStateNode*>(state), static_cast<const ActorAnim*>(record),
                        speed != 0.0f ? 1.0f / speed : 0.0f, start, 0, uint32_t(mode));
}

bActorNode* ActorLibrary::FindNodePlaying(bActor* actor, const void* record, bActorNode* node)
{
    AnimStateTree* tree = actor != nullptr ? bActorStateTree(ActorRecord(actor)) : nullptr;
    if (tree == nullptr || tree->root == nullptr || record == nullptr)
        return nullptr;
    const auto* animation = static_cast<const ActorAnim*>(record);
    AnimStateNode* from = node != nullptr ? TreeNode(node) : tree->root;
    return PortNode(bFindNodePlaying(tree->actor, animation->nameKey, from));
}

bActorNode* ActorLibrary::FindTreeNode(bActor* actor, uint32_t key)
{
    AnimStateTree* tree = actor != nullptr ? bActorStateTree(ActorRecord(actor)) : nullptr;
    if (tree == nullptr || tree->root == nullptr || key == 0)
        return nullptr;
    return PortNode(bFindNodePlaying(tree->actor, key, tree->root));
}

void ActorLibrary::PrepareNodeTree(bActor* actor, bActorNode* node)
{
    AnimStateTree* tree = actor != nullptr ? bActorStateTree(ActorRecord(actor)) : nullptr;
    if (tree != nullptr && tree->root != nullptr)
        bReleaseNodeTree(tree, TreeNode(node));
}

void ActorLibrary::FadeOutActiveNodes(bActor* actor, float time)
{
    AnimStateTree* tree = actor != nullptr ? bActorStateTree(ActorRecord(actor)) : nullptr;
    AnimStateNode* first = tree != nullptr && tree->root != nullptr ? tree->root->firstChild : nullptr;
    if (first == nullptr)
        return;
    AnimStateNode* at = first;
    do {
        bSetNodeBlend(at, 0.0f, time, -1.0f, kFadeOutFlags);
        at->flags |= kAnimStateReleaseFaded;
        at = at->next;
    } while (at != first);
}

int ActorLibrary::ActiveNodeCount(const bActor* actor)
{
    AnimStateTree* tree = actor != nullptr ? bActorStateTree(ActorRecord(const_cast<bActor*>(actor))) : nullptr;
    return tree != nullptr && tree->root != nullptr ? bCountAnimStateChildren(tree->root) : 0;
}
