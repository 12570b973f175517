#include "engine/physics/world/sim_world_update.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/collision_detect.h"
#include "engine/physics/collision/collision_impulse.h"
#include "engine/physics/collision/event_reduction.h"
#include "engine/physics/dynamics/constraint_passes.h"
#include "engine/physics/dynamics/island_sleep.h"
#include "engine/physics/dynamics/joint_forces.h"
#include "engine/physics/dynamics/joint_prepare.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/contact_response.h"
#include "engine/physics/world/sim_actor_motion.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/physics/world/system_sync.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"

#include <atomic>
#include <cmath>

namespace {

// A substep runs once more than this share of a step has gathered; a leftover below it,
// either way, is dropped. The share is taken at single precision.
constexpr float kSubstepThreshold = 0.02f;
// An event this early in the pass, closing this slowly, is answered now.
constexpr float kRestingFraction = 0.001f;
constexpr float kRestingClosure = 0.01f;
// The impact fraction that says every event rests.
constexpr float kNoImpact = 2.0f;

void PrepareJointsStage(SimWorld* world, float)
{
    simWorldPrepareJoints(world);
}

void MeshUpdateStage(SimWorld* world, SimActor* body, float frameTime)
{
    simMeshUpdateHook(world, body, &frameTime);
}

void MeshEndStage(SimWorld* world, SimActor* body)
{
    simMeshEndHook(world, body);
}

// Every stage's real code; a table that tests install may leave stages null to skip them.
SimStepHooks BuiltInHooks()
{
    SimStepHooks h{};
    h.force = simActorForceStep;
    h.integrate = simDefaultIntegrateCallback;
    h.integrateVelocity = simActorIntegrateVelocity;
    h.predictAndRest = simActorPredictAndRestStep;
    h.collisionDetect = simCollisionDetect;
    h.refreshContacts = simContactRefreshAll;
    h.contactResponse = simContactResponseStage;
    h.contactCorrection = simContactCorrectionStage;
    h.cacheNewContacts = simContactCacheEvents;
    h.reduceContacts = simReduceContacts;
    h.contactCallbacks = simContactCallbacks;
    h.bounce = simBounceCallback;
    h.sleepByIsland = simSleepByIsland;
    h.sleepBySystem = simSleepBySystem;
    h.constraintPasses = simConstraintPassStage;
    h.prepareJoints = PrepareJointsStage;
    h.applyJointForces = simWorldApplyJointForces;
    h.applySprings = simWorldApplySprings;
    h.systemsFromActors = simWorldSystemsFromActors;
    h.systemUpdate = simWorldSystemWork;
    h.actorsFromSystems = simWorldActorsFromSystems;
    h.nodesFromActors = simWorldUpdateNodes;
    h.followImpulses = simWorldFollowImpulses;
    h.meshUpdate = MeshUpdateStage;
    h.meshEnd = MeshEndStage;
    return h;
}

const SimStepHooks kBuiltInHooks = BuiltInHooks();
const SimStepHooks* g_hooks = &kBuiltInHooks;

// The world being updated. The batch buffers, the refit queue and the island and solver state
// are the process's, so one update at a time.
std::atomic<SimWorld*> g_updating{nullptr};

class UpdateGuard {
public:
    explicit UpdateGuard(SimWorld* world)
    {
        SimWorld* expected = nullptr;
        entered_ = g_updating.compare_exchange_strong(expected, world);
    }
    ~UpdateGuard()
    {
        if (entered_)
            g_updating.store(nullptr);
    }
    UpdateGuard(const UpdateGuard&) = delete;
    UpdateGuard& operator=(const UpdateGuard&) = delete;
    bool Entered() const { return entered_; }

private:
    bool entered_ = false;
};

SimWorldActorCallback* IntegrateOf(const SimWorld* world)
{
    return world->integrateCallback != nullptr ? world->integrateCallback : g_hooks->integrate;
}

// The force stage consults the world's force callback itself (after a body's own); a table
// without a force stage calls the world's directly.
SimWorldActorCallback* ForceOf(const SimWorld* world)
{
    return g_hooks->force != nullptr ? g_hooks->force : world->forceCallback;
}

SimWorldBounce* BounceOf(const SimWorld* world)
{
    return world->bounceCallback != nullptr ? world->bounceCallback : g_hooks->bounce;
}

// Calls `call` (world, body, length) for every body of active ring 0.
void EachActive(SimWorld* world, SimWorldActorCallback* call, float length)
{
    if (call == nullptr)
        return;
    struct Visit {
        SimWorldActorCallback* call;
        float length;
    } visit{call, length};
    simWorldForEachActive(
        world,
        [](SimWorld* w, SimActor* body, void* user) {
            const auto* v = static_cast<const Visit*>(user);
            v->call(w, body, v->length);
            return 1;
        },
        &visit, 0);
}

bool SamePair(const SimCollisionEvent& a, const SimCollisionEvent& b)
{
    return a.actorA == b.actorA && a.actorB == b.actorB;
}

// A missing body (world geometry) does not hold a pair back.
uint32_t UserFlagsOf(const SimActor* body)
{
    return body != nullptr ? body->userFlags : ~0u;
}

uint32_t FlagsOf(const SimActor* body)
{
    return body != nullptr ? body->flags : 0u;
}

// Marks the group [begin, end) handled and, when its pair takes answers, bounces each of its
// approaching events. True when the bounce call was made for one of them.
bool AnswerGroup(SimWorld* world, int32_t begin, int32_t end)
{
    SimCollisionEvent* events = world->events;
    int32_t ignored = 0;
    for (int32_t i = begin; i < end; ++i) {
        events[i].handledFlags |= kSimEventHandled;
        if (events[i].contact.contactFlags & kSimEventNotAnswered)
            ++ignored;
    }
    const SimActor* a = events[begin].actorA;
    const SimActor* b = events[begin].actorB;
    const bool callbacks = (UserFlagsOf(a) & UserFlagsOf(b) & world->stageFlags & kSimUserEventCallbacks) != 0;
    const bool swept = ((FlagsOf(a) | FlagsOf(b)) & kSimActorSwept) != 0;
    if (!callbacks && !swept)
        return false;
    const int32_t answerable = (end - begin) - ignored;
    SimWorldBounce* bounce = BounceOf(world);
    if (answerable <= 0 || bounce == nullptr)
        return false;
    const float share = 1.0f / float(answerable);
    bool called = false;
    for (int32_t i = begin; i < end; ++i) {
        SimCollisionEvent& event = events[i];
        if ((event.contact.contactFlags & kSimEventNotAnswered) ||
            !(bVector3Dot(event.contact.normal, event.relativeVelocity) < 0.0f))
            continue;
        bounce(world, &event, share);
        called = true;
    }
    return called;
}

// The end of the group of consecutive events of `first`'s pair, among [first, limit).
int32_t GroupEnd(const SimCollisionEvent* events, int32_t first, int32_t limit)
{
    int32_t end = first + 1;
    while (end < limit && SamePair(events[end], events[first]))
        ++end;
    return end;
}

} // namespace

