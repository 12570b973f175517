// The trick base and the player's trick list on a real player in the player tests' arena, with
// test detectors in the creator table: what a performed trick posts and in which order, the
// path's spacing, the parameters of the global table (the last row wins), the list's order,
// mask and resets, the trick features, the angle helpers; the wall features on a world's wall
// and the player features.

#include "player_arena.h"
#include "engine/features/feature_nodes.h"
#include "game/player/trick.h"
#include "game/player/trick_component.h"
#include "game/startup/game_features.h"
#include "game/world/game_records.h"
#include "game/world/walls.h"
#include "maths/maths_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_arena;

const TrickDefinition* const kTrickSlotOrder[kTrickDetectorCount] = {
    &TrickMShape, &TrickCentipede, &TrickSponge, &TrickSquare,  &TrickTriangle, &TrickPancake, &TrickRopeBridge,
    &TrickWendral, &TrickBig0,     &TrickBounce, &TrickShowOff, &TrickRisky,    &TrickCut,     &TrickGetIt,
    &TrickHit};

// A detector that only counts its updates; Complete performs it.
class TrickProbe : public CTrick {
public:
    TrickProbe(CWendralPlayer* owner, const TrickDefinition* definition) : CTrick(owner), definition_(definition) {}
    const TrickDefinition* GetDefinition() const override { return definition_; }
    void Update() override { ++updates; }
    void Complete() override { OnPerformed(); }
    int updates = 0;

private:
    const TrickDefinition* definition_;
};

template <int Slot>
CTrick* MakeTrickProbe(CWendralPlayer* player)
{
    return new TrickProbe(player, kTrickSlotOrder[Slot]);
}

template <int... Slots>
void FillTrickProbes(std::integer_sequence<int, Slots...>)
{
    (SetTrickCreator(Slots, &MakeTrickProbe<Slots>), ...);
}

// A world of its own with one bouncing wall, a stick wall and a plain node.
std::vector<uint8_t> TrickWallFile()
{
    test_support::WorldWriter writer(true);
    writer.Header().World({});
    test_support::SectorRecord sector;
    sector.name = "World";
    sector.intFlags[0] = 1;
    auto wall = [](const char* name, int32_t bounces, float slide) {
        NodeRecord node;
        node.kind = "refpoint";
        node.name = name;
        node.transformKind = 1;
        node.instance = PlayerRecord("Wall", "wall data", 7, [bounces, slide](DesignerDataWriter& d) {
            d.Int(0).Int(0).Int(bounces).Int(1).Float(1.0f).Float(500.0f).Float(slide);
        });
        return node;
    };
    NodeRecord plain;
    plain.kind = "refpoint";
    plain.name = "NotAWall";
    plain.transformKind = 1;
    sector.nodes = {wall("BounceWall", 1, 200.0f), wall("StickWall", 0, 0.0f), plain};
    writer.Sector(sector).End();
    return writer.Bytes();
}

std::vector<uint8_t> TrickWallReferences()
{
    test_support::PackageWriter refs;
    refs.Add("wall data", "REFD",
             RefdWriter(HashName("Wall"), 0)
                 .Field(HashName("m_Kill"), kPropByteBool)
                 .Field(HashName("m_Spare"), kPropUInt8)
                 .Field(HashName("m_Bounces"), kPropByteBool)
                 .Field(HashName("m_CheckEnds"), kPropByteBool)
                 .Field(HashName("m_BounceCoef"), kPropFloat)
                 .Field(HashName("m_JumpSpeed"), kPropFloat)
                 .Field(HashName("m_SlideSpeed"), kPropFloat)
                 .Build());
    return refs.Build();
}

struct TrickParameterRow {
    int32_t id;
    int16_t points;
    float gauge;
    bool full;  // false: a row without its gauge
};

