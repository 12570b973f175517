#include "support/island_world.h"

#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/sim_world_setup.h"

#include <map>

namespace test_support {

IslandWorld::IslandWorld(int32_t pairs, int32_t solverRows)
{
    simCreateWorld(&world, pairs, 0, nullptr, 0, 0, 0, 0, solverRows, 0);
}

IslandWorld::~IslandWorld()
{
    auto unlink = [this](SimJointRecord& r) {
        if (r.ring.next != nullptr) {
            r.ring.prev->next = r.ring.next;
            r.ring.next->prev = r.ring.prev;
            r.ring.next = nullptr;
            r.ring.prev = nullptr;
            --world.jointRecordCount;
        }
    };
    for (SimJointRecord& r : joints_)
        unlink(r);
    for (SimJointRecord* r : linked_)
        unlink(*r);
    for (int32_t i = 0; i <= world.highestContact && i < world.pairCapacity; ++i)
        world.contactCache[i].flags = 0;
    world.contactCount = 0;
    world.highestContact = -1;
    simDestroyWorld(&world);
}

SimActor* IslandWorld::Body(char kind, const Vector3& at)
{
    SimActor& body = bodies_.emplace_back();
    body.flags = kind == 'S' ? 0u : kSimActorDynamic;
    if (kind == 'L')
        body.flags |= kSimActorLocked;
    if (kind == 'Z')
        body.state |= kSimStateAsleep;
    body.position = at;
    body.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int k = 0; k < 4; ++k) {
        body.rotation.m[k][k] = 1.0f;
        body.inverseRotation.m[k][k] = 1.0f;
    }
    body.velocity = {0.0f, 0.0f, 0.0f, 1.0f};
    body.angularVelocity = {0.0f, 0.0f, 0.0f, 1.0f};
    body.force = {0.0f, 0.0f, 0.0f, 1.0f};
    body.torque = {0.0f, 0.0f, 0.0f, 1.0f};
    return &body;
}

void IslandWorld::Mass(SimActor* body, float inverseMass, float inverseInertia)
{
    CollShape& shape = shapes_.emplace_back();
    shape.inverseMass = inverseMass;
    shape.mass = inverseMass != 0.0f ? 1.0f / inverseMass : 0.0f;
    body->shape = &shape;
    body->worldInverseInertia = Matrix44{};
    for (int k = 0; k < 3; ++k)
        body->worldInverseInertia.m[k][k] = inverseInertia;
    body->worldInverseInertia.m[3][3] = 1.0f;
}

SimContact* IslandWorld::Contact(SimActor* a, SimActor* b, uint32_t flags)
{
    const int32_t index = world.highestContact + 1;
    SimContact& c = world.contactCache[index];
    c = SimContact{};
    c.index = index;
    c.flags = kSimContactInUse | flags;
    c.actorA = a;
    c.actorB = b;
    c.contact.normal = {0.0f, 1.0f, 0.0f, 1.0f};
    c.contact.point = {0.0f, 0.0f, 0.0f, 1.0f};
    world.highestContact = index;
    ++world.contactCount;
    return &c;
}

SimJointRecord* IslandWorld::Joint(SimActor* a, SimActor* b, uint32_t flags)
{
    SimJointRecord& r = joints_.emplace_back();
    r.bodyA = a;
    r.bodyB = b;
    r.flags = kSimJointEnabled | kSimJointFirstRecord | flags;
    r.world = &world;
    SimRingLink* sentinel = world.jointRing;
    r.ring.next = sentinel;
    r.ring.prev = sentinel->prev;
    sentinel->prev->next = &r.ring;
    sentinel->prev = &r.ring;
    ++world.jointRecordCount;
    return &r;
}

void IslandWorld::Link(SimJointRecord* record)
{
    SimRingLink* sentinel = world.jointRing;
    record->ring.next = sentinel;
    record->ring.prev = sentinel->prev;
    sentinel->prev->next = &record->ring;
    sentinel->prev = &record->ring;
    ++world.jointRecordCount;
    linked_.push_back(record);
}

std::string IslandLetters(const int32_t* numbers, size_t count)
{
    std::map<int32_t, char> letters;
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (numbers[i] == 0) {
            out += '0';
            continue;
        }
        auto found = letters.find(numbers[i]);
        if (found == letters.end())
            found = letters.emplace(numbers[i], char('a' + letters.size())).first;
        out += found->second;
    }
    return out;
}

} // namespace test_support