const SimStepHooks& simGetStepHooks()
{
    return *g_hooks;
}

const SimStepHooks* simSetStepHooks(const SimStepHooks* hooks)
{
    const SimStepHooks* previous = g_hooks;
    g_hooks = hooks != nullptr ? hooks : &kBuiltInHooks;
    return previous;
}

int simWorldForEachActive(SimWorld* world, SimWorldActorVisit* visit, void* user, int ring)
{
    return simWorldForEachActiveMasked(world, visit, user, ring, 0, 0, 0);
}

int simWorldForEachActiveMasked(SimWorld* world, SimWorldActorVisit* visit, void* user, int ring, uint32_t mask,
                                uint32_t value, int frontOnly)
{
    if (ring < 0 || ring > 1 || world->awakeRings[ring] == nullptr)
        return 1;
    SimActor* sentinel = world->awakeRings[ring];
    for (SimActor* body = sentinel->nextActive; body != nullptr && body != sentinel;) {
        SimActor* next = body->nextActive;
        if (frontOnly && !(body->flags & kSimActorAnimated))
            break;
        if ((body->flags & mask) == value && visit(world, body, user) == 0)
            return 0;
        body = next;
    }
    return 1;
}

bool simEventIsResting(const SimCollisionEvent& event)
{
    if (event.contact.fraction == 0.0f)
        return true;
    return event.contact.fraction <= kRestingFraction &&
           std::fabs(event.contact.fraction * bVector3Dot(event.contact.normal, event.relativeVelocity)) <
               kRestingClosure;
}