// The "Global" world with the parameters node and its rows.
std::vector<uint8_t> TrickGlobalFile(const std::vector<TrickParameterRow>& rows)
{
    test_support::WorldWriter writer(true);
    writer.Header().World({});
    test_support::SectorRecord sector;
    sector.name = "World";
    sector.intFlags[0] = 1;
    NodeRecord node;
    node.kind = "refpoint";
    node.name = "Tricks";
    node.transformKind = 1;
    node.instance = PlayerRecord("TricksParameters EC", "tricks data", 1, [rows](DesignerDataWriter& d) {
        d.Int(int32_t(rows.size()));
        for (const TrickParameterRow& row : rows) {
            // A record carries a value for every field it names.
            d.EntityInstance("TricksParameters DataTable", kPlayerNewInstance, 0,
                             test_support::PackedNameHash(row.full ? "row data" : "short row data"), row.full ? 3 : 2)
                .Int(row.id)
                .Int16(row.points);
            if (row.full)
                d.Float(row.gauge);
        }
    });
    sector.nodes = {node};
    writer.Sector(sector).End();
    return writer.Bytes();
}

std::vector<uint8_t> TrickGlobalReferences()
{
    test_support::PackageWriter refs;
    refs.Add("tricks data", "REFD",
             RefdWriter(HashName("TricksParameters EC"), 0).Field(HashName("m_Table"), kPropDataTable).Build());
    refs.Add("row data", "REFD",
             RefdWriter(HashName("TricksParameters DataTable"), 0)
                 .Field(HashName("m_TrickId"), kPropEnum)
                 .Field(HashName("m_Points"), kPropInt16)
                 .Field(HashName("m_Gauge"), kPropFloat)
                 .Build());
    refs.Add("short row data", "REFD",
             RefdWriter(HashName("TricksParameters DataTable"), 0)
                 .Field(HashName("m_TrickId"), kPropEnum)
                 .Field(HashName("m_Points"), kPropInt16)
                 .Build());
    return refs.Build();
}

// What a performed trick told the game, in order.
struct TrickPostLog {
    std::vector<std::string> posts;
    std::vector<TrickEventData> data;
};

void LogTrickEvent(const char* eventName, const char*, const void* data, void* context)
{
    auto* log = static_cast<TrickPostLog*>(context);
    log->posts.push_back(eventName);
    if (data != nullptr)
        log->data.push_back(*static_cast<const TrickEventData*>(data));
}

void LogTrickMessage(const Delegate* message, void* context)
{
    auto* log = static_cast<TrickPostLog*>(context);
    const auto* performed = static_cast<const PlayerMessage_TrickPerformed*>(message);
    log->posts.push_back(std::string("TrickPerformed ") + (performed->trick != nullptr ? "detector" : "none"));
}

class TrickList : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        for (int32_t slot = 0; slot < kTrickDetectorCount; ++slot)
            savedCreators_[slot] = TrickCreators()[slot];
        FillTrickProbes(std::make_integer_sequence<int, kTrickDetectorCount>());
    }
    void TearDown() override
    {
        if (world_ != nullptr) {
            Remove(world_);
            world_ = nullptr;
        }
        for (CQMode_World* world : others_)
            Remove(world);
        others_.clear();
        for (int32_t slot = 0; slot < kTrickDetectorCount; ++slot)
            TrickCreators()[slot] = savedCreators_[slot];
        PlayerArenaTest::TearDown();
    }
    CQMode_World* OpenOther(const char* file, const char* name, std::vector<uint8_t> bytes, std::vector<uint8_t> refs)
    {
        AddWorldFile(file, std::move(bytes));
        loader_->files[test_support::WorldReferencePackageName("", file)] = std::move(refs);
        test_support::MessageCapture messages;
        CQMode_World* world = OpenWorld(nullptr, 0, name, nullptr, kWorldOpenBootSetting);
        if (world == nullptr)
            return nullptr;
        others_.push_back(world);
        if (!RunUntil([&] { return world->LoadState() == kWorldLoadRunning; })) {
            for (const std::string& message : messages.Messages())
                ADD_FAILURE() << message;
            return nullptr;
        }
        return world;
    }
    CTrickList* List() const { return TrickListOf(player_); }
    // Messages of the arena's load that start with the text.
    int CountTrickMessages(const std::string& start) const
    {
        int count = 0;
        for (const std::string& message : loadMessages_)
            count += message.rfind(start, 0) == 0 ? 1 : 0;
        return count;
    }
    TrickProbe* Probe(int32_t slot) const { return static_cast<TrickProbe*>(List()->slots[slot]); }
    // Places the player's node.
    void PlaceHero(float x, float y)
    {
        Transform* transform = player_->node->TransformField();
        ASSERT_NE(transform, nullptr);
        transform->position = {x, y, 0.0f, 1.0f};
    }

    TrickCreator savedCreators_[kTrickDetectorCount] = {};
    std::vector<CQMode_World*> others_;
};

