// Light sets and the world's choice of lights: keys, fading in and out, priority lights, the
// candidate limit, disabled lights, the lights made active and the ambient colour of a point.

#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/light_stand_in.h"
#include "engine/core/lighting_context.h"
#include "engine/world/light_behaviour.h"
#include "engine/world/light_set.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "engine/world/world_system_port.h"
#include "maths/frustum.h"
#include "maths/transform.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/test_lights.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::TestLight;
using test_support::TestLightMatrix;
using test_support::TestWorld;

Transform* PlacedTransform(float x, float y, float z)
{
    auto* t = new Transform(0);
    t->SetPositionXYZ(x, y, z);
    return t;
}

// The key the selection should give: (1 / range)^2 times the squared distance.
float ExpectedKey(float range, const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return (1.0f / range) * (1.0f / range) * (dx * dx + dy * dy + dz * dz);
}

// A world of one loaded sector with the candidate buffer, a lighting context and a camera.
class LightSelectionTest : public ::testing::Test {
protected:
    LightSelectionTest() : fixture_(16), savedCapacity_(LightCandidateCapacity()), savedCamera_(g_currentCamera)
    {
        AllocLightCandidates(32);
        sector_->sectorFlags |= kSectorActive;
        world_.firstSector = sector_;
        world_.currentSector = sector_;
        context_ = new CQLightingContext;
        world_.SetLightingContext(context_);
        camera_ = new CQCamera;
        camera_->flags &= ~kCameraViewDirty;
        camera_->position = {0.0f, 0.0f, 0.0f, 1.0f};
        g_currentCamera = camera_;
    }
    ~LightSelectionTest() override
    {
        g_currentCamera = savedCamera_;
        camera_->Release();
        for (LightSet* set : sets_)
            DestroyLightSet(set);
        world_.SetLightingContext(nullptr);
        context_->Release();
        AllocLightCandidates(savedCapacity_);
    }

    LightSet* Set(uint8_t maxLights, uint8_t fadeStep)
    {
        LightSet* set = world_.CreateLightSet(maxLights, fadeStep);
        sets_.push_back(set);
        return set;
    }
    // An enabled light at the point with the range, in the sector given (the first without).
    TestLight* AddLight(const Vector3& at, float range, uint32_t lightFlags = 0, CQSector* sector = nullptr)
    {
        CQWorldNode* node = AddTopLevelNode(sector != nullptr ? sector : sector_, kNodeEnabled | kNodeShown);
        node->TransformField() = PlacedTransform(at.x, at.y, at.z);
        node->Radius() = 1.0f;
        auto* light = new TestLight;
        light->inverseRange = 1.0f / range;
        light->lightGroups = 0xFFFF;
        light->lightFlags = lightFlags;
        node->AddBehaviour(light);
        light->light = context_->SetLight(nullptr, 0, 1);
        return light;
    }
    // A lit node at the point: a cube of half size `half`.
    CQWorldNode* LitNode(const Vector3& at, float half)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        node->TransformField() = PlacedTransform(at.x, at.y, at.z);
        NodeBounds& b = node->Bounds();
        for (int axis = 0; axis < 3; ++axis) {
            b.min[axis] = -half;
            b.max[axis] = half;
        }
        node->Radius() = half;
        return node;
    }
    static int WeightOf(const LightSet* set, const CQBehaviourLight* light)
    {
        for (int i = 0; i < set->count; ++i)
            if (set->Entries()[i].light == light)
                return set->Entries()[i].weight;
        return 0;
    }
    static std::vector<const CQBehaviourLight*> Lights(const LightSet* set)
    {
        std::vector<const CQBehaviourLight*> out;
        for (int i = 0; i < set->count; ++i)
            out.push_back(set->Entries()[i].light);
        return out;
    }

    BehaviourFixture fixture_;
    int savedCapacity_;
    CQCamera* savedCamera_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    CQLightingContext* context_ = nullptr;
    CQCamera* camera_ = nullptr;
    std::vector<LightSet*> sets_;
};

