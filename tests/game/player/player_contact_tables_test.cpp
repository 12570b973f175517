// The collision listener and the responses on contact events handed to the listener as the
// physics step hands them, made from the arena bodies' real collision shapes where a shape
// decides: what is recorded, the analysis (depth order, new marks, chosen walls, ignored
// walls, wedges), and tables of gauge shields, rope touches and end and corner catches.

#include "player_contacts_arena.h"
#include "game/objects/level_interactives.h"
#include "game/world/game_records.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_contacts;

// The owner of a deadly wall: the player it names.
class CTestWallOwner : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CTestWallOwner";
    explicit CTestWallOwner(CQWorldNode* node) : CWendralBehaviour(node) {}
    CWendralPlayer* GetOwnerPlayer() const override { return owner; }
    CWendralPlayer* owner = nullptr;
};

class ContactTables : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        RegisterBehaviourClass<CTestWallOwner>(CTestWallOwner::kClassName, 0);
        RegisterBehaviourClass<CPickUp>(CPickUp::kClassName, 0);
        RegisterBehaviourClass<CProjectile>(CProjectile::kClassName, 0);
        RegisterBehaviourClass<CBreakerBrick>(CBreakerBrick::kClassName, 0);
        RegisterBehaviourClass<CWendralRope>(CWendralRope::kClassName, 0);
        HashBehaviourKindTable();
        OpenArena(MixedContactArena(2));
        if (HasFatalFailure() || player_ == nullptr)
            return;
        listener_ = player_->collisionListener;
        hero_ = BodyOf(player_->node);
        // The player's own body is out of the world until it spawns; the walls' is the one.
        world_ = Body("Floor") != nullptr ? static_cast<SimWorld*>(Body("Floor")->world) : nullptr;
        ASSERT_NE(listener_, nullptr);
        ASSERT_NE(hero_, nullptr);
        ASSERT_NE(world_, nullptr);
    }
    SimActor* Body(const char* name) const { return BodyOf(Named(name)); }
    CWendralPlayer* Other() const
    {
        CQBehaviour* prop = Named("Hero1") != nullptr ? Named("Hero1")->GetBehaviour(kBehaviourKindProp) : nullptr;
        return static_cast<CWendralPlayer*>(prop);
    }
    // One physics report of the pair with one contact.
    void Touch(SimActor* other, const Vector4& normal, float depth, int32_t swapped = 0,
               const Vector4& point = {0.0f, 0.0f, 0.0f, 1.0f})
    {
        SimCollisionEvent event{};
        event.contact.normal = normal;
        event.contact.depth = depth;
        event.contact.point = point;
        listener_->OnContact(world_, hero_, other, &event, 1, swapped);
    }
    // The player put there (flying, alive), then the real contacts of its sphere against the
    // wall box reported and processed; the number of contacts.
    int32_t TouchBox(const char* wall, float x, float y)
    {
        PutPlayer(player_, x, y, 0.0f, 0.0f);
        player_->currentWall = nullptr;
        player_->wallNormal = {0.0f, 0.0f, 0.0f, 1.0f};
        SimCollisionEvent events[4];
        const int32_t n = SphereBoxEvents({x, y, 0.0f, 1.0f}, kBodyRadius, Body(wall), events, 4);
        listener_->OnContact(world_, hero_, Body(wall), events, n, 0);
        listener_->ProcessContacts();
        return n;
    }

    PlayerCollisionListener* listener_ = nullptr;
    SimActor* hero_ = nullptr;
    SimWorld* world_ = nullptr;
};