TEST_F(TrickList, BuildMakesTheFifteenDetectorsInSlotOrderWithEveryBitEnabled)
{
    OpenArena();
    ASSERT_FALSE(HasFatalFailure());
    CTrickList* list = List();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->player, player_);
    EXPECT_EQ(list->count, 15);
    EXPECT_EQ(list->enabledMask, 0xffffffffu);
    for (int32_t slot = 0; slot < kTrickDetectorCount; ++slot) {
        ASSERT_NE(list->slots[slot], nullptr) << slot;
        EXPECT_EQ(list->slots[slot]->GetDefinition(), kTrickSlotOrder[slot]) << slot;
        EXPECT_EQ(list->slots[slot]->event.playerNode, player_->node);
        EXPECT_EQ(list->FindById(kTrickSlotOrder[slot]->id), list->slots[slot]);
    }
    EXPECT_EQ(list->slots[kTrickDetectorCount], nullptr);
    EXPECT_EQ(list->FindById(99), nullptr);
    // A second build keeps the detectors it has.
    CTrick* first = list->slots[0];
    list->Build(player_);
    EXPECT_EQ(list->slots[0], first);
}

struct PerformCase {
    const char* name;
    int32_t slot;
    int32_t pathEntries;
    std::vector<std::string> posts;
    bool gaugeAdded;
};

// "OnPlayerTrick" always, then with a path "OnTrickFx" and the player's message; a trick of a
// category adds its gauge; the phase the events carry is the one before the reset to 0.
TEST_F(TrickList, PerformedPostsInOrderAndTheEffectsOnlyWithAPath)
{
    OpenArena();
    ASSERT_FALSE(HasFatalFailure());
    const PerformCase cases[] = {
        {"wendral without a path", 7, 0, {"OnPlayerTrick"}, true},
        {"wendral with a path", 7, 2, {"OnPlayerTrick", "OnTrickFx", "TrickPerformed detector"}, true},
        {"hit with a path, no category", 14, 1, {"OnPlayerTrick", "OnTrickFx", "TrickPerformed detector"}, false},
    };
    for (const PerformCase& c : cases) {
        SCOPED_TRACE(c.name);
        TrickPostLog log;
        GameEventSubscription trick, fx;
        SubscribeGameEvent("OnPlayerTrick", &trick, &LogTrickEvent, &log);
        SubscribeGameEvent("OnTrickFx", &fx, &LogTrickEvent, &log);
        CMessageDispatcher listener(nullptr, 1);
        listener.AddHandler(PlayerMessage_TrickPerformed::TypeId(), &LogTrickMessage, &log);
        player_->hub->AddListener(&listener, 0);

        TrickProbe* probe = Probe(c.slot);
        probe->Reset();
        probe->pathCount = c.pathEntries;
        probe->SetPhase(3);
        probe->event.gauge = 0.25f;
        player_->trickGauge = 0.5f;
        player_->immunityTimer = 0.0f;
        probe->Complete();

        player_->hub->RemoveListener(&listener);
        EXPECT_EQ(log.posts, c.posts);
        ASSERT_FALSE(log.data.empty());
        for (const TrickEventData& data : log.data) {
            EXPECT_EQ(data.playerNode, player_->node);
            EXPECT_EQ(data.detector, probe);
            EXPECT_EQ(data.phase, 3);
            EXPECT_FLOAT_EQ(data.gauge, 0.25f);
        }
        EXPECT_EQ(probe->Phase(), 0);
        EXPECT_FLOAT_EQ(player_->trickGauge, c.gaugeAdded ? 0.75f : 0.5f);
    }
}

