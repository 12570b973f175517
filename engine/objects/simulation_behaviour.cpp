#include "engine/objects/simulation_behaviour.h"

#include "engine/collision/collision_node.h"
#include "engine/core/application.h"
#include "engine/core/frame_loop.h"
#include "engine/physics/collision/collision_query.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/name_hash.h"

#include <cmath>

namespace {

// World flags.
constexpr uint32_t kFlagsStart = 0x400;
constexpr uint32_t kContactModeZero = 0x40;
constexpr uint32_t kContactModeOne = 0x80;
constexpr uint32_t kFlag10 = 0x10;
constexpr uint32_t kFlag20 = 0x20;
constexpr uint32_t kNeitherPairFlags = 0x4 | 0x8;
constexpr uint32_t kNoRestValue = 0x200;
constexpr uint32_t kRestSnapshots = 0x100000;
constexpr uint32_t kUnscaled = 0x200000;
constexpr uint32_t kSecondWordBit = 0x10;
// Creation flags that say where a record lies, not how to make a world.
constexpr uint32_t kStorageMarks = 0xC0000000;
// A world made from a creation record.
constexpr uint32_t kRecordFlags = 0x40C;
constexpr int32_t kRecordContactCapacity = 16;
constexpr int32_t kRecordSolverRows = -1;
constexpr int32_t kRecordType = 1;
constexpr float kRecordValue = 1.0f;
constexpr float kRecordMaximumStep = 0.033333335f;
constexpr uint32_t kRecordExtraFlags = 0x108000;
// Solver rows per iteration, and the fewest a world gets unless flag 0x10 is set.
constexpr int32_t kRowsPerIteration = 6;
constexpr int32_t kFewestSolverRows = 10;
// A fitted step within 2% of the world's own is not worth changing the step size for.
constexpr float kStepTolerance = 0.02f;

// A sector's node only gathers the nodes below it.
constexpr uint32_t kSectorNodeFlags = 0x400;
constexpr char kNodeName[] = "Unknown";

float UnitScale()
{
    return g_application != nullptr && g_application->unitScale != 0.0f ? g_application->unitScale : 1.0f;
}

int32_t SolverModeOf(int32_t stored)
{
    switch (stored) {
    case 0:
        return 3;
    case 1:
        return 2;
    case 2:
        return 1;
    default:
        return 0;
    }
}

} // namespace

CQBehaviourSimulation::CQBehaviourSimulation(CQWorldNode* owner) : BehaviourSimulationBase(owner) {}

CQBehaviourSimulation::~CQBehaviourSimulation()
{
    // A record that was never created, or whose creation failed, holds nothing.
    if (world.block)
        simDestroyWorld(&world);
}

uint32_t CQBehaviourSimulation::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

uint32_t CQBehaviourSimulation::GetBaseTypeId()
{
    static const uint32_t id = HashName(kRegisteredName);
    return id;
}

bool CQBehaviourSimulation::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || typeId == GetBaseTypeId() || CQBehaviour::IsA(typeId);
}

