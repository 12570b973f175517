#include "support/contact_scene.h"

#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/world/contact_cache.h"

namespace test_support {

std::vector<CollContact> ContactScene::retest;
int ContactScene::retestCalls = 0;

namespace {

int32_t Retest(SimActor*, SimActor*, const Vector3*, uint32_t, CollContact* contacts, int32_t maximum)
{
    ++ContactScene::retestCalls;
    int32_t n = 0;
    for (const CollContact& c : ContactScene::retest) {
        if (n >= maximum)
            break;
        contacts[n++] = c;
    }
    return n;
}

} // namespace

void ContactScene::SetUp()
{
    BodyTest::SetUp();
    retest.clear();
    retestCalls = 0;
    calls_ = simDefaultWorldCalls();
    calls_.collideActors = Retest;
    simSetWorldCalls(&calls_);
}

void ContactScene::TearDown()
{
    BodyTest::TearDown();
    world_.world.eventCount = 0;
    retest.clear();
    retestCalls = 0;
}

SimActor* ContactScene::Ball(const Vector3& at, float mass, uint32_t flags)
{
    SimActor* body = Body(Sphere(0.5f, mass), flags, at);
    if (body)
        world_.Add(body);
    return body;
}

SimActor* ContactScene::Block(const Vector3& at)
{
    SimActor* body = Body(Box(1.0f, 1.0f, 1.0f, 0.0f), 0, at);
    if (body)
        world_.Add(body);
    return body;
}

CollContact ContactScene::Contact(const Vector3& point, const Vector3& normal, float depth, float fraction)
{
    CollContact c{};
    c.fraction = fraction;
    c.point = {point.x, point.y, point.z, 1.0f};
    c.normal = {normal.x, normal.y, normal.z, 1.0f};
    c.depth = depth;
    c.childA = -1;
    c.childB = -1;
    return c;
}

SimCollisionEvent& ContactScene::AddEvent(SimActor* a, SimActor* b, const CollContact& contact, uint32_t handled,
                                          SimContact* cached)
{
    SimCollisionEvent& e = world_.world.events[world_.world.eventCount++];
    e = SimCollisionEvent{};
    e.contact = contact;
    e.handledFlags = handled;
    e.actorA = a;
    e.actorB = b;
    e.cachedContact = cached;
    return e;
}

SimContact* ContactScene::Cache(SimActor* a, SimActor* b, const std::vector<CollContact>& contacts)
{
    SimWorld& world = world_.world;
    world.eventCount = 0;
    for (const CollContact& c : contacts)
        AddEvent(a, b, c);
    simContactCacheEvents(&world);
    world.eventCount = 0;
    for (const auto& link : a->contactSlots)
        if (link.body == b && link.index >= 0)
            return &world.contactCache[link.index];
    return nullptr;
}

std::vector<SimContact*> ContactScene::Ring(SimContact* rec)
{
    std::vector<SimContact*> ring;
    SimContact* at = rec;
    do {
        ring.push_back(at);
        at = at->next;
    } while (at != nullptr && at != rec && ring.size() < 1000);
    return ring;
}

} // namespace test_support