// Entries 0.1 s apart at least; a break at any time; nothing with no history or a full path.
TEST_F(TrickList, RecordStepKeepsItsSpacingAndBreaks)
{
    OpenArena();
    ASSERT_FALSE(HasFatalFailure());
    TrickProbe* probe = Probe(0);
    probe->Reset();
    player_->trailCount = 0;
    probe->RecordStep(false);
    probe->RecordStep(true);
    EXPECT_EQ(probe->pathCount, 0);

    player_->trailCount = 10;
    player_->trailWrite = 10;
    g_elapsedGameTime = 5.0;
    probe->RecordStep(false);
    ASSERT_EQ(probe->pathCount, 1);
    EXPECT_EQ(probe->path[0], 9);  // the newest sample
    g_elapsedGameTime = 5.05;
    probe->RecordStep(false);
    EXPECT_EQ(probe->pathCount, 1);
    probe->RecordStep(true);
    ASSERT_EQ(probe->pathCount, 2);
    EXPECT_EQ(probe->path[1], -1);
    player_->trailWrite = 0;  // wrapped: the newest is the last slot
    g_elapsedGameTime = 5.11;
    probe->RecordStep(false);
    ASSERT_EQ(probe->pathCount, 3);
    EXPECT_EQ(probe->path[2], 599);

    for (int i = 0; i < 200; ++i)
        probe->RecordStep(true);
    EXPECT_EQ(probe->pathCount, 100);
    probe->Reset();
    EXPECT_EQ(probe->pathCount, 0);
    EXPECT_FLOAT_EQ(probe->lastEntryTime, 0.0f);
}

// Every row of the trick's id copies gauge and points (the last wins); a trick without a row
// keeps nothing; a short row is refused once; without the node each trick says so and keeps
// its definition's points.
TEST_F(TrickList, ParametersComeFromTheGlobalRowsAndTheLastRowWins)
{
    {
        OpenArena();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(CountTrickMessages("CTrick::LoadParameters: no \"TricksParameters EC\""), 15);
        EXPECT_EQ(Probe(7)->points, 250);
        EXPECT_FLOAT_EQ(Probe(7)->Gauge(), 0.0f);
        Remove(world_);
        world_ = nullptr;
    }
    const std::vector<TrickParameterRow> rows = {
        {1, 40, 0.3f, true}, {2, 7, 0.1f, true}, {1, 70, 0.6f, true}, {1, 90, 0.9f, false}};
    ASSERT_NE(OpenOther("global", "Global", TrickGlobalFile(rows), TrickGlobalReferences()), nullptr);
    OpenArena();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Probe(7)->points, 70);  // Wendral, id 1
    EXPECT_FLOAT_EQ(Probe(7)->Gauge(), 0.6f);
    EXPECT_EQ(Probe(9)->points, 7);  // Bounce, id 2
    EXPECT_FLOAT_EQ(Probe(9)->Gauge(), 0.1f);
    EXPECT_EQ(Probe(0)->points, 0);  // MShape has no row
    EXPECT_EQ(CountTrickMessages("CTrick::LoadParameters: no"), 0);
    // Each of the 15 detectors walks the rows and passes over the one without a gauge.
    EXPECT_EQ(CountTrickMessages("CTrick::LoadParameters: parameter row 3 lacks its trick id, points or gauge"), 15);
}