TEST_F(LightSelectionTest, KeysAreTheSquaredDistanceOverTheSquaredRangeNearestFirst)
{
    struct PlacedLight {
        Vector3 at;
        float range;
    };
    const PlacedLight placed[] = {
        {{30.0f, 0.0f, 0.0f, 1.0f}, 10.0f}, {{0.0f, 4.0f, 0.0f, 1.0f}, 2.0f},
        {{0.0f, 0.0f, 50.0f, 1.0f}, 100.0f}, {{3.0f, 4.0f, 0.0f, 1.0f}, 5.0f}};
    camera_->position = {1.0f, 0.0f, 0.0f, 1.0f};
    std::vector<std::pair<float, const CQBehaviourLight*>> expected;
    for (const PlacedLight& light : placed)
        expected.push_back({ExpectedKey(light.range, camera_->position, light.at), AddLight(light.at, light.range)});
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    LightSet* set = Set(8, 10);
    ASSERT_EQ(world_.GatherLights(nullptr, set, kAllLightGroups, nullptr), 4);
    ASSERT_EQ(set->count, 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(set->Entries()[i].light, expected[size_t(i)].second);
        EXPECT_FLOAT_EQ(set->Entries()[i].key, expected[size_t(i)].first);
        EXPECT_EQ(set->Entries()[i].weight, kLightFullWeight) << "a fresh set takes its lights at full weight";
    }
    EXPECT_EQ(set->fresh, 0);
    EXPECT_EQ(set->radius, kCameraLightRadius);
    EXPECT_EQ(set->positionKnown, 1);
    EXPECT_EQ(set->position.x, 1.0f);
}

TEST_F(LightSelectionTest, ForANodeTheKeyMeasuresToItsBoxAndTheRadiusTakesTheLargestScale)
{
    CQWorldNode* lit = LitNode({10.0f, 0.0f, 0.0f, 1.0f}, 2.0f);
    lit->TransformField()->scale = {1.0f, 3.0f, 2.0f, 0.0f};
    lit->TransformField()->flags |= kTransformScaled;
    // The light lies on the x axis 20 beyond the node's centre: 20 - 2 scaled units of box.
    TestLight* light = AddLight({30.0f, 0.0f, 0.0f, 1.0f}, 4.0f);
    LightSet* set = Set(4, 10);
    ASSERT_EQ(world_.GatherLights(lit, set, kAllLightGroups, nullptr), 1);
    const float gap = 20.0f - 2.0f * 1.0f;  // x scale 1
    EXPECT_FLOAT_EQ(set->Entries()[0].key, gap * gap / 16.0f);
    EXPECT_FLOAT_EQ(set->radius, 2.0f * 3.0f);
    EXPECT_EQ(light->lastLit, lit);
    EXPECT_EQ(set->position.x, 10.0f);
}

TEST_F(LightSelectionTest, AnUnboundedPointLightKeysOnItsRangeAlone)
{
    TestLight* point = AddLight({500.0f, 0.0f, 0.0f, 1.0f}, 50.0f);
    point->lightType = kLightTypePoint;
    point->node->Radius() = 0.0f;
    TestLight* nearLight = AddLight({1.0f, 0.0f, 0.0f, 1.0f}, 1.0f);
    LightSet* set = Set(4, 10);
    ASSERT_EQ(world_.GatherLights(nullptr, set, kAllLightGroups, nullptr), 2);
    EXPECT_EQ(set->Entries()[0].light, point) << "1/50^2 is below 1/1^2 x 1";
    EXPECT_FLOAT_EQ(set->Entries()[0].key, 1.0f / 2500.0f);
    EXPECT_EQ(set->Entries()[1].light, nearLight);
}

// A light joining a set climbs from fade step + 1 by one fade step per gathering to full
// weight; one leaving falls by a fade step and is gone after ceil(weight / step) gatherings,
// sorted first meanwhile with key 0.
TEST_F(LightSelectionTest, WeightsClimbAndFadeByTheFadeStepFrameByFrame)
{
    for (const int fade : {10, 7, 64}) {
        SCOPED_TRACE(fade);
        TestLight* stays = AddLight({5.0f, 0.0f, 0.0f, 1.0f}, 100.0f);
        LightSet* set = Set(4, uint8_t(fade));
        ASSERT_EQ(world_.GatherLights(nullptr, set, kAllLightGroups, nullptr), 1);
        TestLight* joins = AddLight({9.0f, 0.0f, 0.0f, 1.0f}, 100.0f);
        int expected = fade + 1;
        // Past full weight by a few gatherings, to see it stay there.
        for (int frame = 0; frame < kLightFullWeight / fade + 3; ++frame) {
            SCOPED_TRACE(frame);
            world_.GatherLights(nullptr, set, kAllLightGroups, nullptr);
            ASSERT_EQ(WeightOf(set, joins), expected);
            ASSERT_EQ(WeightOf(set, stays), kLightFullWeight);
            expected = std::min(kLightFullWeight, expected + fade);
        }
        stays->reaches = false;
        int weight = kLightFullWeight;
        const int frames = (kLightFullWeight + fade - 1) / fade;
        for (int frame = 1; frame <= frames; ++frame) {
            SCOPED_TRACE(frame);
            world_.GatherLights(nullptr, set, kAllLightGroups, nullptr);
            weight -= fade;
            if (weight > 0) {
                ASSERT_EQ(set->count, 2);
                EXPECT_EQ(set->Entries()[0].light, stays) << "a fading light carries key 0";
                EXPECT_EQ(set->Entries()[0].key, 0.0f);
                EXPECT_EQ(WeightOf(set, stays), weight);
            } else {
                EXPECT_EQ(Lights(set), (std::vector<const CQBehaviourLight*>{joins})) << "gone after " << frames;
            }
        }
        stays->node->Flags() &= ~kNodeEnabled;
        joins->node->Flags() &= ~kNodeEnabled;
    }
}