void CQBehaviourSimulation::ReadData(CQMode_World* mode)
{
    CQDataReader& r = mode->reader;
    const float scale = UnitScale();
    Vector3 gravity{};
    gravity.x = r.ReadFloat() * scale;
    gravity.y = r.ReadFloat() * scale;
    gravity.z = r.ReadFloat() * scale;
    const float parameterValue = r.ReadFloat();
    const float simulationRate = r.ReadFloat();
    const float updateRate = r.ReadFloat();
    maximumStep = updateRate != 0.0f ? 1.0f / updateRate : updateRate;
    adaptiveSubsteps = r.ReadInt();
    const int32_t type = r.ReadInt();
    const int32_t bodyCapacity = r.ReadInt();
    const int32_t contactMode = r.ReadInt();
    const int32_t with10 = r.ReadInt();
    const int32_t with20 = r.ReadInt();
    const int32_t secondWord = r.ReadInt();
    const int32_t lastArgument = r.ReadInt();
    const int32_t contactCapacity = r.ReadInt();
    const int32_t jointCapacity = r.ReadInt();
    r.ReadFloat();
    const float linearThreshold = r.ReadFloat() * scale;
    const float angularThreshold = r.ReadFloat();
    const float restValue = r.ReadFloat();
    const float solverScale = r.ReadFloat();
    float a = r.ReadFloat();
    const float b = r.ReadFloat();
    float c = r.ReadFloat();
    const float d = r.ReadFloat();
    const int32_t restSnapshots = r.ReadInt();
    const int32_t unscaled = r.ReadInt();
    const float e = r.ReadFloat();
    float f = r.ReadFloat();
    const float g = r.ReadFloat();
    r.ReadInt();
    r.ReadInt();
    int32_t iterations = r.ReadInt();
    int32_t solverRows = r.ReadInt();
    const int32_t solverPresent = r.ReadInt();
    const int32_t solverMode = solverPresent != 0 ? SolverModeOf(r.ReadInt()) : 0;
    if (unscaled == 0) {
        a *= scale;
        c *= scale;
        f *= scale;
    }

    uint32_t flags = kFlagsStart;
    if (contactMode == 0)
        flags |= kContactModeZero;
    else if (contactMode == 1)
        flags |= kContactModeOne;
    if (with10 != 0)
        flags |= kFlag10;
    if (with20 != 0)
        flags |= kFlag20;
    if ((flags & (kFlag10 | kFlag20)) != (kFlag10 | kFlag20))
        flags |= kNeitherPairFlags;
    if (solverRows <= 0) {
        if (iterations <= 0)
            iterations = contactCapacity;
        solverRows = kRowsPerIteration * iterations;
        if (solverRows < kFewestSolverRows && (flags & kFlag10) == 0)
            solverRows = kFewestSolverRows;
    }

    // A record made again lets go of the world it holds first.
    if (world.block)
        simDestroyWorld(&world);
    simCreateWorld(&world, bodyCapacity, flags, nullptr, 0, jointCapacity, contactCapacity, 0, solverRows,
                   uint32_t(lastArgument));
    simWorldSetParameters(&world, type, scale, parameterValue, maximumStep, 1.0f / simulationRate);
    simWorldSetGravity(&world, gravity);
    simWorldSetRestThresholds(&world, a, b, c, d, e, f, g);
    if (solverScale != 1.0f)
        simWorldSetContactStiffness(&world, world.contactStiffness * solverScale);
    if (secondWord != 0)
        world.collisionOptions &= ~kSecondWordBit;
    else
        world.collisionOptions |= kSecondWordBit;
    world.maximumLinearSpeed = linearThreshold;
    world.maximumAngularSpeed = angularThreshold;
    world.mediumViscosity = restValue;
    if (restValue == 0.0f)
        world.flags |= kNoRestValue;
    if (restSnapshots != 0)
        world.flags |= kRestSnapshots;
    else
        world.flags &= ~kRestSnapshots;
    if (unscaled != 0)
        world.flags |= kUnscaled;
    world.planeLock = solverMode;
    world.owner = this;
}

void CQBehaviourSimulation::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviour::ReadEntityData(record, flag);
    if (record == nullptr)
        return;
    const auto* own = static_cast<const SimulationCreationRecord*>(record);
    // A record made again lets go of the world it holds first.
    if (world.block)
        simDestroyWorld(&world);
    simCreateWorld(&world, own->bodyCapacity, kRecordFlags, nullptr, 0, kRecordContactCapacity, own->contactCapacity, 0,
                   kRecordSolverRows, uint32_t(own->lastArgument));
    simWorldSetParameters(&world, kRecordType, UnitScale(), kRecordValue, kRecordMaximumStep,
                          1.0f / float(own->stepRate));
    world.owner = this;
    world.flags |= kRecordExtraFlags;
}