void simWorldAnswerRestingEvents(SimWorld* world, float passLength)
{
    SimCollisionEvent* events = world->events;
    const int32_t count = world->eventCount;
    for (int32_t i = 0; i < count;) {
        if (!simEventIsResting(events[i])) {
            ++i;
            continue;
        }
        int32_t end = i + 1;
        while (end < count && simEventIsResting(events[end]) && SamePair(events[end], events[i]))
            ++end;
        if (AnswerGroup(world, i, end)) {
            // The bounce changed their velocities: their predicted pose must follow.
            if (SimWorldActorCallback* integrate = IntegrateOf(world)) {
                if (events[i].actorA != nullptr)
                    integrate(world, events[i].actorA, passLength);
                if (events[i].actorB != nullptr)
                    integrate(world, events[i].actorB, passLength);
            }
        }
        i = end;
    }
}

void simWorldAnswerAllEvents(SimWorld* world)
{
    const int32_t count = world->eventCount;
    for (int32_t i = 0; i < count;) {
        const int32_t end = GroupEnd(world->events, i, count);
        AnswerGroup(world, i, end);
        i = end;
    }
}

float simWorldAdvanceToImpact(SimWorld* world, float passLength)
{
    const int32_t count = world->eventCount;
    if (count <= 0)
        return passLength;
    SimCollisionEvent* events = world->events;
    const bool final = (world->flags & kSimWorldFinalPass) != 0;
    float f = kNoImpact;
    int32_t first = 0;
    int32_t last = count - 1;
    if (world->flags & kSimWorldOnePass) {
        f = 1.0f;
    } else {
        for (int32_t i = 0; i < count; ++i)
            if (!simEventIsResting(events[i]) && events[i].contact.fraction < f)
                f = events[i].contact.fraction;
        if (f == kNoImpact)
            return passLength;
        first = -1;
        for (int32_t i = 0; i < count; ++i) {
            if (events[i].contact.fraction == f) {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
    }
    // The events that take part: [from, to).
    int32_t from = first;
    int32_t to = last + 1;
    if (f != 1.0f) {
        world->passLength = f * passLength;
        if (final) {
            from = 0;
            to = count;
        } else {
            EachActive(world, IntegrateOf(world), world->passLength);
        }
    }
    for (int32_t i = from; i < to;) {
        if (simEventIsResting(events[i]) || (!final && events[i].contact.fraction != f)) {
            ++i;
            continue;
        }
        const int32_t end = GroupEnd(events, i, to);
        AnswerGroup(world, i, end);
        i = end;
    }
    return f != 1.0f && !final ? f * passLength : passLength;
}

float simWorldStep(SimWorld* world, float passLength, uint32_t, uint32_t collisionOptions)
{
    const SimStepHooks& h = *g_hooks;
    world->passLength = passLength;
    world->collisionOptions = collisionOptions;

    EachActive(world, ForceOf(world), passLength);
    if (h.refreshContacts)
        h.refreshContacts(world);
    if (h.prepareJoints)
        h.prepareJoints(world, passLength);
    if ((world->stageFlags & kSimStageContactResponse) && h.contactResponse)
        h.contactResponse(world, passLength);
    if (world->jointRecordCount > 0 && (world->stageFlags & kSimStageJointForces) && h.applyJointForces)
        h.applyJointForces(world, passLength);
    if (world->springCount > 0 && h.applySprings)
        h.applySprings(world, passLength);
    EachActive(world, h.integrateVelocity, passLength);
    if (!(world->flags & kSimWorldNoSystemSync) && h.systemsFromActors)
        h.systemsFromActors(world, passLength);
    if ((world->stageFlags & kSimStageConstraintPasses) && h.constraintPasses)
        h.constraintPasses(world, passLength);
    if (world->systemCount > 0 && h.systemUpdate)
        h.systemUpdate(world, passLength);
    EachActive(world, h.predictAndRest, passLength);
    if (!(world->createFlags & kSimCreateNoSleep)) {
        if (world->createFlags & kSimCreateSleepBySystem) {
            if (h.sleepBySystem)
                h.sleepBySystem(world);
        } else if (h.sleepByIsland) {
            h.sleepByIsland(world);
        }
    }
    if (h.collisionDetect)
        h.collisionDetect(world);
    if (h.reduceContacts)
        h.reduceContacts(world);
    if (h.contactCallbacks)
        h.contactCallbacks(world);

    float consumed = passLength;
    if (world->flags & kSimWorldOnePass) {
        simWorldAnswerAllEvents(world);
    } else {
        simWorldAnswerRestingEvents(world, passLength);
        consumed = simWorldAdvanceToImpact(world, passLength);
    }

    simWorldForEachActiveMasked(
        world,
        [](SimWorld*, SimActor* body, void*) {
            simActorCommitMove(body);
            return 1;
        },
        nullptr, 0, kSimActorNoIntegration, 0, 0);
    if ((world->stageFlags & kSimStageContactCorrection) && h.contactCorrection)
        h.contactCorrection(world);
    if (world->eventCount > 0 && h.cacheNewContacts)
        h.cacheNewContacts(world);
    return consumed;
}

int32_t simWorldSubstep(SimWorld* world, float stepLength, uint32_t, uint32_t collisionOptions)
{
    int32_t n = 1;
    if ((world->flags & kSimWorldOnePass) || world->maximumPasses == 1) {
        world->flags |= kSimWorldFinalPass;
    } else {
        world->flags &= ~kSimWorldFinalPass;
        n = world->maximumPasses - 1;
    }
    float remaining = stepLength;
    int32_t passes = 0;
    do {
        if (passes >= n)
            world->flags |= kSimWorldFinalPass;
        remaining -= simWorldStep(world, remaining, world->flags, collisionOptions);
        ++passes;
    } while (remaining > 0.0f);
    if (!(world->flags & kSimWorldNoSystemSync) && g_hooks->nodesFromActors)
        g_hooks->nodesFromActors(world);
    if (world->afterSubstep)
        world->afterSubstep(world);
    return passes;
}

int32_t simWorldUpdate(SimWorld* world, float frameTime, uint32_t flags, uint32_t collisionOptions)
{
    UpdateGuard guard(world);
    if (!guard.Entered()) {
        bkMessage("simWorldUpdate: an update is already running in this process; this one is refused\n");
        return 0;
    }
    const SimStepHooks& h = *g_hooks;
    if (!(flags & kSimUpdateKeepFlags))
        world->flags = flags;
    if (world->flags & kSimWorldPaused) {
        if (h.nodesFromActors)
            h.nodesFromActors(world);
        if (h.actorsFromSystems)
            h.actorsFromSystems(world);
        return 0;
    }
    const float step = world->stepLength;
    // A step of zero, below zero or not a number would never use up the accumulator.
    if (!(step > 0.0f)) {
        bkMessage("simWorldUpdate: a step length of %g cannot advance the world\n", double(step));
        return 0;
    }
    world->lastFrameTime = frameTime;
    world->flags |= kSimWorldFirstSubstep;
    if (!(world->flags & kSimWorldNoSystemSync)) {
        if (!(world->flags & kSimWorldNoFollowImpulses) && h.followImpulses)
            h.followImpulses(world, frameTime);
        if (!(world->flags & kSimWorldNoMeshHooks) && h.meshUpdate) {
            struct Visit {
                SimWorldActorCallback* call;
                float frameTime;
            } visit{h.meshUpdate, frameTime};
            simWorldForEachActiveMasked(
                world,
                [](SimWorld* w, SimActor* body, void* user) {
                    const auto* v = static_cast<const Visit*>(user);
                    v->call(w, body, v->frameTime);
                    return 1;
                },
                &visit, 0, kSimActorNotTreeMesh, 0, 1);
        }
    }
    const float limit = step * kSubstepThreshold;
    world->accumulator += frameTime;
    int32_t passes = 0;
    while (world->accumulator > limit) {
        const float rest = world->accumulator - step;
        if (rest > limit)
            world->flags &= ~kSimWorldLastSubstep;
        else
            world->flags |= kSimWorldLastSubstep;
        passes += simWorldSubstep(world, step, world->flags, collisionOptions);
        world->time += step;
        world->flags &= ~kSimWorldFirstSubstep;
        world->accumulator = rest;
    }
    if (!(world->flags & kSimWorldNoSystemSync)) {
        if (h.actorsFromSystems)
            h.actorsFromSystems(world);
        if (h.meshEnd) {
            simWorldForEachActiveMasked(
                world,
                [](SimWorld* w, SimActor* body, void*) {
                    g_hooks->meshEnd(w, body);
                    return 1;
                },
                nullptr, 0, kSimActorNotTreeMesh, 0, 0);
        }
    }
    if (std::fabs(world->accumulator) < limit)
        world->accumulator = 0.0f;
    return passes;
}