TEST_F(LightSelectionTest, AFullSetTakesTheNearestAndAPriorityLightPushesOutAStaleEntryAtOnce)
{
    std::vector<TestLight*> lights;
    for (int i = 0; i < 5; ++i)
        lights.push_back(AddLight({float(10 * (i + 1)), 0.0f, 0.0f, 1.0f}, 100.0f));
    LightSet* set = Set(4, 10);
    ASSERT_EQ(world_.GatherLights(nullptr, set, kAllLightGroups, nullptr), 4);
    EXPECT_EQ(Lights(set), (std::vector<const CQBehaviourLight*>{lights[0], lights[1], lights[2], lights[3]}));

    // A priority light comes nearest: the farthest entry is no longer among the four nearest
    // candidates and leaves at once instead of fading.
    TestLight* priority = AddLight({1.0f, 0.0f, 0.0f, 1.0f}, 100.0f, kLightPriority);
    ASSERT_EQ(world_.GatherLights(nullptr, set, kAllLightGroups, nullptr), 4);
    EXPECT_EQ(Lights(set), (std::vector<const CQBehaviourLight*>{priority, lights[0], lights[1], lights[2]}));
    EXPECT_EQ(WeightOf(set, priority), kLightFullWeight) << "a priority light joins at full weight";

    // Without priority the same change lets the entry fade.
    LightSet* plain = Set(4, 10);
    priority->lightFlags = 0;
    priority->node->Flags() &= ~kNodeEnabled;
    ASSERT_EQ(world_.GatherLights(nullptr, plain, kAllLightGroups, nullptr), 4);
    priority->node->Flags() |= kNodeEnabled;
    ASSERT_EQ(world_.GatherLights(nullptr, plain, kAllLightGroups, nullptr), 4);
    EXPECT_EQ(Lights(plain), (std::vector<const CQBehaviourLight*>{lights[3], lights[0], lights[1], lights[2]}))
        << "the stale entry fades with key 0; the set is full, so the new light waits";
    EXPECT_EQ(WeightOf(plain, lights[3]), kLightFullWeight - 10);
}

TEST_F(LightSelectionTest, DisabledLightsAreNeverCandidatesAndLeaveAtOnceWhenAskedTo)
{
    TestLight* fades = AddLight({2.0f, 0.0f, 0.0f, 1.0f}, 100.0f);
    TestLight* leaves = AddLight({3.0f, 0.0f, 0.0f, 1.0f}, 100.0f, kLightLeavesAtOnce);
    TestLight* off = AddLight({1.0f, 0.0f, 0.0f, 1.0f}, 100.0f);
    off->node->Flags() &= ~kNodeEnabled;
    LightSet* set = Set(4, 10);
    ASSERT_EQ(world_.GatherLights(nullptr, set, kAllLightGroups, nullptr), 2);
    EXPECT_EQ(Lights(set), (std::vector<const CQBehaviourLight*>{fades, leaves}));
    EXPECT_EQ(off->reachTests, 0) << "a disabled light is not even asked";

    fades->node->Flags() &= ~kNodeEnabled;
    leaves->node->Flags() &= ~kNodeEnabled;
    ASSERT_EQ(world_.GatherLights(nullptr, set, kAllLightGroups, nullptr), 1);
    EXPECT_EQ(Lights(set), (std::vector<const CQBehaviourLight*>{fades}));
    EXPECT_EQ(WeightOf(set, fades), kLightFullWeight - 10);
}

struct QualifyCase {
    const char* name;
    uint16_t lightGroups;
    uint32_t lightFlags;
    bool inOtherSector;
    bool reaches;
    bool chosen;
};

void PrintTo(const QualifyCase& c, std::ostream* os)
{
    *os << c.name;
}

class LightQualifies : public LightSelectionTest, public ::testing::WithParamInterface<QualifyCase> {};

