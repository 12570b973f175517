#include "support/sim_world_recorder.h"

#include "engine/collision/sim_actor.h"

#include <cstring>

namespace test_support {

namespace {

SimWorldRecorder* g_world = nullptr;
NodeCallRecorder* g_nodes = nullptr;

void Record(WorldCall call, SimWorld* world, SimActor* body, const Vector3& offset = {})
{
    if (!g_world)
        return;
    WorldCallRecord record{};
    record.call = call;
    record.world = world;
    record.body = body;
    record.offset = offset;
    g_world->calls.push_back(record);
}

void RecordSystem(WorldCall call, SimSystemRecord* system, float value)
{
    if (!g_world)
        return;
    WorldCallRecord record{};
    record.call = call;
    record.system = system;
    record.value = value;
    g_world->calls.push_back(record);
}

SimActor* Refile(SimWorld* world, SimActor* body)
{
    Record(WorldCall::Refile, world, body);
    return body;
}

void Remove(SimWorld* world, SimActor* body)
{
    Record(WorldCall::Remove, world, body);
    simDefaultWorldCalls().remove(world, body);
}

void DropPairs(SimWorld* world, SimActor* body)
{
    Record(WorldCall::DropPairs, world, body);
}

void RefreshLinks(SimWorld* world, SimActor* body)
{
    Record(WorldCall::RefreshLinks, world, body);
}

void DestroyContact(SimActor* body)
{
    Record(WorldCall::DestroyContact, body->world, body);
    auto* head = static_cast<TestContact*>(body->contacts);
    body->contacts = head ? head->next : nullptr;
}

void RefreshJointMasses(SimWorld* world, SimActor* body)
{
    Record(WorldCall::RefreshJointMasses, world, body);
}

void ShiftJointAnchors(SimWorld* world, SimActor* body, const Vector3& offset)
{
    Record(WorldCall::ShiftJointAnchors, world, body, offset);
}

int32_t CollideActors(SimActor* a, SimActor*, const Vector3*, uint32_t flags, CollContact* contacts, int32_t maximum)
{
    Record(WorldCall::CollideActors, a ? a->world : nullptr, a);
    if (!g_world)
        return 0;
    g_world->lastPairFlags = flags;
    g_world->lastMaximum = maximum;
    int32_t n = 0;
    for (const CollContact& contact : g_world->contacts) {
        if (n >= maximum)
            break;
        contacts[n++] = contact;
    }
    return n;
}

void MaterialParams(SimWorld* world, uint32_t, uint32_t, float* params)
{
    Record(WorldCall::MaterialParams, world, nullptr);
    for (int i = 0; i < 5; ++i)
        params[i] = g_world ? g_world->materialParams[i] : 0.0f;
}

void SetSystemFlags(SimSystemRecord* system, uint32_t mask, uint32_t values)
{
    RecordSystem(WorldCall::SetSystemFlags, system, static_cast<float>(values));
    simDefaultWorldCalls().setSystemFlags(system, mask, values);
}

void RebuildJointGroup(SimSystemRecord* system)
{
    RecordSystem(WorldCall::RebuildJointGroup, system, 0.0f);
    simDefaultWorldCalls().rebuildJointGroup(system);
}

void SolveJointGroup(SimSystemRecord* system, float dt)
{
    RecordSystem(WorldCall::SolveJointGroup, system, dt);
}

constexpr SimWorldCalls kRecording = {Refile,        Remove,        DropPairs,     RefreshLinks, DestroyContact,
                                      RefreshJointMasses, ShiftJointAnchors, CollideActors, MaterialParams,
                                      SetSystemFlags,     RebuildJointGroup, SolveJointGroup};

void RecordNode(NodeCall call, const collNodeRef& node, int mode)
{
    if (g_nodes)
        g_nodes->calls.push_back({call, node, mode});
}

void NodeSetBounds(const collNodeRef& node, float radius, CollAABox* box, void* shapeData)
{
    RecordNode(NodeCall::SetBounds, node, 0);
    BareNodeCalls().setBounds(node, radius, box, shapeData);
}

void NodeSetFlags(const collNodeRef& node, uint32_t mask1, uint32_t value1, uint32_t mask2, uint32_t value2,
                  int refitParent, int updateGroup)
{
    RecordNode(NodeCall::SetFlags, node, 0);
    BareNodeCalls().setFlags(node, mask1, value1, mask2, value2, refitParent, updateGroup);
}

void NodeSetKindFlags(const collNodeRef& node, uint32_t mask, uint32_t values)
{
    RecordNode(NodeCall::SetKindFlags, node, 0);
    BareNodeCalls().setKindFlags(node, mask, values);
}

void NodeInsert(void* tree, const collNodeRef& node, const collNodeRef& parent, int mode)
{
    RecordNode(NodeCall::Insert, node, mode);
    BareNodeCalls().treeInsert(tree, node, parent, mode);
}

void NodeRemove(void* tree, const collNodeRef& node, int keepChildren)
{
    RecordNode(NodeCall::Remove, node, 0);
    BareNodeCalls().treeRemove(tree, node, keepChildren);
}

void NodeRefit(void* tree, const collNodeRef& node, int mode)
{
    RecordNode(NodeCall::Refit, node, mode);
    BareNodeCalls().treeRefit(tree, node, mode);
}

CollNodeCalls RecordingNodeCalls()
{
    CollNodeCalls calls = BareNodeCalls();
    calls.setBounds = NodeSetBounds;
    calls.setFlags = NodeSetFlags;
    calls.setKindFlags = NodeSetKindFlags;
    calls.treeInsert = NodeInsert;
    calls.treeRemove = NodeRemove;
    calls.treeRefit = NodeRefit;
    return calls;
}

const CollNodeCalls kRecordingNodes = RecordingNodeCalls();

} // namespace

SimWorldRecorder::SimWorldRecorder() : previous_(simSetWorldCalls(&kRecording))
{
    g_world = this;
}

SimWorldRecorder::~SimWorldRecorder()
{
    g_world = nullptr;
    simSetWorldCalls(previous_);
}

int SimWorldRecorder::Count(WorldCall call, const SimActor* body) const
{
    int n = 0;
    for (const auto& record : calls)
        if (record.call == call && (!body || record.body == body))
            ++n;
    return n;
}

NodeCallRecorder::NodeCallRecorder() : previous_(collSetNodeCalls(&kRecordingNodes))
{
    g_nodes = this;
}

NodeCallRecorder::~NodeCallRecorder()
{
    g_nodes = nullptr;
    collSetNodeCalls(previous_);
}

int NodeCallRecorder::Count(NodeCall call, int mode) const
{
    int n = 0;
    for (const auto& record : calls)
        if (record.call == call && (mode < 0 || record.mode == mode))
            ++n;
    return n;
}

TestWorld::TestWorld() : storage_(3 * sizeof(SimActor) + alignof(SimActor))
{
    // The sentinels are records that no operation reads beyond their ring links.
    auto at = reinterpret_cast<uintptr_t>(storage_.data());
    at = (at + alignof(SimActor) - 1) & ~uintptr_t(alignof(SimActor) - 1);
    for (int i = 0; i < 3; ++i) {
        sentinels[i] = reinterpret_cast<SimActor*>(at + i * sizeof(SimActor));
        std::memset(static_cast<void*>(sentinels[i]), 0, sizeof(SimActor));
        sentinels[i]->nextActive = sentinels[i];
        sentinels[i]->prevActive = sentinels[i];
        sentinels[i]->nextInWorld = sentinels[i];
        sentinels[i]->prevInWorld = sentinels[i];
    }
    world.awakeRings[0] = sentinels[0];
    world.awakeRings[1] = sentinels[1];
    world.allBodies = sentinels[2];
    world.collisionTree = &tree;
}

void TestWorld::Add(SimActor* body)
{
    body->world = &world;
    SimActor* all = world.allBodies;
    body->nextInWorld = all;
    body->prevInWorld = all->prevInWorld;
    all->prevInWorld->nextInWorld = body;
    all->prevInWorld = body;
    ++world.bodyCount;
    if (!(body->state & kSimStateAsleep) && (body->flags & kSimActorDynamic)) {
        SimActor* ring = world.awakeRings[0];
        body->nextActive = ring;
        body->prevActive = ring->prevActive;
        ring->prevActive->nextActive = body;
        ring->prevActive = body;
    }
}

std::vector<SimActor*> TestWorld::Ring(int ring) const
{
    std::vector<SimActor*> bodies;
    const SimActor* sentinel = world.awakeRings[ring];
    for (SimActor* at = sentinel->nextActive; at && at != sentinel && bodies.size() < 100000; at = at->nextActive)
        bodies.push_back(at);
    return bodies;
}

bool TestWorld::RingsConsistent() const
{
    for (int r = 0; r < 2; ++r) {
        const SimActor* sentinel = world.awakeRings[r];
        const SimActor* at = sentinel;
        size_t steps = 0;
        do {
            if (!at->nextActive || at->nextActive->prevActive != at)
                return false;
            at = at->nextActive;
        } while (at != sentinel && ++steps < 100000);
        if (at != sentinel)
            return false;
    }
    return true;
}

} // namespace test_support