void CQBehaviourSimulation::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                   const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (!target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<CQBehaviourSimulation*>(target);
    SimWorld& to = copy->world;
    if (to.block)
        simDestroyWorld(&to);
    // The creation arguments again: the flags as given, without the marks of the record's storage.
    simCreateWorld(&to, world.bodyCapacity, world.createFlags & ~kStorageMarks, world.materials, world.materialCount,
                   world.contactCapacity, world.jointCapacity, world.userValue, world.solverRowCapacity,
                   uint32_t(world.lastArgument));
    simWorldSetGravity(&to, world.gravity);
    to.restLinearSquared = world.restLinearSquared;
    to.restAngularSquared = world.restAngularSquared;
    to.restLinearAccelerationSquared = world.restLinearAccelerationSquared;
    to.restAngularAccelerationSquared = world.restAngularAccelerationSquared;
    to.restDelay = world.restDelay;
    to.restDistanceSquared = world.restDistanceSquared;
    to.restAngleLimit = world.restAngleLimit;
    to.flags = world.flags;
    to.stageFlags = world.stageFlags;
    to.collisionOptions = world.collisionOptions;
    to.maximumLinearSpeed = world.maximumLinearSpeed;
    to.maximumAngularSpeed = world.maximumAngularSpeed;
    to.mediumViscosity = world.mediumViscosity;
    to.planeLock = world.planeLock;
    to.contactStiffness = world.contactStiffness;
    to.contactDampingRate = world.contactDampingRate;
    to.thirdRate = world.thirdRate;
    to.jointStiffnessRate = world.jointStiffnessRate;
    to.jointDampingRate = world.jointDampingRate;
    to.restThreshold = world.restThreshold;
    to.tolerance = world.tolerance;
    to.toleranceSquared = world.toleranceSquared;
    to.baseTolerance = world.baseTolerance;
    to.baseValue = world.baseValue;
    to.unitScale = world.unitScale;
    // Without the step the copy could not be stepped like its source.
    to.stepLength = world.stepLength;
    to.passLength = world.passLength;
    to.stepArgument = world.stepArgument;
    copy->maximumStep = maximumStep;
    copy->adaptiveSubsteps = adaptiveSubsteps;
    to.owner = copy;
}

void CQBehaviourSimulation::Step()
{
    // A behaviour whose data never made its world has nothing to advance.
    if (!world.block)
        return;
    float dt = timedelta;
    const float step = world.stepLength;
    if (maximumStep < dt) {
        if (g_application != nullptr && g_application->timeScaleOn)
            dt = std::fmin(dt, maximumStep * g_application->timeScale);
        else
            dt = maximumStep;
    }
    bool changed = false;
    // A zero step has no substeps to fit, and a step size of 0 would ruin the world's rates.
    if (adaptiveSubsteps != 0 && dt > 0.0f) {
        float substeps = std::floor(dt / step + 0.5f);
        // Also catches a world without a step size (the quotient is not a number).
        if (!(substeps >= 1.0f))
            substeps = 1.0f;
        const float fitted = dt / substeps;
        if (std::fabs(fitted / step - 1.0f) > kStepTolerance) {
            simWorldSetStepLength(&world, fitted);
            changed = true;
        }
    }
    simWorldUpdate(&world, dt, kSimUpdateKeepFlags, world.collisionOptions);
    if (changed)
        simWorldSetStepLength(&world, step);
}

int CQBehaviourSimulation::RayTest(const Vector3& start, const Vector3& segment, SimQueryParams* query,
                                   SimRayCallback* callback, void* data)
{
    if (world.collisionTree == nullptr || query == nullptr)
        return 0;
    return simWorldRayTest(&world, start, segment, query, callback, data, nullptr);
}

int32_t CQBehaviourSimulation::AddSectorCollisionNode(CQSector*)
{
    return AddCollisionNode(kSectorNodeFlags, -1, nullptr);
}

void CQBehaviourSimulation::RemoveSectorCollisionNode(int32_t handle)
{
    RemoveCollisionNode(handle);
}

int32_t CQBehaviourSimulation::AddCollisionNode(uint32_t kindFlags, int32_t parent, CQBehaviour* owner)
{
    if (world.collisionTree == nullptr)
        return -1;
    collNodeRef made = kCollNullNode;
    if (collGetNodeCalls().init(&made, kindFlags, owner, nullptr, 0, kNodeName, 0) == 0 || !collNodeExists(made))
        return -1;
    collGetNodeCalls().treeInsert(world.collisionTree, made, collNodeFromHandle(uint32_t(parent)), 0);
    return int32_t(made.handle);
}

void CQBehaviourSimulation::RemoveCollisionNode(int32_t handle)
{
    collNodeRef node = collNodeFromHandle(uint32_t(handle));
    if (!collNodeExists(node))
        return;
    if (node.block->tree[collHandleSlot(node.handle)] != nullptr)
        collGetNodeCalls().treeRemove(node.block->tree[collHandleSlot(node.handle)], node, 0);
    collGetNodeCalls().release(&node, kNodeName, 0);
}

void RegisterSimulationBehaviour()
{
    RegisterBehaviourClass<CQBehaviourSimulation>(CQBehaviourSimulation::kRegisteredName, 0);
}