TEST_P(LightQualifies, OnlyLightsOfTheGroupsThatMayAndDoReachThePointAreChosen)
{
    const QualifyCase& c = GetParam();
    CQSector* other = world_.MakeSector("Other", 8);
    other->sectorFlags |= kSectorActive;
    other->flags |= kResBound;
    TestLight* light = AddLight({2.0f, 0.0f, 0.0f, 1.0f}, 10.0f, c.lightFlags, c.inOtherSector ? other : nullptr);
    light->lightGroups = c.lightGroups;
    light->reaches = c.reaches;
    LightSet* set = Set(4, 10);
    EXPECT_EQ(world_.GatherLights(nullptr, set, 0x0F0, nullptr), c.chosen ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    LightSelection, LightQualifies,
    ::testing::Values(QualifyCase{"shares_a_group", 0x010, 0, false, true, true},
                      QualifyCase{"no_group_in_common", 0x101, 0, false, true, false},
                      QualifyCase{"out_of_reach", 0x0F0, 0, false, false, false},
                      QualifyCase{"other_loaded_sector", 0x0F0, 0, true, true, true},
                      QualifyCase{"own_sector_only_in_the_target_sector", 0x0F0, kLightOwnSectorOnly, false, true,
                                  true},
                      QualifyCase{"own_sector_only_elsewhere", 0x0F0, kLightOwnSectorOnly, true, true, false}),
    test_support::CaseNameFrom(&QualifyCase::name));

TEST_F(LightSelectionTest, OnlyLoadedSectorsLendLightsAndOnlyTheFirstWithoutItsResource)
{
    CQSector* unbound = world_.MakeSector("Unbound", 8);
    unbound->sectorFlags |= kSectorActive;
    CQSector* asleep = world_.MakeSector("Asleep", 9);
    asleep->flags |= kResBound;
    CQSector* roomless = world_.MakeSector("Roomless", 10);
    roomless->sectorFlags |= kSectorNoPortalVisibility;
    roomless->flags |= kResBound;
    TestLight* first = AddLight({1.0f, 0.0f, 0.0f, 1.0f}, 10.0f);
    AddLight({2.0f, 0.0f, 0.0f, 1.0f}, 10.0f, 0, unbound);
    AddLight({3.0f, 0.0f, 0.0f, 1.0f}, 10.0f, 0, asleep);
    TestLight* loaded = AddLight({4.0f, 0.0f, 0.0f, 1.0f}, 10.0f, 0, roomless);
    LightSet* set = Set(8, 10);
    ASSERT_EQ(world_.GatherLights(nullptr, set, kAllLightGroups, nullptr), 2);
    EXPECT_EQ(Lights(set), (std::vector<const CQBehaviourLight*>{first, loaded}));
}

TEST_F(LightSelectionTest, OnlyTheFirstLightsInSectorOrderFitTheCandidateBuffer)
{
    AllocLightCandidates(2);
    for (int i = 0; i < 3; ++i)
        AddLight({0.0f, 0.0f, 0.0f, 1.0f}, 100.0f);
    // Farther lights first in the sector's order: the nearest one does not fit.
    ASSERT_EQ(sector_->KindCount(kBehaviourKindLight), 3u);
    TestLight* inOrder[3];
    const float distance[3] = {30.0f, 20.0f, 1.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        inOrder[i] = static_cast<TestLight*>(sector_->KindAt(kBehaviourKindLight, i));
        inOrder[i]->node->TransformField()->SetPositionXYZ(distance[i], 0.0f, 0.0f);
    }
    LightSet* set = Set(4, 10);
    ASSERT_EQ(world_.GatherLights(nullptr, set, kAllLightGroups, nullptr), 2);
    EXPECT_EQ(Lights(set), (std::vector<const CQBehaviourLight*>{inOrder[1], inOrder[0]}));
    EXPECT_EQ(inOrder[2]->reachTests, 0);
}

TEST_F(LightSelectionTest, WithoutACameraOrATargetSectorTheSetEmpties)
{
    AddLight({1.0f, 0.0f, 0.0f, 1.0f}, 10.0f);
    LightSet* set = Set(4, 10);
    ASSERT_EQ(world_.GatherLights(nullptr, set, kAllLightGroups, nullptr), 1);
    g_currentCamera = nullptr;
    EXPECT_EQ(world_.GatherLights(nullptr, set, kAllLightGroups, nullptr), 0);
    EXPECT_EQ(set->count, 0);
    EXPECT_EQ(set->positionKnown, 0);
    g_currentCamera = camera_;
    world_.currentSector = nullptr;
    EXPECT_EQ(world_.GatherLights(nullptr, set, kAllLightGroups, nullptr), 0);
}

TEST_F(LightSelectionTest, TheShadowEntryIsTheNearestLightWithAnEnabledProjector)
{
    TestLight* nearest = AddLight({1.0f, 0.0f, 0.0f, 1.0f}, 100.0f);
    TestLight* off = AddLight({2.0f, 0.0f, 0.0f, 1.0f}, 100.0f);
    TestLight* casts = AddLight({3.0f, 0.0f, 0.0f, 1.0f}, 100.0f);
    TestLight* farLight = AddLight({4.0f, 0.0f, 0.0f, 1.0f}, 100.0f);
    for (TestLight* light : {off, casts, farLight}) {
        auto* projector = new CQBehaviourShadowMapProjector(nullptr);
        light->node->AddBehaviour(projector);
        if (light == off)
            projector->optionFlags &= ~kProjectorActive;
    }
    ASSERT_NE(casts->node->StateFlags() & kNodeStateShadowProjector, 0u);
    LightSet* set = Set(4, 10);
    ASSERT_EQ(world_.GatherLights(nullptr, set, kAllLightGroups, nullptr), 4);
    ASSERT_NE(set->shadowEntry, nullptr);
    EXPECT_EQ(set->shadowEntry->light, casts);
    EXPECT_EQ(set->shadowEntry, &set->Entries()[2]);
    (void)nearest;
    (void)farLight;
}

// Rooms: a light of another room reaches the target room through a portal between them; for
// a lit node, a light that names the rooms it reaches lights only those.
TEST_F(LightSelectionTest, LightsOfOtherRoomsComeThroughAPortal)
{
    struct RoomCase {
        const char* name;
        bool portal;
        bool forNode;
        uint32_t lightFlags;
        bool listsTarget;   // the light's reached rooms name the target room
        bool listsOther;    // they name only another room
        bool chosen;
    };
    const RoomCase cases[] = {
        {"no_portal", false, false, 0, false, false, false},
        {"portal_for_the_camera", true, false, 0, false, false, true},
        {"portal_for_a_node", true, true, 0, false, false, true},
        {"own_room_only_for_a_node", true, true, kLightOwnRoomOnly, false, false, false},
        {"own_room_only_for_the_camera", true, false, kLightOwnRoomOnly, false, false, true},
        {"reached_rooms_name_the_target", true, true, 0, true, false, true},
        {"reached_rooms_name_another", true, true, 0, false, true, false},
        {"reached_rooms_ignored_for_the_camera", true, false, 0, false, true, true},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        CQSector* sector = world.MakeSector("World", 7);
        sector->sectorFlags |= kSectorActive;
        world.firstSector = sector;
        world.currentSector = sector;
        CQWorldNode* targetNode = AddTopLevelNode(sector, kNodeEnabled);
        CQWorldNode* lightRoomNode = AddTopLevelNode(sector, kNodeEnabled);
        CQWorldNode* otherRoomNode = AddTopLevelNode(sector, kNodeEnabled);
        auto* target = new CQBehaviourRoom(nullptr);
        auto* lightRoom = new CQBehaviourRoom(nullptr);
        auto* otherRoom = new CQBehaviourRoom(nullptr);
        targetNode->AddBehaviour(target);
        lightRoomNode->AddBehaviour(lightRoom);
        otherRoomNode->AddBehaviour(otherRoom);
        CQWorldNode* portalNode = AddTopLevelNode(sector, kNodeEnabled);
        auto* portal = new CQBehaviourPortal(nullptr);
        portalNode->AddBehaviour(portal);
        target->portalCapacity = 2;
        target->portals = static_cast<CQBehaviourPortal**>(std::calloc(2, sizeof(CQBehaviourPortal*)));
        if (c.portal) {
            portal->roomA = target;
            portal->roomB = lightRoom;
            target->AddPortal(portal);
        }
        CQWorldNode* lightNode = AddTopLevelNode(sector, kNodeEnabled);
        lightNode->TransformField() = PlacedTransform(1.0f, 0.0f, 0.0f);
        lightNode->Room() = lightRoom;
        auto* light = new TestLight;
        light->lightGroups = 1;
        light->inverseRange = 0.1f;
        light->lightFlags = c.lightFlags;
        if (c.listsTarget || c.listsOther) {
            light->reachCount = 1;
            light->reachedRooms[0] = c.listsTarget ? static_cast<CQBehaviour*>(target) : otherRoom;
        }
        lightNode->AddBehaviour(light);
        CQWorldNode* lit = nullptr;
        if (c.forNode) {
            lit = AddTopLevelNode(sector, kNodeEnabled);
            lit->TransformField() = PlacedTransform(0.0f, 0.0f, 0.0f);
            lit->Room() = target;
        } else {
            world.currentRoom = target;
        }
        LightSet* set = world.CreateLightSet(4, 10);
        EXPECT_EQ(world.GatherLights(lit, set, 1, nullptr), c.chosen ? 1 : 0);
        DestroyLightSet(set);
        if (lit != nullptr)
            lit->Room() = nullptr;
        lightNode->Room() = nullptr;
        if (c.portal)
            target->RemovePortal(portal);
        portal->roomA = nullptr;
        portal->roomB = nullptr;
    }
}

// The lights of the set become the lighting context's active lights: all off first, then
// each one the light's own operation accepts, with the set's point, diameter and its weight.
TEST_F(LightSelectionTest, UpdateLightsSwitchesOnTheSetsLightsThatApply)
{
    TestLight* on = AddLight({1.0f, 0.0f, 0.0f, 1.0f}, 100.0f);
    TestLight* refuses = AddLight({2.0f, 0.0f, 0.0f, 1.0f}, 100.0f);
    refuses->applies = false;
    LightEntry* stray = context_->SetLight(nullptr, 0, 1);
    context_->SwitchLight(stray, 1);
    CQWorldNode* lit = LitNode({0.0f, 3.0f, 0.0f, 1.0f}, 2.0f);
    LightSet* set = Set(4, 10);
    ASSERT_EQ(world_.GatherLights(lit, set, kAllLightGroups, nullptr), 2);
    world_.worldFlags |= kWorldLightsValid;
    world_.UpdateLights(set, lit);
    EXPECT_EQ(world_.worldFlags & kWorldLightsValid, 0u);
    EXPECT_FALSE(stray->IsOn()) << "every light goes off first";
    EXPECT_TRUE(on->light->IsOn());
    EXPECT_FALSE(refuses->light->IsOn());
    ASSERT_EQ(on->applied.size(), 1u);
    EXPECT_EQ(on->applied[0].record, &on->light->record);
    EXPECT_EQ(on->applied[0].diameter, 4.0f);
    EXPECT_EQ(on->applied[0].position.y, 3.0f);
    EXPECT_EQ(on->applied[0].weight, kLightFullWeight);
    EXPECT_EQ(on->lastLit, lit);
    EXPECT_EQ(on->lastVolume, nullptr);

    // A light that no longer reaches the node is not used; without a set all stay off.
    on->reaches = false;
    world_.UpdateLights(set, lit);
    EXPECT_FALSE(on->light->IsOn());
    on->reaches = true;
    world_.UpdateLights(set, lit);
    world_.UpdateLights(nullptr, lit);
    EXPECT_FALSE(on->light->IsOn());
}

TEST_F(LightSelectionTest, UpdateLightsForANodeKeepsOwnRoomLightsToTheirRoom)
{
    CQWorldNode* roomNode = AddTopLevelNode(sector_, kNodeEnabled);
    auto* room = new CQBehaviourRoom(nullptr);
    roomNode->AddBehaviour(room);
    TestLight* light = AddLight({1.0f, 0.0f, 0.0f, 1.0f}, 100.0f, kLightOwnRoomOnly);
    CQWorldNode* lit = LitNode({0.0f, 0.0f, 0.0f, 1.0f}, 1.0f);
    LightSet* set = Set(4, 10);
    ASSERT_EQ(world_.GatherLights(nullptr, set, kAllLightGroups, nullptr), 1);
    light->node->Room() = room;
    world_.UpdateLights(set, lit);
    EXPECT_FALSE(light->light->IsOn()) << "the node is in no room";
    world_.UpdateLights(set, nullptr);
    EXPECT_TRUE(light->light->IsOn()) << "without a node every light of the set is used";
    lit->Room() = room;
    world_.UpdateLights(set, lit);
    EXPECT_TRUE(light->light->IsOn());
    lit->Room() = nullptr;
    light->node->Room() = nullptr;
}

TEST_F(LightSelectionTest, TheWorldsLightsAreChosenOnceForTheSameNodeWhileValid)
{
    TestLight* light = AddLight({1.0f, 0.0f, 0.0f, 1.0f}, 100.0f);
    world_.lightSet = world_.CreateLightSet(4, 10);
    ASSERT_EQ(world_.GatherLights(nullptr, world_.lightSet, kAllLightGroups, nullptr), 1);
    CQWorldNode* lit = LitNode({0.0f, 0.0f, 0.0f, 1.0f}, 1.0f);
    world_.UpdateGlobalLightsForNode(lit);
    EXPECT_NE(world_.worldFlags & kWorldLightsValid, 0u);
    const size_t once = light->applied.size();
    world_.UpdateGlobalLightsForNode(lit);
    EXPECT_EQ(light->applied.size(), once) << "same node, still valid";
    world_.UpdateGlobalLightsForNode(nullptr);
    EXPECT_EQ(light->applied.size(), once + 1) << "another node";
    world_.worldFlags &= ~kWorldLightsValid;
    world_.UpdateGlobalLightsForNode(nullptr);
    EXPECT_EQ(light->applied.size(), once + 2) << "the lights were invalidated";
}

struct RoomAmbientCase {
    const char* name;
    bool roomMatrix, roomMatrixInside, roomOwn;
    bool sectorMatrix, sectorMatrixInside, sectorOwn;
    bool withCamera;
    uint8_t expected[3];
};

void PrintTo(const RoomAmbientCase& c, std::ostream* os)
{
    *os << c.name;
}

class AmbientColour : public LightSelectionTest, public ::testing::WithParamInterface<RoomAmbientCase> {};

// Colours: room matrix (100, 60, 20), room (11, 12, 13), sector matrix (80, 40, 2), sector
// (21, 22, 23), first sector (31, 32, 33). Matrices answer halved, into the 7-bit range.
TEST_P(AmbientColour, TheRoomThenTheSectorThenTheFirstSectorGiveTheColour)
{
    const RoomAmbientCase& c = GetParam();
    CQSector* second = world_.MakeSector("Second", 8);
    for (int i = 0; i < 3; ++i) {
        sector_->ambient[i] = uint8_t(31 + i);
        second->ambient[i] = uint8_t(21 + i);
    }
    world_.currentSector = second;
    if (c.sectorOwn)
        second->sectorFlags |= kSectorOwnAmbient;
    TestLightMatrix sectorMatrix(80, 40, 2, c.sectorMatrixInside ? 100.0f : 1.0f);
    if (c.sectorMatrix)
        second->lightMatrix = &sectorMatrix;
    CQWorldNode* roomNode = AddTopLevelNode(second, kNodeEnabled);
    auto* room = new CQBehaviourRoom(nullptr);
    roomNode->AddBehaviour(room);
    for (int i = 0; i < 3; ++i)
        room->ambient[i] = uint8_t(11 + i);
    if (c.roomOwn)
        room->roomFlags |= kRoomOwnAmbient;
    TestLightMatrix roomMatrix(100, 60, 20, c.roomMatrixInside ? 100.0f : 1.0f);
    if (c.roomMatrix)
        room->lightMatrix = &roomMatrix;
    world_.currentRoom = room;
    camera_->position = {5.0f, 0.0f, 0.0f, 1.0f};
    if (!c.withCamera)
        g_currentCamera = nullptr;

    uint8_t colour[3] = {};
    world_.GetAmbientColour(nullptr, colour);
    EXPECT_EQ(colour[0], c.expected[0]);
    EXPECT_EQ(colour[1], c.expected[1]);
    EXPECT_EQ(colour[2], c.expected[2]);

    // A node in the same room and sector at the camera's point finds the same colour.
    CQWorldNode* node = LitNode({5.0f, 0.0f, 0.0f, 1.0f}, 1.0f);
    node->Room() = room;
    node->Sector() = second;
    if (c.withCamera) {
        uint8_t atNode[3] = {};
        world_.GetAmbientColour(node, atNode);
        EXPECT_EQ(std::vector<int>(atNode, atNode + 3), std::vector<int>(colour, colour + 3));
    }
    node->Room() = nullptr;
    node->Sector() = sector_;
    second->lightMatrix = nullptr;
    room->lightMatrix = nullptr;
    world_.currentRoom = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    LightSelection, AmbientColour,
    ::testing::Values(
        RoomAmbientCase{"room_matrix_inside", true, true, true, true, true, true, true, {50, 30, 10}},
        RoomAmbientCase{"room_matrix_outside_room_colour", true, false, true, true, true, true, true, {11, 12, 13}},
        RoomAmbientCase{"room_matrix_outside_sector_matrix", true, false, false, true, true, true, true, {40, 20, 1}},
        RoomAmbientCase{"sector_colour", false, false, false, true, false, true, true, {21, 22, 23}},
        RoomAmbientCase{"first_sector", false, false, false, false, false, false, true, {31, 32, 33}},
        RoomAmbientCase{"no_camera_skips_the_matrices", true, true, false, true, true, true, false, {21, 22, 23}}),
    test_support::CaseNameFrom(&RoomAmbientCase::name));

TEST_F(LightSelectionTest, ApplyAmbientLightHandsTheColourToTheLightSystem)
{
    struct RecordingLights : LightPort {
        void SetAmbientLight(int r, int g, int b) override { seen = {r, g, b}; }
        std::vector<int> seen;
    } lights;
    LightPort* previous = SetLightPort(&lights);
    for (int i = 0; i < 3; ++i)
        sector_->ambient[i] = uint8_t(40 + i);
    world_.ApplyAmbientLight(nullptr);
    SetLightPort(previous);
    EXPECT_EQ(lights.seen, (std::vector<int>{40, 41, 42}));
}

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

// A light that goes leaves every set still alive, whichever sets were freed before it went and
// in whatever order they were made; the light kept beside it stays.
TEST_F(LightSetTest, ALightThatGoesLeavesEverySetStillAliveWhicheverWereFreed)
{
    struct FreedCase {
        const char* name;
        std::vector<int> freed;  // by order of making, freed before the light goes
    };
    const FreedCase cases[] = {
        {"none freed", {}},          {"the first made", {0}},     {"the last made", {3}},
        {"a middle one", {1}},       {"all but one", {3, 0, 1}},  {"every other, newest first", {2, 0}},
    };
    for (const FreedCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* gone = new TestLight;
        TestLight kept;
        LightSet* sets[4] = {};
        for (int i = 0; i < 4; ++i) {
            sets[i] = world_.CreateLightSet(2, 10);
            ASSERT_NE(sets[i], nullptr);
            // The light that goes sits first in half the sets and last in the others.
            const bool first = i % 2 == 0;
            sets[i]->Entries()[first ? 0 : 1] = {gone, kLightFullWeight, 0.0f};
            sets[i]->Entries()[first ? 1 : 0] = {&kept, kLightFullWeight, 1.0f};
            sets[i]->count = 2;
        }
        for (int i : c.freed) {
            DestroyLightSet(sets[i]);
            sets[i] = nullptr;
        }
        delete gone;
        for (int i = 0; i < 4; ++i) {
            if (sets[i] == nullptr)
                continue;
            ASSERT_EQ(sets[i]->count, 1) << "set " << i;
            EXPECT_EQ(sets[i]->Entries()[0].light, &kept) << "set " << i;
        }
        RemoveLightFromEverySet(&kept);
        for (LightSet* set : sets) {
            if (set == nullptr)
                continue;
            EXPECT_EQ(set->count, 0);
            DestroyLightSet(set);
        }
    }
}

} // namespace