// A wall resets the detectors that do not keep on a wall; a trick of flag 0 by a detector that
// does not keep the others resets every other one; another player's events change nothing.
TEST_F(TrickList, WallsAndTricksResetTheOtherDetectors)
{
    CQMode_World* walls = OpenOther("walls", "walls", TrickWallFile(), TrickWallReferences());
    ASSERT_NE(walls, nullptr);
    OpenArena();
    ASSERT_FALSE(HasFatalFailure());
    auto arm = [&] {
        for (int32_t slot = 0; slot < kTrickDetectorCount; ++slot) {
            Probe(slot)->SetPhase(2);
            Probe(slot)->pathCount = 1;
        }
    };
    arm();
    Probe(3)->keepsOnWall = 1;
    PlayerCollideEventData collide;
    collide.playerNode = player_->node;
    collide.touchedNode = CheckedHandleOf(walls->FindNodeByHash(HashName("StickWall")));
    PlayerCollideEventData notWall = collide;
    notWall.touchedNode = CheckedHandleOf(walls->FindNodeByHash(HashName("NotAWall")));
    PostGameEvent("OnPlayerCollide", nullptr, &notWall);
    EXPECT_EQ(Probe(0)->Phase(), 2);
    PlayerCollideEventData other = collide;
    other.playerNode = walls->FindNodeByHash(HashName("NotAWall"));
    PostGameEvent("OnPlayerCollide", nullptr, &other);
    EXPECT_EQ(Probe(0)->Phase(), 2);
    PostGameEvent("OnPlayerCollide", nullptr, &collide);
    for (int32_t slot = 0; slot < kTrickDetectorCount; ++slot)
        EXPECT_EQ(Probe(slot)->Phase(), slot == 3 ? 2 : 0) << slot;

    // Wendral (flag 0) resets the others; Hit (flag 2) does not; nor a detector keeping them.
    arm();
    Probe(14)->Complete();
    EXPECT_EQ(Probe(0)->Phase(), 2);
    Probe(8)->keepsOthers = 1;
    Probe(8)->Complete();
    EXPECT_EQ(Probe(0)->Phase(), 2);
    Probe(7)->Complete();
    for (int32_t slot = 0; slot < kTrickDetectorCount; ++slot)
        EXPECT_EQ(Probe(slot)->PathCount(), slot == 7 ? 1 : 0) << slot;

    // Reverse resets those without keeps-on-reverse; death resets all.
    arm();
    Probe(5)->keepsOnReverse = 1;
    PlayerMessage_ReverseRequested reverse;
    player_->Post(&reverse);
    for (int32_t slot = 0; slot < kTrickDetectorCount; ++slot)
        EXPECT_EQ(Probe(slot)->Phase(), slot == 5 ? 2 : 0) << slot;
    PlayerMessage_Died died;
    player_->Post(&died);
    EXPECT_EQ(Probe(5)->Phase(), 0);
}

// The frame updates the enabled detectors in slot order and resets the others; the feature
// leaves one bit, Wendral's the eighth.
TEST_F(TrickList, DisableAllButLeavesOneTrickUpdated)
{
    OpenArena();
    ASSERT_FALSE(HasFatalFailure());
    auto* feature = static_cast<faTrickListDisableAllBut*>(faTrickListDisableAllBut::Create(nullptr));
    ASSERT_NE(feature, nullptr);
    PointNodeValueAt(&feature->params.node, player_->node);
    feature->params.trickId = 1;
    ExecuteTrickListDisableAllBut(feature);
    EXPECT_EQ(List()->enabledMask, 0x80u);

    for (int32_t slot = 0; slot < kTrickDetectorCount; ++slot) {
        Probe(slot)->SetPhase(4);
        Probe(slot)->updates = 0;
    }
    Step();
    for (int32_t slot = 0; slot < kTrickDetectorCount; ++slot) {
        EXPECT_EQ(Probe(slot)->updates, slot == 7 ? 1 : 0) << slot;
        EXPECT_EQ(Probe(slot)->Phase(), slot == 7 ? 4 : 0) << slot;
    }

    test_support::MessageCapture messages;
    feature->params.trickId = 77;
    ExecuteTrickListDisableAllBut(feature);
    EXPECT_EQ(messages.CountStartingWith("faTrickListDisableAllBut: no trick of id 77"), 1);
    PointNodeValueAt(&feature->params.node, Named("PointA"));
    feature->params.trickId = 1;
    ExecuteTrickListDisableAllBut(feature);
    EXPECT_EQ(messages.CountStartingWith("faTrickListDisableAllBut: the node has no player"), 1);
    EXPECT_EQ(List()->enabledMask, 0x80u);
    delete feature;
}

// A frame of the list (every detector updated, paths recorded, a trick performed with its two
// events and the player's message) allocates nothing.
TEST_F(TrickList, AFrameOfTheListAllocatesNothing)
{
    OpenArena();
    ASSERT_FALSE(HasFatalFailure());
    player_->trailCount = 10;
    CTrickList* list = List();
    ASSERT_NE(list, nullptr);
    {
        test_support::ScopedHeap counted(1u << 20);
        test_support::RedirectDefaultHeap redirect(counted.get());
        const uint32_t blocks = counted->blocksUsed;
        for (int frame = 0; frame < 20; ++frame) {
            g_elapsedGameTime += 0.05;
            list->Update();
            for (int32_t slot = 0; slot < kTrickDetectorCount; ++slot)
                Probe(slot)->RecordStep(frame % 5 == 0);
            Probe(frame % kTrickDetectorCount)->Complete();
        }
        EXPECT_EQ(counted->blocksUsed, blocks) << "trick frames allocate nothing";
    }
    EXPECT_GT(Probe(0)->updates, 20);
}

