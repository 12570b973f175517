// Creating, destroying and copying the settings of bodies.

#include "engine/physics/sim_body.h"

#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_world_rings.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <new>

using namespace simbody;

namespace {

constexpr uint32_t kAlignment = 16;
constexpr const char kNodeName[] = "Unknown";
// The flags a body takes from another's settings.
constexpr uint32_t kCopiedFlags = 0x070fffff;
constexpr uint32_t kCopiedUserFlags = 0xffff0000;
// Guards the destruction of contacts against a list that does not move on.
constexpr int kContactLimit = 1 << 20;

const AllocParams& ParamsOr(const AllocParams* params)
{
    return params ? *params : MemoryCategoryTable[kMemCategorySimulation];
}

// A body made without a shape carries one directly behind its record.
CollShape* EmbeddedShape(SimActor* body)
{
    return reinterpret_cast<CollShape*>(reinterpret_cast<unsigned char*>(body) + sizeof(SimActor));
}
static_assert(sizeof(SimActor) % alignof(CollShape) == 0, "the embedded shape follows the record aligned");

} // namespace

SimActor* simCreateActor(SimActor* storage, CollShape* shape, const Vector3* position, const Quaternion* orientation,
                         uint32_t flags, uint32_t material, void* owner, const AllocParams* params)
{
    const Vector3 at = position ? *position : kCleared;
    SimActor* body = storage;
    collNodeRef node = kCollNullNode;
    uint32_t word = flags;
    void* preLaidCopy = nullptr;
    if (storage) {
        word |= kSimActorCallerStorage;
        // A pre-laid block brings its node and the storage of its placed copy; any other
        // storage gets a new node at init.
        if (flags & kSimActorPreLaid) {
            node = NodeOf(storage);
            preLaidCopy = storage->placedShape;
        }
    } else {
        const size_t size = sizeof(SimActor) + (shape ? 0 : sizeof(CollShape));
        void* block = bkAlloc(size, &ParamsOr(params), kAllocKindRaw, kAlignment, __FILE__, __LINE__);
        if (!block) {
            bkMessage("simCreateActor: no memory for a body\n");
            return nullptr;
        }
        body = ::new (block) SimActor;
        if (!collNodeCreate(&node, kNodeName, 0)) {
            bkMessage("simCreateActor: no collision node for a body\n");
            bkFree(block, 1);
            return nullptr;
        }
    }
    simActorSetCreationValues(body, word, material, owner, orientation);
    body->node = {node.handle, node.block};
    body->placedShape = preLaidCopy;
    if (!collGetNodeCalls().init(&node, 0, body, nullptr, 0, kNodeName, 0)) {
        bkMessage("simCreateActor: the body's collision node could not be set up\n");
        if (!storage) {
            collGetNodeCalls().release(&node, kNodeName, 0);
            bkFree(body, 1);
        }
        return nullptr;
    }
    body->node = {node.handle, node.block};
    if (!storage && !shape)
        shape = collShapeSetup(EmbeddedShape(body), kCollKindNone, nullptr, 0.0f, nullptr, 0, params);
    simActorSetShape(body, shape, at);
    simActorSetFlags(body, 0xFFFFFFFFu, body->flags);
    // The flag setter marks a body immovable only when it turns locked, and this one was locked
    // from the start: without the mark a locked dynamic body would be pushed by what hits it.
    if (body->flags & kSimActorLocked)
        body->pushClasses |= 1u;
    body->userFlags = kSimUserFlagsDefault;
    return body;
}

SimActor* simDestroyActor(SimActor* body)
{
    if (!body)
        return nullptr;
    if (body->destroyCallback)
        body->destroyCallback(body->world, body);
    simActorWake(body, 0);
    for (int n = 0; body->contacts && n < kContactLimit; ++n) {
        void* head = body->contacts;
        simGetWorldCalls().destroyContact(body);
        if (body->contacts == head)
            break;
    }
    if (body->world)
        simWorldRemoveActor(body->world, body);
    simActorReleaseShape(body, nullptr);
    collNodeRef node = NodeOf(body);
    collGetNodeCalls().release(&node, kNodeName, 0);
    body->node = {node.handle, node.block};
    if ((body->flags & kSimActorFreesOwner) && body->owner) {
        bkFree(body->owner, 1);
        body->owner = nullptr;
    }
    simActorSetAnimLink(body, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
    if (body->flags & kSimActorCallerStorage) {
        body->state |= kSimStateDestroyed;
        return body;
    }
    bkFree(body, 1);
    return nullptr;
}

void simActorCopySettings(SimActor* destination, const SimActor* source)
{
    destination->frictionOverride = source->frictionOverride;
    destination->gravityScale = source->gravityScale;
    destination->material = source->material;
    destination->meshContactLimit = source->meshContactLimit;
    destination->maxSpeed = source->maxSpeed;
    destination->minSpeed = source->minSpeed;
    destination->pushMask = source->pushMask;
    destination->pushClasses = source->pushClasses;
    destination->contactParamB = source->contactParamB;
    destination->contactParamA = source->contactParamA;
    simActorSetFlags(destination, kCopiedFlags, source->flags);
    destination->userFlags = (destination->userFlags & ~kCopiedUserFlags) | (source->userFlags & kCopiedUserFlags);
}