namespace {

TEST(LightCandidates, TheWorldSystemSizesAndFreesTheSharedBuffer)
{
    const int saved = LightCandidateCapacity();
    WorldSystemPort port;
    port.AllocVisibleLights(5);
    EXPECT_EQ(LightCandidateCapacity(), 5);
    port.AllocVisibleLights(3);
    EXPECT_EQ(LightCandidateCapacity(), 3) << "a second buffer replaces the first";
    port.FreeVisibleLights();
    EXPECT_EQ(LightCandidateCapacity(), 0);
    AllocLightCandidates(saved);
}

// A light taken out of a gathered set: the others keep their order and weights, the shadow entry
// follows its light or goes with it, and the next gathering reads only lights still there.
TEST_F(LightSelectionTest, ALightTakenOutOfASetLeavesTheOthersInOrderAndTheNextGatheringWhole)
{
    const Vector3 places[] = {{1.0f, 0.0f, 0.0f, 1.0f}, {2.0f, 0.0f, 0.0f, 1.0f}, {3.0f, 0.0f, 0.0f, 1.0f},
                              {4.0f, 0.0f, 0.0f, 1.0f}};
    for (size_t gone = 0; gone < 4; ++gone) {
        SCOPED_TRACE(gone);
        std::vector<TestLight*> lights;
        for (const Vector3& at : places)
            lights.push_back(AddLight(at, 100.0f));
        LightSet* set = Set(8, 10);
        ASSERT_EQ(world_.GatherLights(nullptr, set, kAllLightGroups, nullptr), 4);
        // Nearest first: the lights in the order they were placed.
        ASSERT_EQ(Lights(set), std::vector<const CQBehaviourLight*>(lights.begin(), lights.end()));
        const size_t shadow = 2;
        set->shadowEntry = &set->Entries()[shadow];
        RemoveLightFromSet(set, lights[gone]);
        std::vector<const CQBehaviourLight*> expected(lights.begin(), lights.end());
        expected.erase(expected.begin() + std::ptrdiff_t(gone));
        EXPECT_EQ(Lights(set), expected);
        for (int i = 0; i < set->count; ++i)
            EXPECT_EQ(set->Entries()[i].weight, kLightFullWeight);
        if (gone == shadow) {
            EXPECT_EQ(set->shadowEntry, nullptr) << "the shadow entry went with its light";
        } else {
            ASSERT_NE(set->shadowEntry, nullptr);
            EXPECT_EQ(set->shadowEntry->light, lights[shadow]) << "the shadow entry follows its light";
        }
        RemoveLightFromSet(set, lights[gone]);
        EXPECT_EQ(set->count, 3) << "a light no longer in the set changes nothing";
        // The light's node goes; gathering again walks only the three left.
        lights[gone]->node->RemoveBehaviour(lights[gone], 0, 1);
        EXPECT_EQ(world_.GatherLights(nullptr, set, kAllLightGroups, nullptr), 3);
        EXPECT_EQ(Lights(set), expected);
        for (size_t i = 0; i < lights.size(); ++i)
            if (i != gone)
                lights[i]->node->RemoveBehaviour(lights[i], 0, 1);
    }
}


} // namespace
