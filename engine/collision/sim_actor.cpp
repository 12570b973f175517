#include "engine/collision/sim_actor.h"

#include "engine/animation/actor.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kBlockAlignment = 16;
constexpr const char kNodeName[] = "Unknown";
constexpr Vector3 kCleared = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Quaternion kIdentity = {0.0f, 0.0f, 0.0f, 1.0f};

size_t AlignUp(size_t size)
{
    return (size + kBlockAlignment - 1) & ~size_t(kBlockAlignment - 1);
}

const AllocParams& ParamsOr(const AllocParams* params)
{
    return params ? *params : MemoryCategoryTable[kMemCategorySimulation];
}



// Serials start at 1 so that 0 never names a body; bodies may be made on several threads.
uint32_t NextCreationSerial()
{
    static std::atomic<uint32_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void simActorSetCreationValues(SimActor* body, uint32_t flags, uint32_t material, void* owner,
                               const Quaternion* orientation)
{
    SimAnimLink* const link = body->animLink;
    const SimNodeHandleRecord<CollPtr> node = body->node;
    const Quaternion turn = orientation ? *orientation : kIdentity;
    std::memset(static_cast<void*>(body), 0, sizeof(SimActor));
    body->creationSerial = NextCreationSerial();
    body->node = {kCollNoNode, nullptr};
    body->flags = flags | kSimActorContactCallback;
    // A pre-laid block keeps the node and the link it was made with.
    if (flags & kSimActorPreLaid) {
        body->animLink = link;
        body->node = node;
    }
    body->material = material;
    body->owner = owner;
    body->kind = uint32_t(kCollKindNone);
    body->position = kCleared;
    body->orientation = turn;
    bQuatToMatrixAndTranspose(&body->rotation, &body->inverseRotation, turn);
    body->userFlags = kSimUserFlagsDefault;
    for (auto& slot : body->contactSlots)
        slot = {nullptr, -1};
    body->pushMask = kSimPushMaskDefault;
    body->frictionOverride = -1.0f;
    body->targetPosition = kCleared;
    body->targetOrientation = turn;
    body->velocity = kCleared;
    body->angularVelocity = kCleared;
    body->displacement = kCleared;
    body->previousPosition = kCleared;
    body->previousOrientation = turn;
    body->force = kCleared;
    body->acceleration = kCleared;
    body->torque = kCleared;
    body->angularAcceleration = kCleared;
    body->reserved5 = kIdentity;
    body->gravityScale = 1.0f;
    body->ownGravity = kCleared;
    body->maxSpeed = -1.0f;
    body->restPosition = kCleared;
    body->restOrientation = kIdentity;
}

size_t simActorBlockSizes(int32_t kind, int withLink, size_t sizes[kSimBlockPieces])
{
    for (int i = 0; i < kSimBlockPieces; ++i)
        sizes[i] = 0;
    if (kind < 0 || kind >= kCollKindCount || kind == kCollKindCompound || kind == kCollKindSphereSet)
        return 0;
    const bool noRecord = kind == kCollKindNone || kind == kCollKindUnbounded;
    const size_t data = noRecord ? 0 : collShapeRecordSize(kind);
    if (!noRecord && data == 0)
        return 0;
    sizes[kSimBlockBody] = sizeof(SimActor);
    sizes[kSimBlockShape] = sizeof(CollShape);
    sizes[kSimBlockData] = data;
    sizes[kSimBlockPlaced] = data;
    sizes[kSimBlockLink] = withLink ? sizeof(SimAnimLink) : 0;
    size_t total = 0;
    for (int i = 0; i < kSimBlockPieces; ++i)
        total += AlignUp(sizes[i]);
    return total;
}

size_t simCreateActorBlock(int32_t kind, SimActor** body, CollShape** shape, void** data, size_t* dataSize,
                           int withLink, const AllocParams* params)
{
    *body = nullptr;
    *shape = nullptr;
    *data = nullptr;
    if (dataSize)
        *dataSize = 0;
    size_t sizes[kSimBlockPieces];
    const size_t total = simActorBlockSizes(kind, withLink, sizes);
    if (total == 0) {
        bkMessage("simCreateActorBlock: kind %d cannot be pre-laid\n", int(kind));
        return 0;
    }
    auto* bytes = static_cast<unsigned char*>(
        bkAlloc(total, &ParamsOr(params), kAllocKindRaw, kBlockAlignment, __FILE__, __LINE__));
    if (!bytes) {
        bkMessage("simCreateActorBlock: no memory for %u bytes\n", unsigned(total));
        return 0;
    }
    std::memset(bytes, 0, total);
    unsigned char* at[kSimBlockPieces];
    size_t offset = 0;
    for (int i = 0; i < kSimBlockPieces; ++i) {
        at[i] = sizes[i] ? bytes + offset : nullptr;
        offset += AlignUp(sizes[i]);
    }
    auto* made = ::new (at[kSimBlockBody]) SimActor;
    made->node = {kCollNoNode, nullptr};
    collNodeRef node = kCollNullNode;
    if (!collNodeCreate(&node, kNodeName, 0)) {
        bkFree(bytes, 1);
        return 0;
    }
    made->node = {node.handle, node.block};
    made->placedShape = at[kSimBlockPlaced];
    made->animLink = at[kSimBlockLink] ? ::new (at[kSimBlockLink]) SimAnimLink : nullptr;
    if (made->animLink) {
        made->animLink->flags = 0;
        made->animLink->actor = nullptr;
        made->animLink->first = nullptr;
        made->animLink->second = nullptr;
    }
    *body = made;
    *shape = ::new (at[kSimBlockShape]) CollShape;
    *data = at[kSimBlockData];
    if (dataSize)
        *dataSize = sizes[kSimBlockData];
    return total;
}

void simActorSetUserFlags(SimActor* body, uint32_t mask, uint32_t values)
{
    body->userFlags = (body->userFlags & ~mask) | (mask & values);
}

void simActorSetSystem(SimActor* body, SimSystemRecord* system)
{
    body->system = system;
}

CollShape* simActorGetShape(const SimActor* body, void** data, int32_t* kind, int placed)
{
    if (kind)
        *kind = int32_t(body->kind);
    if (data)
        *data = placed ? body->placedShape : (body->shape ? body->shape->data : nullptr);
    return body->shape;
}

