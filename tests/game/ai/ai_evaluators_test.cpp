// The seventeen evaluators, each against a table of arenas built in code: the world view's
// lists filled by hand with placed nodes, the player's position, velocity and attach point set,
// and the expected measurement worked out from the geometry.

#include "ai_arena.h"

#include "game/player/contact_messages.h"
#include "support/test_world.h"

#include <cmath>
#include <limits>

namespace resource_tests {
namespace {

using namespace ai_arena;

constexpr float kWide = 1.0e7f;
constexpr float kPlayerRadius = 10.0f;
constexpr float kPickupRadius = 5.0f;
constexpr float kEvalFrame = 1.0f / 60.0f;

EvaluatorRecipe Wide(const std::string& className, float extra0 = 0.0f, float extra1 = 0.0f)
{
    EvaluatorRecipe e;
    e.name = className;
    e.className = className;
    e.rangeMin = -kWide;
    e.rangeMax = kWide;
    e.extra[0] = extra0;
    e.extra[1] = extra1;
    return e;
}

class AIEvaluators : public AIArenaTest {
protected:
    void SetUp() override
    {
        AIArenaTest::SetUp();
        ArenaRecords records;
        records.extraPlayers = 3;
        records.deathSphere = true;
        records.extraNodes.push_back(WorldViewNode(
            1.0f, 0.25f,
            {Wide("AIEvalAttachPointPickupProximity"), Wide("AIEvalAttachPointEnemyProximity"),
             Wide("AIEvalAttachPointDeathZoneDistance"), Wide("AIEvalPlayerDeathZoneDistance"),
             Wide("AIEvalAttachPointPlayerRotationSpeed"), Wide("AIEvalAttachPointPlayerDropSpeed"),
             Wide("AIEvalPickupCountActive"), Wide("AIEvalTimeElapsedAttach"), Wide("AIEvalTimeElapsedFlying"),
             Wide("AIEvalTimeElapsedPlayerInFlyCollision"), Wide("AIEvalTimeElapsedRopeCut"),
             Wide("AIEvalTrajectoryDeathZoneDistanceDelta", 1.0f), Wide("AIEvalTrajectoryPickupProximity"),
             Wide("AIEvalTrajectoryObjTueurProximity"), Wide("AIEvalTrajectoryAttachPointWithEnemy"),
             Wide("AIEvalTrajectoryAttachPointWithPickup", 0.0f, 50.0f), Wide("AIEvalAttachPointObjTueurProximity"),
             {"ClampedCount", "AIEvalPickupCountActive", 1.0f, 2.0f, {}},
             {"ClampedAngle", "AIEvalAttachPointObjTueurProximity", 0.0f, 400.0f, {}}}));
        OpenAI(records);
        if (HasFatalFailure())
            return;
        view = LogicOf<CAIWorldView>("AIView");
        ASSERT_NE(view, nullptr);
        hero = players_[0];
        heroNode = hero->node;
        heroNode->Radius() = kPlayerRadius;
        pointA = Named("PointA");
        pointB = Named("PointB");
        plane = Named("DeathPlane");
        sphere = Named("DeathSphere");
        ASSERT_TRUE(pointA != nullptr && pointB != nullptr && plane != nullptr && sphere != nullptr);
        a = NodeAt(pointA);
        Clear();
    }
    void TearDown() override
    {
        Clear();
        for (CQWorldNode* node : placed_)
            node->Release();
        placed_.clear();
        AIArenaTest::TearDown();
    }
    void Clear()
    {
        if (view == nullptr)
            return;
        view->pickups.Clear();
        view->deathZones.Clear();
        view->killerWalls.Clear();
        view->players.Clear();
        view->attachPoints.Clear();
        for (CQArray<Vector4>& path : view->paths)
            path.Clear();
        view->gathered = 1;  // the lists are the test's for the frame
        for (CQWorldNode* point : {pointA, pointB})
            if (CAttachPoint* prop = point != nullptr ? Point(point) : nullptr)
                for (LevelPlayer*& occupant : prop->occupants)
                    occupant = nullptr;
    }
    static Vector4 NodeAt(CQWorldNode* node) { return node->TransformField()->position; }
    static void Place(CQWorldNode* node, float x, float y)
    {
        node->TransformField()->position = {x, y, 0.0f, 1.0f};
    }
    static CAttachPoint* Point(CQWorldNode* node)
    {
        return static_cast<CAttachPoint*>(node->GetBehaviour(kBehaviourKindProp));
    }
    // A node of the given radius at the point, with a box of the half sizes round it.
    CQWorldNode* Placed(float x, float y, float radius, float halfX = 0.0f, float halfY = 0.0f)
    {
        CQWorldNode* node = test_support::AddPlacedNode(heroNode->Sector());
        Place(node, x, y);
        node->Radius() = radius;
        node->Bounds() = {{-halfX, -halfY, -halfX, 1.0f}, {halfX, halfY, halfX, 1.0f}};
        placed_.push_back(node);
        return node;
    }
    void Pickup(float x, float y) { view->pickups.PushBack(Placed(x, y, kPickupRadius)); }
    void Path(const std::vector<std::pair<float, float>>& points)
    {
        CQArray<Vector4>& path = view->paths[hero->PlayerIndex()];
        path.Clear();
        for (const auto& [x, y] : points)
            path.PushBack({x, y, 0.0f, 1.0f});
    }
    template <typename T>
    float Ask(const char* name, CQWorldNode* attachPoint, int32_t registration = 0)
    {
        T* e = LogicOf<T>(name);
        EXPECT_NE(e, nullptr) << name;
        return e != nullptr ? e->Evaluate(registration, heroNode, attachPoint, 0) : std::nanf("");
    }
    void PlaceHero(float x, float y, float vx = 0.0f, float vy = 0.0f)
    {
        Place(heroNode, x, y);
        hero->velocity = {vx, vy, 0.0f, 0.0f};
    }

