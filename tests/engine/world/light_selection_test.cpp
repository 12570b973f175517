// Light sets and the world's choice of lights: keys, fading in and out, priority lights, the
// candidate limit, disabled lights, the lights made active and the ambient colour of a point.

#include "engine/behaviours/light_behaviour.h"
#include "engine/world/light_set.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

namespace {

using test_support::BehaviourFixture;
using test_support::TestWorld;

class LightSetTest : public ::testing::Test {
protected:
    LightSetTest() : fixture_(16) {}

    BehaviourFixture fixture_;
    TestWorld world_;
};

TEST_F(LightSetTest, ANewSetIsEmptyFreshAndSizedAsAsked)
{
    LightSet* set = world_.CreateLightSet(3, 7);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->maxLights, 3);
    EXPECT_EQ(set->fadeStep, 7);
    EXPECT_EQ(set->fresh, 1);
    EXPECT_EQ(set->count, 0);
    EXPECT_EQ(set->positionKnown, 0);
    EXPECT_EQ(set->radius, 0.0f);
    EXPECT_EQ(set->shadowEntry, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(set->Entries()[i].light, nullptr);
        EXPECT_EQ(set->Entries()[i].weight, 0);
    }
    DestroyLightSet(set);
}

TEST_F(LightSetTest, ResetEmptiesTheSetAndMakesItFreshAgain)
{
    LightSet* set = world_.CreateLightSet(2, 10);
    ASSERT_NE(set, nullptr);
    set->count = 2;
    set->fresh = 0;
    world_.ResetLightSet(set);
    EXPECT_EQ(set->count, 0);
    EXPECT_EQ(set->fresh, 1);
    EXPECT_EQ(set->maxLights, 2) << "the capacity stays";
    EXPECT_EQ(set->fadeStep, 10);
    DestroyLightSet(set);
}

} // namespace
