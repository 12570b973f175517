#include "support/sim_world_recorder.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "support/bare_node_calls.h"

namespace test_support {

namespace {

SimWorldRecorder* g_world = nullptr;
NodeCallRecorder* g_nodes = nullptr;

void Record(WorldCall call, SimWorld* world, SimActor* body)
{
    if (!g_world)
        return;
    WorldCallRecord record{};
    record.call = call;
    record.world = world;
    record.body = body;
    g_world->calls.push_back(record);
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

constexpr SimWorldCalls kRecording = {DropPairs, RefreshLinks, DestroyContact, CollideActors};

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

} // namespace test_support