struct PhaseCase {
    int32_t phase;
    int32_t value;
    int32_t comparison;
    bool expected;
};

TEST_F(TrickList, TestPhaseComparesByTheTable)
{
    OpenArena();
    ASSERT_FALSE(HasFatalFailure());
    const PhaseCase cases[] = {
        {2, 3, 0, true},  {3, 3, 0, true},  {4, 3, 0, false}, {2, 3, 1, true},  {3, 3, 1, false}, {4, 3, 2, true},
        {3, 3, 2, true},  {2, 3, 2, false}, {4, 3, 3, true},  {3, 3, 3, false}, {3, 3, 4, true},  {2, 3, 4, false},
        {2, 3, 5, true},  {3, 3, 5, false}, {3, 3, 6, false}, {3, 3, -1, false},
    };
    auto* feature = static_cast<ffTrickTestPhase*>(ffTrickTestPhase::Create(nullptr));
    ASSERT_NE(feature, nullptr);
    PointNodeValueAt(&feature->params.node, player_->node);
    feature->params.trickId = TrickSquare.id;
    for (const PhaseCase& c : cases) {
        Probe(3)->SetPhase(uint8_t(c.phase));
        feature->params.value = c.value;
        feature->params.comparison = c.comparison;
        EXPECT_EQ(ExecuteTrickTestPhase(feature), c.expected ? 1 : 0)
            << "phase " << c.phase << " value " << c.value << " comparison " << c.comparison;
    }
    test_support::MessageCapture messages;
    feature->params.trickId = 55;
    feature->params.comparison = 4;
    EXPECT_EQ(ExecuteTrickTestPhase(feature), 0);
    EXPECT_EQ(messages.CountStartingWith("ffTrickTestPhase: no trick of id 55"), 1);
    delete feature;
}

struct AngleCase {
    float dx;
    float dy;
    float angle;
};

