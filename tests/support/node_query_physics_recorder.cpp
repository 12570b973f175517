#include "support/node_query_physics_recorder.h"

namespace test_support {

namespace {

template <class Map>
auto* Find(Map& map, const typename Map::key_type& key)
{
    auto it = map.find(key);
    return it != map.end() ? &it->second : nullptr;
}

} // namespace

NodeQueryPhysicsRecorder::NodeQueryPhysicsRecorder() : previous_(SetNodeQueryPhysicsPort(this)) {}

NodeQueryPhysicsRecorder::~NodeQueryPhysicsRecorder()
{
    SetNodeQueryPhysicsPort(previous_);
}

int NodeQueryPhysicsRecorder::ObjectKind(SimulationObjectBase* object)
{
    const RecordedObject* o = Find(objects, object);
    return o != nullptr ? o->kind : 0;
}

const void* NodeQueryPhysicsRecorder::ObjectBody(SimulationObjectBase* object)
{
    const RecordedObject* o = Find(objects, object);
    return o != nullptr ? o->body : nullptr;
}

const void* NodeQueryPhysicsRecorder::ObjectSystem(SimulationObjectBase* object)
{
    const RecordedObject* o = Find(objects, object);
    return o != nullptr ? o->system : nullptr;
}

int NodeQueryPhysicsRecorder::BodyShapeKind(const void* body)
{
    const RecordedQueryBody* b = Find(bodies, body);
    return b != nullptr ? b->shape : kCollShapeNone;
}

const PhysicsContact* NodeQueryPhysicsRecorder::FindContactWith(SimulationObjectBase* object, const void* body)
{
    contactQueries.emplace_back(object, body);
    const PhysicsContact* const* c = Find(contacts, std::make_pair(object, body));
    return c != nullptr ? *c : nullptr;
}

const PhysicsContact* NodeQueryPhysicsRecorder::FindSystemContact(SimulationObjectBase* object, const void* system)
{
    return FindContactWith(object, system);
}

const void* NodeQueryPhysicsRecorder::SystemRootBody(const void* system)
{
    const RecordedQuerySystem* s = Find(systems, system);
    return s != nullptr ? s->root : nullptr;
}

int NodeQueryPhysicsRecorder::SystemPartCount(const void* system)
{
    const RecordedQuerySystem* s = Find(systems, system);
    return s != nullptr ? int(s->parts.size()) : 0;
}

const void* NodeQueryPhysicsRecorder::SystemPartBody(const void* system, int index)
{
    const RecordedQuerySystem* s = Find(systems, system);
    return s != nullptr && index >= 0 && index < int(s->parts.size()) ? s->parts[size_t(index)] : nullptr;
}

bool NodeQueryPhysicsRecorder::BodyTouching(const void* body)
{
    const RecordedQueryBody* b = Find(bodies, body);
    return b != nullptr && b->touching;
}

const PhysicsContact* NodeQueryPhysicsRecorder::BodyContactSlot(const void* body, int slot)
{
    const RecordedQueryBody* b = Find(bodies, body);
    return b != nullptr && slot >= 0 && slot < kBodyContactSlots ? b->slots[slot] : nullptr;
}

const PhysicsContact* NodeQueryPhysicsRecorder::BodyStandingContact(const void* body)
{
    const RecordedQueryBody* b = Find(bodies, body);
    return b != nullptr ? b->standing : nullptr;
}

CQWorldNode* NodeQueryPhysicsRecorder::BodyNode(const void* body)
{
    const RecordedQueryBody* b = Find(bodies, body);
    return b != nullptr ? b->node : nullptr;
}

uint32_t NodeQueryPhysicsRecorder::CollisionFlags(SimulationObjectBase* object)
{
    const RecordedObject* o = Find(objects, object);
    return o != nullptr ? o->flags : 0;
}

void NodeQueryPhysicsRecorder::SetCollisionFlags(SimulationObjectBase* object, uint32_t mask, uint32_t value)
{
    RecordedObject& o = objects[object];
    o.flags = (o.flags & ~mask) | (value & mask);
}

int NodeQueryPhysicsRecorder::TestSegment(BehaviourSimulationBase* simulation, const Vector3& start,
                                          const Vector3& segment, const PhysicsSegmentQuery& query,
                                          PhysicsSegmentHit* out)
{
    RecordedSegment record{simulation, start, segment, query, {}};
    for (const auto& [object, o] : objects)
        record.flagsDuring[object] = o.flags;
    segments.push_back(record);
    int written = 0;
    for (const PhysicsSegmentHit& hit : hits) {
        if (written >= query.maxHits)
            break;
        out[written++] = hit;
    }
    return written;
}

} // namespace test_support
