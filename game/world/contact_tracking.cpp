#include "game/world/contact_tracking.h"

#include "engine/physics/world/sim_thread.h"
#include "engine/world/world_node.h"

#include <atomic>

bool ContactSet::Contains(const SimActor* body) const
{
    for (SimActor* const* at = bodies; at != end; ++at)
        if (*at == body)
            return true;
    return false;
}

void ContactSet::Add(SimActor* body)
{
    if (end - bodies >= kContactSetCapacity)
        return;
    *end++ = body;
}

void ContactSet::CopyFrom(const ContactSet& other)
{
    const int32_t n = other.Count();
    for (int32_t i = 0; i < n; ++i)
        bodies[i] = other.bodies[i];
    end = bodies + n;
}

bool ContactTrackingListener::Contact(SimWorld* world, SimActor* body, SimActor* other, void* pairRecord,
                                      intptr_t pairValue, int32_t side)
{
    return OnContact(world, body, other, pairRecord, int32_t(pairValue), side) != 0;
}

int ContactTrackingListener::OnContact(SimWorld* world, SimActor* own, SimActor* other, const void*, int32_t, int32_t)
{
    if (world == nullptr || !BodiesOnEnabledNodes(own, other))
        return 1;
    reportingWorld = world;
    AddArriving(other);
    return 1;
}

void ContactTrackingListener::ShiftContactSets()
{
    previous.CopyFrom(current);
    current.CopyFrom(arriving);
    arriving.Clear();
}

bool WorldStepInProgress(const SimWorld* world)
{
    const SimThreadBlock* block = world != nullptr ? world->threadBlock : nullptr;
    return block != nullptr && (block->busy.load(std::memory_order_acquire) != 0 ||
                                block->pending.load(std::memory_order_acquire) != 0);
}

bool ContactTrackingListener::StepInProgress() const
{
    return WorldStepInProgress(owner != nullptr ? owner->CurrentWorld() : nullptr) ||
           WorldStepInProgress(reportingWorld);
}

CQWorldNode* NodeOfBody(const SimActor* body)
{
    CQWorldNode* node = body != nullptr ? static_cast<CQWorldNode*>(body->worldNode) : nullptr;
    return node != nullptr && !node->IsNone() ? node : nullptr;
}

bool BodiesOnEnabledNodes(const SimActor* own, const SimActor* other)
{
    CQWorldNode* a = NodeOfBody(own);
    CQWorldNode* b = NodeOfBody(other);
    return a != nullptr && b != nullptr && (a->Flags() & kNodeEnabled) != 0 && (b->Flags() & kNodeEnabled) != 0;
}