// The angle of the player round its point, and the turn: 2 while the angle grows.
TEST_F(TrickList, AngleAndTurnRoundTheAttachPoint)
{
    OpenArena();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(AngleOnAttachPoint(player_), 0.0f);
    EXPECT_EQ(AttachTurnDirection(player_), 0);
    CQWorldNode* point = Named("PointA");
    ASSERT_NE(point, nullptr);
    player_->attachPoint = point;
    const float pi = 3.14159265f;
    const AngleCase cases[] = {
        {100.0f, 0.0f, 0.0f}, {0.0f, 100.0f, pi / 2}, {-100.0f, 0.0f, pi}, {0.0f, -100.0f, 3 * pi / 2},
        {50.0f, 50.0f, pi / 4}, {50.0f, -50.0f, 7 * pi / 4}, {100.0f, -1e-6f, 0.0f},
    };
    for (const AngleCase& c : cases) {
        PlaceHero(kPointAX + c.dx, kPointAY + c.dy);
        const float angle = AngleOnAttachPoint(player_);
        EXPECT_NEAR(angle, c.angle, 1e-5f) << c.dx << ", " << c.dy;
        EXPECT_GE(angle, 0.0f);
        EXPECT_LT(angle, 2 * pi);
    }
    // At (1, 0) from the point: moving up turns the angle up (2), down the other way (1).
    PlaceHero(kPointAX + 100.0f, kPointAY);
    player_->velocity = {0.0f, 50.0f, 0.0f, 0.0f};
    EXPECT_EQ(AttachTurnDirection(player_), 2);
    player_->velocity = {0.0f, -50.0f, 0.0f, 0.0f};
    EXPECT_EQ(AttachTurnDirection(player_), 1);
    player_->velocity = {10.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(AttachTurnDirection(player_), 1);
    player_->attachPoint = nullptr;
}

struct BetterCase {
    float gauge;
    float otherGauge;
    float speed;
    float otherSpeed;
    bool better;
};

TEST_F(TrickList, TheBetterTrickPlayerHasMoreGaugeThenSpeed)
{
    ArenaRecords records;
    records.extraPlayers = 1;
    OpenArena(records);
    ASSERT_FALSE(HasFatalFailure());
    CQWorldNode* otherNode = Named("Hero1");
    ASSERT_NE(otherNode, nullptr);
    auto* other = static_cast<CWendralPlayer*>(otherNode->GetBehaviour(kBehaviourKindProp));
    const BetterCase cases[] = {
        {0.5f, 0.4f, 0.0f, 100.0f, true}, {0.4f, 0.5f, 100.0f, 0.0f, false}, {0.5f, 0.5f, 30.0f, 30.0f, true},
        {0.5f, 0.5f, 40.0f, 30.0f, true}, {0.5f, 0.5f, 20.0f, 30.0f, false},
    };
    for (const BetterCase& c : cases) {
        player_->trickGauge = c.gauge;
        other->trickGauge = c.otherGauge;
        // The speed is the velocity's length: 3-4-5 triangles.
        player_->velocity = {c.speed * 0.6f, c.speed * 0.8f, 0.0f, 0.0f};
        other->velocity = {0.0f, -c.otherSpeed, 0.0f, 0.0f};
        EXPECT_EQ(IsBetterTrickPlayer(player_, other), c.better)
            << c.gauge << " " << c.otherGauge << " " << c.speed << " " << c.otherSpeed;
    }
}

// The feature turns a bouncing wall into a stick wall (bounces 0, slide 0); the coefficient
// feature writes the coefficient alone; a node that is no wall is refused once.
TEST_F(TrickList, WallFeaturesRewriteTheWallsRecord)
{
    CQMode_World* walls = OpenOther("walls", "walls", TrickWallFile(), TrickWallReferences());
    ASSERT_NE(walls, nullptr);
    CQWorldNode* bounce = walls->FindNodeByHash(HashName("BounceWall"));
    ASSERT_NE(bounce, nullptr);
    CWall before;
    ASSERT_TRUE(ReadWall(bounce, &before));
    EXPECT_EQ(before.m_Bounces, 1);
    EXPECT_FLOAT_EQ(before.m_SlideSpeed, 200.0f);

    auto* change = static_cast<faChangeWallSpecificities*>(faChangeWallSpecificities::Create(nullptr));
    ASSERT_NE(change, nullptr);
    change->ResetParams();
    PointNodeValueAt(&change->params.node, bounce);
    change->params.bounces = 0;
    change->params.slideSpeed = 0.0f;
    change->params.jumpSpeed = 320.0f;
    change->params.bounceCoef = 0.25f;
    ExecuteChangeWallSpecificities(change);
    CWall after;
    ASSERT_TRUE(ReadWall(bounce, &after));
    EXPECT_EQ(after.m_Kill, 0);
    EXPECT_EQ(after.m_Bounces, 0);
    EXPECT_EQ(after.m_CheckEnds, 1);
    EXPECT_FLOAT_EQ(after.m_SlideSpeed, 0.0f);
    EXPECT_FLOAT_EQ(after.m_JumpSpeed, 320.0f);
    EXPECT_FLOAT_EQ(after.m_BounceCoef, 0.25f);

    auto* coef = static_cast<faSetWallBouncingCoef*>(faSetWallBouncingCoef::Create(nullptr));
    ASSERT_NE(coef, nullptr);
    coef->ResetParams();
    PointNodeValueAt(&coef->params.node, bounce);
    coef->params.bounceCoef = 0.75f;
    ExecuteSetWallBouncingCoef(coef);
    ASSERT_TRUE(ReadWall(bounce, &after));
    EXPECT_FLOAT_EQ(after.m_BounceCoef, 0.75f);
    EXPECT_FLOAT_EQ(after.m_JumpSpeed, 320.0f);

    test_support::MessageCapture messages;
    CQWorldNode* plain = walls->FindNodeByHash(HashName("NotAWall"));
    PointNodeValueAt(&coef->params.node, plain);
    ExecuteSetWallBouncingCoef(coef);
    EXPECT_EQ(messages.CountStartingWith("faSetWallBouncingCoef: the node is not a wall"), 1);
    EXPECT_FALSE(ReadWall(plain, &after));
    delete change;
    delete coef;
}

// Death and spawn, the deactivation, the glue-wall request and the wall pass through their
// features on the player's node; another node is refused with one message each.
TEST_F(TrickList, PlayerFeaturesActOnTheNodesPlayer)
{
    OpenArena();
    ASSERT_FALSE(HasFatalFailure());
    StartGame();
    player_->SetActive(1, 0);
    auto run = [&](CQFunctionActionParms* feature, NodeValue* node, CQWorldNode* target, int (*execute)(CQFunctionActionParms*)) {
        PointNodeValueAt(node, target);
        execute(feature);
        delete feature;
    };
    auto* death = static_cast<faNotifyPlayerDeath*>(faNotifyPlayerDeath::Create(nullptr));
    run(death, &death->params.node, player_->node, ExecuteNotifyPlayerDeath);
    EXPECT_EQ(player_->dying, 1u);
    auto* spawn = static_cast<faSpawnPlayer*>(faSpawnPlayer::Create(nullptr));
    run(spawn, &spawn->params.node, player_->node, ExecuteSpawnPlayer);
    EXPECT_EQ(player_->dying, 0u);
    auto* off = static_cast<faDesactiveAIPlayer*>(faDesactiveAIPlayer::Create(nullptr));
    run(off, &off->params.node, player_->node, ExecuteDesactiveAIPlayer);
    EXPECT_EQ(player_->deactivated, 1u);
    auto* glue = static_cast<faPlayerDetachFromGlueWall*>(faPlayerDetachFromGlueWall::Create(nullptr));
    run(glue, &glue->params.node, player_->node, ExecutePlayerDetachFromGlueWall);
    EXPECT_EQ(player_->detachRequest, 1u);

    CQWorldNode* passNode = Named("PassOne");
    ASSERT_NE(passNode, nullptr);
    CWendralPlayerIgnoreWallCollisionTrigger* pass = nullptr;
    EachBehaviour(passNode, [&](CQBehaviour* b) {
        if (b->IsA(CWendralPlayerIgnoreWallCollisionTrigger::GetTypeId()))
            pass = static_cast<CWendralPlayerIgnoreWallCollisionTrigger*>(b);
    });
    ASSERT_NE(pass, nullptr);
    EXPECT_FALSE(pass->active);
    for (uint8_t active : {uint8_t(1), uint8_t(0)}) {
        auto* open = static_cast<faIgnoreWalllCollisionTriggerActive*>(faIgnoreWalllCollisionTriggerActive::Create(nullptr));
        open->params.active = active;
        run(open, &open->params.node, passNode, ExecuteIgnoreWallTriggerActive);
        EXPECT_EQ(pass->active, active != 0);
    }

    test_support::MessageCapture messages;
    // A pass for player 7 is for no player: refused, left closed.
    ASSERT_TRUE(pass->SetPlayerNumber(7));
    auto* noOne = static_cast<faIgnoreWalllCollisionTriggerActive*>(faIgnoreWalllCollisionTriggerActive::Create(nullptr));
    noOne->params.active = 1;
    run(noOne, &noOne->params.node, passNode, ExecuteIgnoreWallTriggerActive);
    EXPECT_FALSE(pass->active);
    EXPECT_EQ(messages.CountStartingWith("faIgnoreWalllCollisionTriggerActive: player number 7 is outside 0-3"), 1);
    ASSERT_TRUE(pass->SetPlayerNumber(1));
    auto* wrong = static_cast<faSpawnPlayer*>(faSpawnPlayer::Create(nullptr));
    run(wrong, &wrong->params.node, Named("PointA"), ExecuteSpawnPlayer);
    auto* wrongPass = static_cast<faIgnoreWalllCollisionTriggerActive*>(faIgnoreWalllCollisionTriggerActive::Create(nullptr));
    run(wrongPass, &wrongPass->params.node, player_->node, ExecuteIgnoreWallTriggerActive);
    EXPECT_EQ(messages.CountStartingWith("faSpawnPlayer: the node has no player"), 1);
    EXPECT_EQ(messages.CountStartingWith("faIgnoreWalllCollisionTriggerActive: the node has no wall pass"), 1);
}

} // namespace
} // namespace resource_tests