// Recorded from the last contact of a call down, normalised and turned towards the player when
// the pair came swapped; nothing without a world or on a disabled node; at most 16 records.
TEST_F(ContactTables, OnContactRecordsLastFirstTurnedAndNormalisedAtMostSixteen)
{
    ASSERT_FALSE(HasFatalFailure());
    SimCollisionEvent events[3] = {};
    events[0].contact.normal = {0.0f, 2.0f, 0.0f, 0.25f};
    events[0].contact.depth = 1.0f;
    events[1].contact.normal = {3.0f, 4.0f, 0.0f, 0.0f};
    events[1].contact.depth = 2.0f;
    events[1].contact.fraction = 0.5f;
    events[1].contact.contactFlags = 1;
    events[2].contact.normal = {0.0f, 0.0f, 0.0f, 0.0f};
    SimActor* floor = Body("Floor");
    EXPECT_EQ(listener_->OnContact(world_, hero_, floor, events, 2, 1), 1);
    ASSERT_EQ(listener_->RecordCount(), 2);
    const ContactRecord& first = listener_->records[0];
    EXPECT_FLOAT_EQ(first.depth, 2.0f) << "the last contact is written first";
    EXPECT_FLOAT_EQ(first.normal.x, -0.6f);
    EXPECT_FLOAT_EQ(first.normal.y, -0.8f);
    EXPECT_EQ(first.swapped, 1);
    EXPECT_EQ(first.contactFlag, 1);
    EXPECT_FLOAT_EQ(first.fraction, 0.5f);
    EXPECT_EQ(first.otherBody, floor);
    EXPECT_EQ(first.context, world_);
    EXPECT_FLOAT_EQ(listener_->records[1].normal.y, -1.0f);
    EXPECT_FLOAT_EQ(listener_->records[1].normal.w, 0.25f) << "w is copied as it came";
    EXPECT_EQ(listener_->records[1].contactFlag, 0);

    EXPECT_EQ(listener_->OnContact(nullptr, hero_, floor, events, 1, 0), 1);
    CQWorldNode* floorNode = Named("Floor");
    floorNode->Flags() &= ~kNodeEnabled;
    EXPECT_EQ(listener_->OnContact(world_, hero_, floor, events, 1, 0), 1);
    floorNode->Flags() |= kNodeEnabled;
    EXPECT_EQ(listener_->RecordCount(), 2) << "neither report is recorded";
    EXPECT_EQ(listener_->arriving.Count(), 1) << "nor tracked";

    SimCollisionEvent many[20] = {};
    for (int i = 0; i < 20; ++i)
        many[i].contact.depth = float(i);
    listener_->OnContact(world_, hero_, floor, many, 20, 0);
    ASSERT_EQ(listener_->RecordCount(), 16);
    EXPECT_FLOAT_EQ(listener_->records[2].depth, 19.0f) << "the call's later contacts are kept";
    EXPECT_FLOAT_EQ(listener_->records[15].depth, 6.0f);
    listener_->ProcessContacts();
    EXPECT_EQ(listener_->RecordCount(), 0) << "a frame's records are reported once";
}

// Depth order keeps equal depths in their order; a wall touched the step before is not new;
// of two non-bouncing walls the deeper new one is chosen, an equal one does not replace it.
TEST_F(ContactTables, TheAnalysisSortsMarksAndChoosesTheWall)
{
    ASSERT_FALSE(HasFatalFailure());
    PutPlayer(player_, 500.0f, 500.0f, 0.0f, 0.0f);
    SimActor* slideA = Body("SlideA");
    SimActor* slideB = Body("SlideB");
    SimActor* floor = Body("Floor");
    // PassSlideA round SlideA stays closed: its wall is not ignored.
    Touch(slideB, {1.0f, 0.0f, 0.0f, 0.0f}, 2.0f);
    Touch(floor, {0.0f, 1.0f, 0.0f, 0.0f}, 3.0f);
    Touch(slideA, {-1.0f, 0.0f, 0.0f, 0.0f}, 2.0f);
    Touch(floor, {0.0f, 1.0f, 0.0f, 0.0f}, 1.0f);
    listener_->AnalyseContacts();
    const ContactSummary& s = listener_->summary;
    ASSERT_EQ(s.recordCount, 4);
    EXPECT_FLOAT_EQ(listener_->records[0].depth, 1.0f);
    EXPECT_EQ(listener_->records[1].otherBody, slideB) << "equal depths keep their order";
    EXPECT_EQ(listener_->records[2].otherBody, slideA);
    EXPECT_FLOAT_EQ(listener_->records[3].depth, 3.0f);
    EXPECT_EQ(s.wallContacts, 4);
    EXPECT_EQ(s.nonBouncingWallContacts, 2);
    EXPECT_EQ(s.chosenWall, slideB) << "a later wall needs a strictly greater depth";
    EXPECT_FLOAT_EQ(s.maxDepth, 3.0f);
    EXPECT_FLOAT_EQ(s.depthSum, 8.0f);
    EXPECT_FLOAT_EQ(s.maxWallDepth, 2.0f);
    EXPECT_FLOAT_EQ(s.normalSum.x, 0.0f);
    EXPECT_FLOAT_EQ(s.normalSum.y, 2.0f);
    EXPECT_EQ(s.wedged, 1) << "the two side walls face each other";
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(listener_->records[i].isNew, 1);
        EXPECT_EQ(listener_->records[i].summary, &listener_->summary);
    }
    listener_->write = listener_->records;

    // The next frame: SlideB was touched the step before, SlideA not.
    listener_->ShiftContactSets();
    listener_->ShiftContactSets();
    listener_->previous.Clear();
    listener_->previous.Add(slideB);
    Touch(slideB, {1.0f, 0.0f, 0.0f, 0.0f}, 5.0f);
    Touch(slideA, {-1.0f, 0.0f, 0.0f, 0.0f}, 1.0f);
    listener_->AnalyseContacts();
    EXPECT_EQ(listener_->records[0].otherBody, slideA);
    EXPECT_EQ(listener_->records[0].isNew, 1);
    EXPECT_EQ(listener_->records[1].isNew, 0);
    EXPECT_EQ(listener_->summary.chosenWall, slideA) << "a wall held from before is only a fallback";
    listener_->write = listener_->records;
}

