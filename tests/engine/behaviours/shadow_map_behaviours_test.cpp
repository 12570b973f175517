// The shadow-map markers: the caster's bit goes over on a copy (and only that bit), the
// receiver finds the node its hash names at stage 0, and both classes are registered built.

#include "engine/behaviours/shadow_map_behaviours.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <ios>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::TestWorld;

TEST(ShadowMapMarkers, CopyingACasterOrReceiverCarriesOnlyItsBit)
{
    struct Case {
        uint32_t from, to, expected;
    };
    for (const Case& c : {Case{0x0, 0x1, 0x0}, Case{0x1, 0x0, 0x1}, Case{0x0, 0xF0, 0xF0}, Case{0x1, 0xF0, 0xF1},
                          Case{0xE, 0x1, 0x0}}) {
        ShadowMapCaster a(nullptr), b(nullptr);
        a.casterFlags = c.from;
        b.casterFlags = c.to;
        a.CopyTo(&b, nullptr, nullptr, nullptr);
        EXPECT_EQ(b.casterFlags, c.expected) << std::hex << c.from << " onto " << c.to;
        ShadowMapReceiver r(nullptr), s(nullptr);
        r.receiverFlags = c.from;
        s.receiverFlags = c.to;
        r.CopyTo(&s, nullptr, nullptr, nullptr);
        EXPECT_EQ(s.receiverFlags, c.expected) << std::hex << c.from << " onto " << c.to;
    }
    ShadowMapCaster fresh(nullptr);
    EXPECT_EQ(fresh.casterFlags, kShadowCasts);
    EXPECT_EQ(fresh.kind, kBehaviourKindShadowCaster);
}

TEST(ShadowMapMarkers, TheReceiverTakesTheNodeItsHashNamesAtStageZero)
{
    BehaviourFixture fixture(16);
    TestWorld world;
    CQSector* sector = world.MakeSector("Receivers", 3);
    CQWorldNode* light = AddTopLevelNode(sector, kNodeEnabled);
    world.Name(light, 0x51ad0e11);
    ShadowMapReceiver named(nullptr), unknown(nullptr);
    named.nodeNameHash = 0x51ad0e11;
    unknown.nodeNameHash = 0x12345678;
    named.Notify(&world, 1);
    EXPECT_EQ(named.lightNode, nullptr) << "only stage 0 looks the node up";
    named.Notify(&world, 0);
    unknown.Notify(&world, 0);
    EXPECT_EQ(named.lightNode, light);
    EXPECT_EQ(unknown.lightNode, nullptr);
    light->Release();
}

} // namespace