    CAIWorldView* view = nullptr;
    CWendralPlayer* hero = nullptr;
    CQWorldNode* heroNode = nullptr;
    CQWorldNode* pointA = nullptr;
    CQWorldNode* pointB = nullptr;
    CQWorldNode* plane = nullptr;
    CQWorldNode* sphere = nullptr;
    Vector4 a = {};

private:
    std::vector<CQWorldNode*> placed_;
};

// A pickup counts when its distance to A differs from the orbit's radius by at most the two
// collision radii (5 + 10).
TEST_F(AIEvaluators, AttachPointPickupProximityCountsPickupsOnTheOrbit)
{
    PlaceHero(a.x + 100.0f, a.y);
    struct Case {
        float dx, dy;
        int counts;
    } cases[] = {{0.0f, 100.0f, 1}, {0.0f, -114.0f, 1}, {-116.0f, 0.0f, 0}, {-50.0f, 0.0f, 0}, {60.0f, 80.0f, 1}};
    int expected = 0;
    for (const Case& c : cases) {
        Pickup(a.x + c.dx, a.y + c.dy);
        expected += c.counts;
    }
    EXPECT_EQ(Ask<CAIEvalAttachPointPickupProximity>("AIEvalAttachPointPickupProximity", pointA), float(expected));
    EXPECT_EQ(Ask<CAIEvalAttachPointPickupProximity>("AIEvalAttachPointPickupProximity", nullptr), 0.0f)
        << "without an attach point";
}

TEST_F(AIEvaluators, AttachPointEnemyProximityCountsOthersFartherOut)
{
    PlaceHero(a.x + 100.0f, a.y);
    CAttachPoint* point = Point(pointA);
    point->occupants[0] = hero;
    point->occupants[1] = players_[1];
    point->occupants[2] = players_[2];
    point->occupants[3] = players_[3];
    Place(players_[1]->node, a.x, a.y + 150.0f);  // farther: counts
    Place(players_[2]->node, a.x - 50.0f, a.y);   // nearer: not
    Place(players_[3]->node, a.x, a.y - 101.0f);  // farther: counts
    EXPECT_EQ(Ask<CAIEvalAttachPointEnemyProximity>("AIEvalAttachPointEnemyProximity", pointA), 2.0f);
    EXPECT_EQ(Ask<CAIEvalAttachPointEnemyProximity>("AIEvalAttachPointEnemyProximity", pointB), 0.0f);
    EXPECT_EQ(Ask<CAIEvalAttachPointEnemyProximity>("AIEvalAttachPointEnemyProximity", nullptr), 0.0f);
}

// Planes by the difference of y, spheres by distance; none: the largest float, clamped.
TEST_F(AIEvaluators, DeathZoneDistancesTakeTheNearestZone)
{
    const Vector4 planeAt = NodeAt(plane);
    PlaceHero(a.x + 300.0f, a.y + 10.0f);
    Place(sphere, a.x + 30.0f, a.y + 40.0f);
    struct Case {
        const char* name;
        bool withPlane, withSphere;
        float fromA, fromP;
    } cases[] = {
        {"PlaneOnly", true, false, std::fabs(a.y - planeAt.y), std::fabs(a.y + 10.0f - planeAt.y)},
        {"SphereNearer", true, true, 50.0f, std::sqrt(270.0f * 270.0f + 30.0f * 30.0f)},
        {"None", false, false, kWide, kWide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->deathZones.Clear();
        if (c.withPlane)
            view->deathZones.PushBack(plane);
        if (c.withSphere)
            view->deathZones.PushBack(sphere);
        EXPECT_NEAR(Ask<CAIEvalAttachPointDeathZoneDistance>("AIEvalAttachPointDeathZoneDistance", pointA), c.fromA,
                    1e-3f);
        EXPECT_NEAR(Ask<CAIEvalPlayerDeathZoneDistance>("AIEvalPlayerDeathZoneDistance", nullptr), c.fromP, 1e-2f);
    }
    view->deathZones.PushBack(plane);
    EXPECT_EQ(Ask<CAIEvalAttachPointDeathZoneDistance>("AIEvalAttachPointDeathZoneDistance", nullptr), kWide)
        << "without an attach point: the largest float, clamped";
}

TEST_F(AIEvaluators, RotationSpeedIsTheSpeedAcrossTheRope)
{
    struct Case {
        float dx, dy, vx, vy, speed;
    } cases[] = {{100.0f, 0.0f, 3.0f, 4.0f, 4.0f}, {100.0f, 0.0f, 5.0f, 0.0f, 0.0f}, {0.0f, -50.0f, -7.0f, 2.0f, 7.0f},
                 {60.0f, 80.0f, 4.0f, -3.0f, 5.0f}};
    for (const Case& c : cases) {
        PlaceHero(a.x + c.dx, a.y + c.dy, c.vx, c.vy);
        EXPECT_NEAR(Ask<CAIEvalAttachPointPlayerRotationSpeed>("AIEvalAttachPointPlayerRotationSpeed", pointA), c.speed,
                    1e-3f);
    }
    EXPECT_EQ(Ask<CAIEvalAttachPointPlayerRotationSpeed>("AIEvalAttachPointPlayerRotationSpeed", nullptr), 0.0f);
}

TEST_F(AIEvaluators, DropSpeedIsTheLengthOfTheEstimatedVelocity)
{
    PlayerMovementComponent* movement = MovementOf(hero);
    ASSERT_NE(movement, nullptr);
    hero->orbitWrite = hero->orbitOldest = 0;
    EXPECT_EQ(Ask<CAIEvalAttachPointPlayerDropSpeed>("AIEvalAttachPointPlayerDropSpeed", nullptr), 0.0f)
        << "no history";
    // One sample: the estimate is that sample times the drop boost.
    movement->PushOrbitSample(30.0f, 40.0f, float(g_elapsedGameTime) - hero->settings.m_DropSpeedLatency);
    EXPECT_NEAR(Ask<CAIEvalAttachPointPlayerDropSpeed>("AIEvalAttachPointPlayerDropSpeed", nullptr),
                50.0f * hero->settings.m_DropSpeedBoost, 1e-3f);
}

TEST_F(AIEvaluators, PickupCountIsTheViewsAndClamped)
{
    EXPECT_EQ(Ask<CAIEvalPickupCountActive>("ClampedCount", nullptr), 1.0f) << "none, raised to the minimum";
    for (int i = 0; i < 3; ++i)
        Pickup(100.0f * float(i), 50.0f);
    EXPECT_EQ(Ask<CAIEvalPickupCountActive>("AIEvalPickupCountActive", nullptr), 3.0f);
    EXPECT_EQ(Ask<CAIEvalPickupCountActive>("ClampedCount", nullptr), 2.0f) << "lowered to the maximum";
}

// P + v t + g t^2 / 2 against the plane below: negative when heading into it.
TEST_F(AIEvaluators, TrajectoryDeathZoneDeltaComparesThePredictedPosition)
{
    view->deathZones.PushBack(plane);
    const float planeY = NodeAt(plane).y;
    Vector4 g;
    struct Case {
        float vy;
    } cases[] = {{0.0f}, {100.0f}, {900.0f}};
    for (const Case& c : cases) {
        PlaceHero(500.0f, 600.0f, 0.0f, c.vy);
        hero->GetGravity(&g);
        const float predicted = 600.0f + c.vy + 0.5f * g.y;
        EXPECT_NEAR(Ask<CAIEvalTrajectoryDeathZoneDistanceDelta>("AIEvalTrajectoryDeathZoneDistanceDelta", nullptr),
                    std::fabs(predicted - planeY) - std::fabs(600.0f - planeY), 1e-2f)
            << "vy " << c.vy;
    }
}

// Each pickup counts once, from path point 1 on.
TEST_F(AIEvaluators, TrajectoryPickupProximityCountsEachPickupOnce)
{
    CAIEvalTrajectoryPickupProximity* e = LogicOf<CAIEvalTrajectoryPickupProximity>("AIEvalTrajectoryPickupProximity");
    ASSERT_NE(e, nullptr);
    const int32_t registration = e->BuildRuleSet(heroNode, 0);
    ASSERT_GE(registration, 0);
    PlaceHero(0.0f, 0.0f);
    Path({{0.0f, 0.0f}, {100.0f, 0.0f}, {200.0f, 0.0f}, {210.0f, 0.0f}});
    Pickup(0.0f, 5.0f);      // only near point 0: not counted
    Pickup(205.0f, 10.0f);   // near points 2 and 3: once
    Pickup(100.0f, -14.0f);  // within 15 of point 1
    Pickup(150.0f, 0.0f);    // 50 from points 1 and 2
    EXPECT_EQ(e->Evaluate(registration, heroNode, nullptr, 0), 2.0f);
    EXPECT_EQ(e->Evaluate(registration, heroNode, nullptr, 0), 2.0f) << "the list starts over";
}

// Spheres by the segment between path points against a circle of 80, walls by the player's
// sphere against their box; planes never. Two walls met at several points count 2.
TEST_F(AIEvaluators, TrajectoryKillerProximityCountsSpheresAndWallsOnce)
{
    CAIEvalTrajectoryObjTueurProximity* e =
        LogicOf<CAIEvalTrajectoryObjTueurProximity>("AIEvalTrajectoryObjTueurProximity");
    ASSERT_NE(e, nullptr);
    const int32_t registration = e->BuildRuleSet(heroNode, 0);
    PlaceHero(0.0f, 0.0f);
    Path({{0.0f, 0.0f}, {200.0f, 0.0f}, {300.0f, 15.0f}, {320.0f, 15.0f}, {600.0f, 0.0f}});
    view->deathZones.PushBack(plane);  // never tested
    view->deathZones.PushBack(sphere);
    Place(sphere, 100.0f, 79.0f);      // 79 from the first segment
    view->killerWalls.PushBack(Placed(310.0f, 0.0f, 0.0f, 10.0f, 10.0f));   // met at two points
    view->killerWalls.PushBack(Placed(310.0f, 30.0f, 0.0f, 10.0f, 10.0f));  // met at two points too
    view->killerWalls.PushBack(Placed(450.0f, 60.0f, 0.0f, 10.0f, 10.0f));  // far from every point
    EXPECT_EQ(e->Evaluate(registration, heroNode, nullptr, 0), 3.0f);
    Place(sphere, 100.0f, 81.0f);
    EXPECT_EQ(e->Evaluate(registration, heroNode, nullptr, 0), 2.0f) << "the sphere is 81 away";
}

TEST_F(AIEvaluators, TrajectoryAttachPointWithEnemyTakesTheBusiestNearPoint)
{
    PlaceHero(0.0f, 0.0f);
    hero->attachPoint = pointA;
    view->attachPoints.PushBack(pointA);
    view->attachPoints.PushBack(pointB);
    const Vector4 b = NodeAt(pointB);
    Point(pointA)->occupants[1] = players_[1];
    Point(pointA)->occupants[2] = players_[2];
    Point(pointA)->occupants[3] = players_[3];
    Point(pointB)->occupants[0] = hero;
    Point(pointB)->occupants[2] = players_[2];
    Path({{a.x, a.y}, {a.x + 10.0f, a.y}, {b.x + 99.0f, b.y}});
    EXPECT_EQ(Ask<CAIEvalTrajectoryAttachPointWithEnemy>("AIEvalTrajectoryAttachPointWithEnemy", nullptr), 1.0f)
        << "the player's own point is passed over, and the player itself is not an enemy";
    Path({{a.x, a.y}, {b.x + 101.0f, b.y}});
    EXPECT_EQ(Ask<CAIEvalTrajectoryAttachPointWithEnemy>("AIEvalTrajectoryAttachPointWithEnemy", nullptr), 0.0f);
}

// r = 50: pickups within r of a point reached within r, else those between r and 2r of a point
// reached within 2r; a death sphere across the way to the point clears them.
TEST_F(AIEvaluators, TrajectoryAttachPointWithPickupPrefersTheInnerCount)
{
    PlaceHero(0.0f, 0.0f);
    view->attachPoints.PushBack(pointB);
    const Vector4 b = NodeAt(pointB);
    Pickup(b.x + 10.0f, b.y);
    Pickup(b.x, b.y + 40.0f);
    Pickup(b.x + 70.0f, b.y);
    Pickup(b.x - 90.0f, b.y);
    Pickup(b.x + 150.0f, b.y);
    struct Case {
        const char* name;
        float dx;
        float expected;
    } cases[] = {{"Inner", 40.0f, 2.0f}, {"Outer", 80.0f, 2.0f}, {"TooFar", 120.0f, 0.0f}};
    for (const Case& c : cases) {
        Path({{0.0f, 0.0f}, {b.x, b.y + c.dx}});
        EXPECT_EQ(Ask<CAIEvalTrajectoryAttachPointWithPickup>("AIEvalTrajectoryAttachPointWithPickup", nullptr),
                  c.expected)
            << c.name;
    }
    EXPECT_EQ(Ask<CAIEvalTrajectoryAttachPointWithPickup>("AIEvalTrajectoryAttachPointWithPickup", pointB), 0.0f)
        << "the point passed in is left out";
    view->deathZones.PushBack(sphere);
    Place(sphere, b.x + 60.0f, b.y + 20.0f);  // 60 off the way in: inside 80
    Path({{0.0f, 0.0f}, {b.x, b.y + 40.0f}});
    EXPECT_EQ(Ask<CAIEvalTrajectoryAttachPointWithPickup>("AIEvalTrajectoryAttachPointWithPickup", nullptr), 0.0f);
}

// The free turning angle round the point before the orbit meets a death sphere (80 around it):
// a sphere at (0, 100) from A meets the orbit of 100 at 68 up, 73.3 either side.
TEST_F(AIEvaluators, AttachPointKillerAngleIsTheFreeTurn)
{
    CAIEvalAttachPointObjTueurProximity* e =
        LogicOf<CAIEvalAttachPointObjTueurProximity>("AIEvalAttachPointObjTueurProximity");
    ASSERT_NE(e, nullptr);
    const int32_t registration = e->BuildRuleSet(heroNode, 0);
    heroNode->Radius() = 0.0f;
    view->deathZones.PushBack(sphere);
    Place(sphere, a.x, a.y + 100.0f);
    const float near = std::acos(std::sqrt(10000.0f - 68.0f * 68.0f) / 100.0f) * 57.29578f;
    struct Case {
        const char* name;
        bool attached;
        float vy;
        float expected;
    } cases[] = {{"Flying", false, 0.0f, near},
                 {"TurningTowardIt", true, 1.0f, near},
                 {"TurningAway", true, -1.0f, 360.0f - (180.0f - near)}};
    for (const Case& c : cases) {
        PlaceHero(a.x + 100.0f, a.y, 0.0f, c.vy);
        hero->attachPoint = c.attached ? pointA : nullptr;
        EXPECT_NEAR(e->Evaluate(registration, heroNode, pointA, 0), c.expected, 0.05f) << c.name;
    }
    Place(sphere, a.x, a.y + 181.0f);
    EXPECT_NEAR(e->Evaluate(registration, heroNode, pointA, 0), 360.0f, 1e-3f) << "81 beyond the orbit";
    EXPECT_NEAR(Ask<CAIEvalAttachPointObjTueurProximity>("ClampedAngle", nullptr), 360.0f, 1e-3f)
        << "without a point: 360, under the maximum of 400";
    // A killer wall across the orbit's right side, crossed at 45 degrees above and below.
    view->deathZones.Clear();
    hero->attachPoint = nullptr;
    const float h = 100.0f * std::sqrt(0.5f);
    view->killerWalls.PushBack(Placed(a.x + h + 20.0f, a.y, 0.0f, 20.0f, 200.0f));
    PlaceHero(a.x, a.y - 100.0f);
    EXPECT_NEAR(e->Evaluate(registration, heroNode, pointA, 0), 45.0f, 0.05f);
}

// The attach timer runs while the player was attached the frame before; the flying timer while
// it flies, restarting when it attaches or spawns; the message timers restart on their
// messages.
TEST_F(AIEvaluators, TimersRunAndRestartByTheirRules)
{
    auto* attach = LogicOf<CAIEvalTimeElapsedAttach>("AIEvalTimeElapsedAttach");
    auto* flying = LogicOf<CAIEvalTimeElapsedFlying>("AIEvalTimeElapsedFlying");
    auto* contact = LogicOf<CAIEvalTimeElapsedPlayerInFlyCollision>("AIEvalTimeElapsedPlayerInFlyCollision");
    auto* cut = LogicOf<CAIEvalTimeElapsedRopeCut>("AIEvalTimeElapsedRopeCut");
    ASSERT_TRUE(attach != nullptr && flying != nullptr && contact != nullptr && cut != nullptr);
    const int32_t ra = attach->BuildRuleSet(heroNode, 0);
    const int32_t rf = flying->BuildRuleSet(heroNode, 0);
    const int32_t rc = contact->BuildRuleSet(heroNode, 0);
    const int32_t rr = cut->BuildRuleSet(heroNode, 0);
    const float saved = timedelta;
    timedelta = 0.5f;
    auto tick = [&] {
        attach->OnSectorUpdate();
        flying->OnSectorUpdate();
        contact->OnSectorUpdate();
        cut->OnSectorUpdate();
    };
    hero->attachPoint = nullptr;
    hero->lastAttachPoint = nullptr;
    tick();
    tick();
    EXPECT_EQ(attach->Evaluate(ra, heroNode, nullptr, 0), 0.0f);
    EXPECT_EQ(flying->Evaluate(rf, heroNode, nullptr, 0), 1.0f);
    hero->attachPoint = pointA;
    hero->lastAttachPoint = pointA;
    tick();
    tick();
    EXPECT_EQ(attach->Evaluate(ra, heroNode, nullptr, 0), 1.0f);
    EXPECT_EQ(flying->Evaluate(rf, heroNode, nullptr, 0), 0.0f);
    hero->lastAttachPoint = pointB;  // straight on to another point: the timer runs on
    tick();
    EXPECT_EQ(attach->Evaluate(ra, heroNode, nullptr, 0), 1.5f);
    hero->attachPoint = nullptr;
    tick();
    EXPECT_EQ(flying->Evaluate(rf, heroNode, nullptr, 0), 0.5f);
    PostGameEvent("OnPlayerSpawn", nullptr, &hero->nodeBlock);
    EXPECT_EQ(flying->Evaluate(rf, heroNode, nullptr, 0), 0.0f) << "a spawn restarts it";
    EXPECT_EQ(contact->Evaluate(rc, heroNode, nullptr, 0), 3.0f);
    EXPECT_EQ(cut->Evaluate(rr, heroNode, nullptr, 0), 3.0f);
    PlayerMessage_KnockedOff off;
    hero->Post(&off);
    EXPECT_EQ(cut->Evaluate(rr, heroNode, nullptr, 0), 0.0f);
    EXPECT_EQ(contact->Evaluate(rc, heroNode, nullptr, 0), 3.0f);
    PlayerMessage_ProjectileContact hit;
    hero->Post(&hit);
    EXPECT_EQ(contact->Evaluate(rc, heroNode, nullptr, 0), 0.0f);
    timedelta = saved;
}

// A twenty-first caller of an evaluator with scratch lists is refused, and an unknown
// registration answers the fixed value.
TEST_F(AIEvaluators, ScratchListsServeTwentyCallers)
{
    auto* e = LogicOf<CAIEvalTrajectoryPickupProximity>("AIEvalTrajectoryPickupProximity");
    ASSERT_NE(e, nullptr);
    for (int32_t i = 0; i < kAIScratchListCount; ++i)
        ASSERT_EQ(e->BuildRuleSet(heroNode, 0), i);
    test_support::MessageCapture capture;
    EXPECT_EQ(e->BuildRuleSet(heroNode, 0), kAIRegistrationRefused);
    EXPECT_EQ(capture.CountStartingWith("CAIScratchInput::BuildRuleSet:"), 1);
    EXPECT_EQ(e->Evaluate(kAIRegistrationRefused, heroNode, nullptr, 0), 0.0f);
}

} // namespace
} // namespace resource_tests