// An open pass for the player drops the contacts with its wall before the analysis.
TEST_F(ContactTables, AnOpenWallPassDropsItsWallsContacts)
{
    ASSERT_FALSE(HasFatalFailure());
    CQWorldNode* passNode = Named("PassSlideA");
    ASSERT_NE(passNode, nullptr);
    auto* pass = static_cast<CWendralPlayerIgnoreWallCollisionTrigger*>(passNode->GetBehaviour(kBehaviourKindTrigger));
    ASSERT_NE(pass, nullptr);
    PutPlayer(player_, 100.0f, 1000.0f, 0.0f, 0.0f);
    Touch(Body("SlideA"), {1.0f, 0.0f, 0.0f, 0.0f}, 2.0f);
    Touch(Body("Floor"), {0.0f, 1.0f, 0.0f, 0.0f}, 1.0f);
    pass->active = true;
    listener_->AnalyseContacts();
    pass->active = false;
    ASSERT_EQ(listener_->summary.recordCount, 1);
    EXPECT_EQ(listener_->records[0].otherBody, Body("Floor"));
    EXPECT_EQ(listener_->summary.nonBouncingWallContacts, 0);
    listener_->write = listener_->records;
}

// Unit normals (the records normalise what they are given): the x-y parts are the ones
// compared, the z parts make up the length.
struct WedgeCase {
    const char* name;
    const char* first;
    Vector4 firstNormal;
    const char* second;
    Vector4 secondNormal;
    bool wedged;
};
void PrintTo(const WedgeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContactWedges : public ContactTables, public ::testing::WithParamInterface<WedgeCase> {};

TEST_P(ContactWedges, OppositeNormalsInThePlaneWedge)
{
    ASSERT_FALSE(HasFatalFailure());
    const WedgeCase& c = GetParam();
    Touch(Body(c.first), c.firstNormal, 1.0f);
    Touch(Body(c.second), c.secondNormal, 2.0f);
    listener_->AnalyseContacts();
    EXPECT_EQ(listener_->summary.wedged, c.wedged ? 1 : 0);
    listener_->write = listener_->records;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContactWedges,
    ::testing::Values(
        WedgeCase{"NearlyOpposite", "Floor", {1.0f, 0.0f, 0.0f, 0.0f}, "SlideA", {-0.97f, 0.01f, 0.242899f, 0.0f}, true},
        WedgeCase{"TenthApart", "Floor", {1.0f, 0.0f, 0.0f, 0.0f}, "SlideA", {-0.9f, 0.0f, 0.435890f, 0.0f}, false},
        WedgeCase{"ZeroNormalTakesNoPart", "Floor", {0.0f, 0.0f, 1.0f, 0.0f}, "SlideA", {0.0f, 0.0f, -1.0f, 0.0f},
                  false},
        WedgeCase{"BrickWithItsModeFlag", "ModeBrick", {0.0f, 1.0f, 0.0f, 0.0f}, "Floor", {0.0f, -1.0f, 0.0f, 0.0f},
                  true},
        WedgeCase{"BrickWithoutItsModeFlag", "PlainBrick", {0.0f, 1.0f, 0.0f, 0.0f}, "Floor",
                  {0.0f, -1.0f, 0.0f, 0.0f}, false},
        WedgeCase{"IrrelevantBody", "Blocker", {1.0f, 0.0f, 0.0f, 0.0f}, "Floor", {-1.0f, 0.0f, 0.0f, 0.0f}, false}),
    [](const ::testing::TestParamInfo<WedgeCase>& info) { return std::string(info.param.name); });

struct ShieldCase {
    const char* name;
    bool attached;
    float charge;
    float trick;
    // Expected.
    bool dies;
    float chargeAfter;
    float trickAfter;
    bool stunned;
    bool stillAttached;
};
void PrintTo(const ShieldCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContactShields : public ContactTables, public ::testing::WithParamInterface<ShieldCase> {};

// A deadly projectile: a gauge of exactly 1 shields; below, a flying player dies and an attached
// one loses a gauge, lets go and is stunned.
TEST_P(ContactShields, AFullGaugeShieldsFromADeadlyProjectile)
{
    ASSERT_FALSE(HasFatalFailure());
    const ShieldCase& c = GetParam();
    PutPlayer(player_, 500.0f, 500.0f, 100.0f, 0.0f);
    if (c.attached) {
        player_->attachPoint = Named("PointA");
        player_->orbitVelocity = {0.0f, 300.0f, 0.0f, 300.0f};
    }
    player_->chargeGauge = c.charge;
    player_->trickGauge = c.trick;
    MessageCounter counter(player_, {PlayerMessage_Killed::TypeId(), PlayerMessage_Stunned::TypeId()});
    Touch(Body("DeadlyShot"), {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f);
    listener_->ProcessContacts();
    EXPECT_EQ(player_->dying, c.dies ? 1u : 0u);
    EXPECT_EQ(counter.Of<PlayerMessage_Killed>(), c.dies ? 1 : 0);
    EXPECT_FLOAT_EQ(player_->chargeGauge, c.chargeAfter);
    EXPECT_FLOAT_EQ(player_->trickGauge, c.trickAfter);
    EXPECT_EQ(counter.Of<PlayerMessage_Stunned>(), c.stunned ? 1 : 0);
    EXPECT_EQ(player_->stunTimer > 0.0f, c.stunned);
    EXPECT_EQ(player_->attachPoint != nullptr, c.stillAttached);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContactShields,
    ::testing::Values(ShieldCase{"FlyingChargeExactlyOne", false, 1.0f, 0.0f, false, 0.0f, 0.0f, false, false},
                      ShieldCase{"FlyingChargeJustBelow", false, 0.99f, 0.0f, true, 0.99f, 0.0f, false, false},
                      ShieldCase{"FlyingTrickExactlyOne", false, 0.5f, 1.0f, false, 0.5f, 0.0f, false, false},
                      ShieldCase{"AttachedChargeExactlyOne", true, 1.0f, 0.5f, false, 0.0f, 0.5f, false, true},
                      ShieldCase{"AttachedChargeBelowLosesIt", true, 0.99f, 0.5f, false, 0.0f, 0.5f, true, false},
                      ShieldCase{"AttachedEmptyChargeLosesTrick", true, 0.0f, 0.5f, false, 0.0f, 0.0f, true, false}),
    [](const ::testing::TestParamInfo<ShieldCase>& info) { return std::string(info.param.name); });

// A projectile without the deadly flag is bounced off: both take the elastic exchange, from a
// player speed raised to 450.
TEST_F(ContactTables, AHarmlessProjectileBouncesOffElastically)
{
    ASSERT_FALSE(HasFatalFailure());
    CProjectile* shot = static_cast<CProjectile*>(Named("SoftShot")->GetBehaviour(kBehaviourKindProp));
    ASSERT_TRUE(shot != nullptr && shot->IsA(CProjectile::GetTypeId()));
    const Vector4 shotAt = shot->node->TransformField()->position;
    // The player to the projectile's left, at 100 to the right (raised to 450); mass 1 against 10.
    PutPlayer(player_, shotAt.x - 80.0f, shotAt.y, 100.0f, 0.0f);
    shot->velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    Touch(Body("SoftShot"), {-1.0f, 0.0f, 0.0f, 0.0f}, 1.0f);
    listener_->ProcessContacts();
    // u . n = 450; the player: 450 - 2 x 10 x 450 / 11; the shot: 2 x 1 x 450 / 11.
    EXPECT_NEAR(player_->velocity.x, 450.0f - 9000.0f / 11.0f, 1e-3f);
    EXPECT_NEAR(shot->velocity.x, 900.0f / 11.0f, 1e-3f);
    EXPECT_EQ(player_->dying, 0u);
}

struct RopeCase {
    const char* name;
    bool ownRope;
    bool sameTeam;
    bool ownerAttached;
    bool cut;
};
void PrintTo(const RopeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContactRopes : public ContactTables, public ::testing::WithParamInterface<RopeCase> {};

TEST_P(ContactRopes, OnlyAnAttachedRivalsRopeIsCut)
{
    ASSERT_FALSE(HasFatalFailure());
    const RopeCase& c = GetParam();
    CWendralPlayer* rival = Other();
    ASSERT_NE(rival, nullptr);
    auto* rope = static_cast<CWendralRope*>(Named("Rope")->GetBehaviour(kBehaviourKindProp));
    ASSERT_TRUE(rope != nullptr && rope->IsA(CWendralRope::GetTypeId()));
    PutPlayer(player_, 500.0f, 500.0f, 0.0f, 0.0f);
    PutPlayer(rival, 800.0f, 500.0f, 0.0f, 0.0f);
    CWendralPlayer* owner = c.ownRope ? player_ : rival;
    rope->owner = owner;
    player_->team = 1;
    rival->team = c.sameTeam ? 1 : 2;
    if (c.ownerAttached)
        owner->attachPoint = Named("PointA");
    MessageCounter counter(player_, {PlayerMessage_CutRope::TypeId(), PlayerMessage_TouchedRope::TypeId()});
    Touch(Body("Rope"), {0.0f, 1.0f, 0.0f, 0.0f}, 1.0f);
    listener_->ProcessContacts();
    EXPECT_EQ(counter.Of<PlayerMessage_CutRope>(), c.cut ? 1 : 0);
    EXPECT_EQ(counter.Of<PlayerMessage_TouchedRope>(), c.cut ? 1 : 0);
    EXPECT_EQ(owner->attachPoint == nullptr, c.cut || !c.ownerAttached);
    owner->attachPoint = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Table, ContactRopes,
                         ::testing::Values(RopeCase{"OwnRope", true, false, true, false},
                                           RopeCase{"TeamMatesRope", false, true, true, false},
                                           RopeCase{"UnattachedRivalsRope", false, false, false, false},
                                           RopeCase{"AttachedRivalsRope", false, false, true, true}),
                         [](const ::testing::TestParamInfo<RopeCase>& info) { return std::string(info.param.name); });

struct CatchCase {
    const char* name;
    const char* wall;
    // The player's centre from the box's centre, with the box made 200 by 50 (half extents).
    float dx;
    float dy;
    bool caught;
};
void PrintTo(const CatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContactCatches : public ContactTables, public ::testing::WithParamInterface<CatchCase> {};

// A long box wall catches on its long faces; its end faces and the last 10 units at its
// corners bounce unless the wall does not check its ends.
TEST_P(ContactCatches, EndsAndCornersOfABoxWallBounce)
{
    ASSERT_FALSE(HasFatalFailure());
    const CatchCase& c = GetParam();
    SimActor* wall = Body(c.wall);
    ASSERT_TRUE(wall != nullptr && wall->kind == uint32_t(kCollKindOrientedBox));
    auto* box = static_cast<OrientedBox*>(static_cast<void*>(wall->placedShape));
    box->halfExtents.x = 200.0f;
    box->halfExtents.y = 50.0f;
    MessageCounter counter(player_, {PlayerMessage_WallBounce::TypeId(), PlayerMessage_WallSlide::TypeId()});
    ASSERT_GT(TouchBox(c.wall, box->centre.x + c.dx, box->centre.y + c.dy), 0);
    EXPECT_EQ(player_->onWall, c.caught ? 1u : 0u);
    EXPECT_EQ(counter.Of<PlayerMessage_WallSlide>(), c.caught ? 1 : 0);
    EXPECT_EQ(counter.Of<PlayerMessage_WallBounce>(), c.caught ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContactCatches,
    ::testing::Values(CatchCase{"LongFace", "SlideA", 0.0f, 95.0f, true},
                      CatchCase{"EndFace", "SlideA", -245.0f, 0.0f, false},
                      CatchCase{"NearTheTopLeftCorner", "SlideA", -195.0f, 55.0f, false},
                      CatchCase{"NearTheBottomRightCorner", "SlideA", 195.0f, -55.0f, false},
                      CatchCase{"EndFaceUncheckedEnds", "OpenEnds", -245.0f, 0.0f, true},
                      CatchCase{"CornerUncheckedEnds", "OpenEnds", -195.0f, 55.0f, true}),
    [](const ::testing::TestParamInfo<CatchCase>& info) { return std::string(info.param.name); });

// A wall touched more deeply than a deadly one and facing the same way makes it harmless; a
// normal without x and y on a bounce kills.
TEST_F(ContactTables, ADeeperHarmlessWallShieldsAndAFlatNormalKills)
{
    ASSERT_FALSE(HasFatalFailure());
    PutPlayer(player_, 500.0f, 500.0f, 0.0f, -100.0f);
    player_->chargeGauge = 0.0f;
    Touch(Body("DeadlyWall"), {0.0f, 1.0f, 0.0f, 0.0f}, 1.0f);
    Touch(Body("Harmless"), {0.0f, 0.98f, 0.199f, 0.0f}, 2.0f);
    listener_->ProcessContacts();
    EXPECT_EQ(player_->dying, 0u);

    Touch(Body("Floor"), {0.0f, 0.0f, 1.0f, 0.0f}, 1.0f);
    listener_->ProcessContacts();
    EXPECT_EQ(player_->dying, 1u);
}

struct BareCase {
    const char* name;
    const char* node;
    const char* message;
};
void PrintTo(const BareCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContactBareNodes : public ContactTables, public ::testing::WithParamInterface<BareCase> {};

// A touched node of a kind whose response needs its behaviour, without one: no response, and
// one message naming the node.
TEST_P(ContactBareNodes, ATouchedNodeWithoutItsBehaviourIsSkippedWithAMessage)
{
    ASSERT_FALSE(HasFatalFailure());
    const BareCase& c = GetParam();
    PutPlayer(player_, 500.0f, 500.0f, 100.0f, 0.0f);
    player_->chargeGauge = 0.0f;
    const Vector4 before = player_->velocity;
    test_support::MessageCapture messages;
    Touch(Body(c.node), {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f);
    listener_->ProcessContacts();
    EXPECT_EQ(player_->dying, 0u);
    EXPECT_FLOAT_EQ(player_->velocity.x, before.x);
    char expected[160];
    std::snprintf(expected, sizeof expected, "WallHandlingComponent::%s: node 0x%08x has no", c.message,
                  Named(c.node)->NameHash());
    EXPECT_EQ(messages.CountStartingWith(expected), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, ContactBareNodes,
                         ::testing::Values(BareCase{"Projectile", "BareShot", "OnProjectileContact"},
                                           BareCase{"Player", "BarePlayer", "OnPlayerContact"},
                                           BareCase{"Rope", "BareRope", "OnRopeContact"},
                                           BareCase{"PickUp", "BarePick", "OnPickUpContact"}),
                         [](const ::testing::TestParamInfo<BareCase>& info) { return std::string(info.param.name); });

// A rope-cutting projectile's touch and the player's rope blocked by a wall let the player go,
// each with a rope-cut message; a projectile that cuts no rope does nothing.
TEST_F(ContactTables, ARopeCuttingTouchOrABlockedRopeLetsThePlayerGo)
{
    ASSERT_FALSE(HasFatalFailure());
    PutPlayer(player_, 500.0f, 500.0f, 0.0f, 0.0f);
    player_->attachPoint = Named("PointA");
    MessageCounter counter(player_, {PlayerMessage_RopeCut::TypeId()});
    PlayerMessage_ProjectileTouched touched;
    touched.record.ownBody = hero_;
    touched.record.otherBody = Body("SoftShot");
    touched.projectile = static_cast<CProjectile*>(Named("SoftShot")->GetBehaviour(kBehaviourKindProp));
    player_->Post(&touched);
    EXPECT_EQ(player_->attachPoint, nullptr);
    EXPECT_EQ(counter.Of<PlayerMessage_RopeCut>(), 1);
    player_->attachPoint = Named("PointA");
    touched.projectile = static_cast<CProjectile*>(Named("DeadlyShot")->GetBehaviour(kBehaviourKindProp));
    player_->Post(&touched);
    EXPECT_NE(player_->attachPoint, nullptr) << "a projectile that cuts no rope";
    ContactRecord hit;
    hit.otherBody = Body("Floor");
    PlayerMessage_RopeHitWall blocked;
    blocked.record = &hit;
    player_->Post(&blocked);
    EXPECT_EQ(player_->attachPoint, nullptr);
    EXPECT_EQ(counter.Of<PlayerMessage_RopeCut>(), 2);
}

// Each contact is first told as "OnPlayerCollide" {player node, touched node, record}, then
// as its kind's message.
void KeepCollideEvent(const char*, const char*, const void* data, void* context)
{
    const auto* event = static_cast<const PlayerCollideEventData*>(data);
    auto* log = static_cast<std::vector<std::string>*>(context);
    CQCheckedNodeHandle touched = event->touchedNode;
    log->push_back(std::string("collide ") + (touched.GetNode() != nullptr ? "node" : "none") +
                   (event->contact != nullptr ? " record" : ""));
}
void KeepWallMessage(const Delegate*, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back("wall");
}

TEST_F(ContactTables, EachContactIsAnnouncedBeforeItsKindsMessage)
{
    ASSERT_FALSE(HasFatalFailure());
    PutPlayer(player_, 500.0f, 500.0f, 0.0f, 0.0f);
    std::vector<std::string> log;
    GameEventSubscription subscription;
    SubscribeGameEvent("OnPlayerCollide", &subscription, &KeepCollideEvent, &log);
    CMessageDispatcher walls(nullptr, 1);
    walls.AddHandler(PlayerMessage_WallContact::TypeId(), &KeepWallMessage, &log);
    player_->hub->AddListener(&walls, 0);
    Touch(Body("Floor"), {0.0f, 1.0f, 0.0f, 0.0f}, 1.0f);
    Touch(Body("Blocker"), {1.0f, 0.0f, 0.0f, 0.0f}, 2.0f);
    listener_->ProcessContacts();
    player_->hub->RemoveListener(&walls);
    EXPECT_EQ(log, (std::vector<std::string>{"collide node record", "wall", "collide node record"}))
        << "a body of no kind is only announced";
}

// A deadly wall owned by player B kills player A whose credited killer was C: C hears it
// fragged first (kept as designed: A's statistics count the death twice), then B, who takes the
// credit.
TEST_F(ContactTables, ADeadlyWallsOwnerIsCreditedAfterTheLastToucher)
{
    ASSERT_FALSE(HasFatalFailure());
    CQWorldNode* hero2 = Named("Hero2");
    ASSERT_NE(hero2, nullptr);
    CWendralPlayer* b = Other();
    auto* c = static_cast<CWendralPlayer*>(hero2->GetBehaviour(kBehaviourKindProp));
    auto* owner = static_cast<CTestWallOwner*>(Named("WallOwner")->GetBehaviour(kBehaviourKindRefPoint));
    ASSERT_TRUE(b != nullptr && c != nullptr && owner != nullptr);
    owner->owner = b;
    PutPlayer(player_, 500.0f, 500.0f, 0.0f, -100.0f);
    player_->chargeGauge = 0.0f;
    player_->creditedKiller = c;
    MessageCounter toB(b, {PlayerMessage_Fragged::TypeId()});
    MessageCounter toC(c, {PlayerMessage_Fragged::TypeId()});
    std::vector<CWendralPlayer*> killers;
    CMessageDispatcher died(nullptr, 1);
    died.AddHandler(PlayerMessage_Died::TypeId(),
                    [](const Delegate* m, void* context) {
                        static_cast<std::vector<CWendralPlayer*>*>(context)->push_back(
                            static_cast<const PlayerMessage_Died*>(m)->killer);
                    },
                    &killers);
    player_->hub->AddListener(&died, 0);
    PlayerMessage_Rumble rumble;
    died.AddHandler(PlayerMessage_Rumble::TypeId(),
                    [](const Delegate* m, void* context) {
                        *static_cast<PlayerMessage_Rumble*>(context) = *static_cast<const PlayerMessage_Rumble*>(m);
                    },
                    &rumble);
    Touch(Body("OwnedDeadly"), {0.0f, 1.0f, 0.0f, 0.0f}, 1.0f);
    listener_->ProcessContacts();
    player_->hub->RemoveListener(&died);
    ASSERT_NE(rumble.descriptor, nullptr);
    EXPECT_EQ(rumble.descriptor->strength, 32767u);
    EXPECT_EQ(rumble.descriptor->mode, 3u);
    EXPECT_EQ(rumble.durationMs, 500u);
    EXPECT_EQ(player_->dying, 1u);
    EXPECT_EQ(toC.Of<PlayerMessage_Fragged>(), 1);
    EXPECT_EQ(toB.Of<PlayerMessage_Fragged>(), 1);
    EXPECT_EQ(killers, (std::vector<CWendralPlayer*>{c, b}));
}

// An available pickup is taken once: the pickup told with 1, then picked up, the count event
// and taken, in that order; not again while it is away, nor by a dying player.
void KeepPickOrder(const Delegate* message, void* context)
{
    auto* log = static_cast<std::vector<std::string>*>(context);
    log->push_back(message->GetTypeId() == PlayerMessage_PickedUp::TypeId() ? "picked" : "taken");
}
void KeepPickEvent(const char* name, const char*, const void*, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back(name);
}

TEST_F(ContactTables, AnAvailablePickupIsTakenOnceInOrder)
{
    ASSERT_FALSE(HasFatalFailure());
    auto* pick = static_cast<CPickUp*>(Named("Pick")->GetBehaviour(kBehaviourKindProp));
    ASSERT_TRUE(pick != nullptr && pick->IsA(CPickUp::GetTypeId()));
    ASSERT_EQ(pick->IsAvailable(), 1);
    PutPlayer(player_, 500.0f, 500.0f, 0.0f, 0.0f);
    std::vector<std::string> log;
    GameEventSubscription subscription;
    SubscribeGameEvent("OnPlayerPickupCountUpdate", &subscription, &KeepPickEvent, &log);
    CMessageDispatcher picks(nullptr, 1);
    picks.AddHandler(PlayerMessage_PickedUp::TypeId(), &KeepPickOrder, &log);
    picks.AddHandler(PlayerMessage_PickUpTaken::TypeId(), &KeepPickOrder, &log);
    player_->hub->AddListener(&picks, 0);
    Touch(Body("Pick"), {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f);
    listener_->ProcessContacts();
    Touch(Body("Pick"), {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f);
    listener_->ProcessContacts();
    player_->hub->RemoveListener(&picks);
    EXPECT_EQ(log, (std::vector<std::string>{"picked", "OnPlayerPickupCountUpdate", "taken"}));
    EXPECT_EQ(pick->taken, 1);
    EXPECT_EQ(pick->IsAvailable(), 0);
}

// A brick bounces with its factor and the coefficient is 1.0 again after it; a solid surface
// bounces with the current one; a switch is told back as used.
TEST_F(ContactTables, BricksSolidsAndSwitches)
{
    ASSERT_FALSE(HasFatalFailure());
    PutPlayer(player_, 500.0f, 500.0f, -400.0f, 0.0f);
    Touch(Body("ModeBrick"), {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f);
    listener_->ProcessContacts();
    // Restitution 0.75 x 0.5: -400 + (1 + 0.375) x 400.
    EXPECT_FLOAT_EQ(player_->velocity.x, 150.0f);
    EXPECT_FLOAT_EQ(player_->bounceCoefficient, 1.0f);
    EXPECT_EQ(player_->bounced, 1u);

    SimActor* blocker = Body("Blocker");
    const uint32_t material = blocker->material;
    blocker->material |= kSolidMaterialFlag;
    player_->velocity = {-400.0f, 0.0f, 0.0f, 0.0f};
    player_->bounced = 0;
    Touch(blocker, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f);
    listener_->ProcessContacts();
    blocker->material = material;
    EXPECT_FLOAT_EQ(player_->velocity.x, -400.0f + 1.75f * 400.0f);
    EXPECT_EQ(player_->bounced, 1u);

    MessageCounter counter(player_, {PlayerMessage_SwitchUsed::TypeId()});
    PlayerMessage_SwitchActivated activated;
    player_->Post(&activated);
    EXPECT_EQ(counter.Of<PlayerMessage_SwitchUsed>(), 1);
}

// A wall record's speeds and coefficients that are not finite are refused with one message
// each, the defaults kept (and written back, so the record says it once); a feature's value
// that is not finite is refused too.
TEST_F(ContactTables, AWallRecordRefusesValuesThatAreNotFinite)
{
    ASSERT_FALSE(HasFatalFailure());
    CQWorldNode* bad = Named("BadWall");
    ASSERT_NE(bad, nullptr);
    test_support::MessageCapture messages;
    CWall wall;
    ASSERT_TRUE(ReadWall(bad, &wall));
    EXPECT_EQ(wall.m_Bounces, 0);
    EXPECT_FLOAT_EQ(wall.m_SlideSpeed, 200.0f);
    EXPECT_FLOAT_EQ(wall.m_BounceCoef, 1.0f);
    EXPECT_FLOAT_EQ(wall.m_JumpSpeed, 500.0f);
    EXPECT_EQ(messages.CountStartingWith("ReadWall: node 0x"), 3);
    messages.Clear();
    ASSERT_TRUE(ReadWall(bad, &wall));
    EXPECT_FLOAT_EQ(wall.m_SlideSpeed, 200.0f);
    EXPECT_EQ(messages.CountStartingWith("ReadWall:"), 0) << "said once";

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float slow = 50.0f;
    WallChanges changes;
    changes.slideSpeed = &nan;
    changes.jumpSpeed = &slow;
    EXPECT_TRUE(WriteWall(bad, changes));
    EXPECT_EQ(messages.CountStartingWith("WriteWall:"), 1);
    ASSERT_TRUE(ReadWall(bad, &wall));
    EXPECT_FLOAT_EQ(wall.m_SlideSpeed, 200.0f);
    EXPECT_FLOAT_EQ(wall.m_JumpSpeed, 50.0f);
}

} // namespace
} // namespace resource_tests
