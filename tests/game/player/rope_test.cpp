// The rope's line from the attach point to the player: placement, turn and stretch, the
// collision length and the two texture constants; and the rope shown only while its player
// hangs on a point.

#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/player/player_messages.h"
#include "game/player/rope.h"
#include "game/player/wendral_player.h"
#include "game/world/message_hub.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "support/case_names.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>

namespace {

struct RopeLineCase {
    const char* name;
    Vector3 attach;
    Vector3 player;
    float reach;        // the player shape's fifth float
    float length;
    float shapeLength;
};

void PrintTo(const RopeLineCase& c, std::ostream* out)
{
    *out << c.name;
}

class RopeLineTable : public testing::TestWithParam<RopeLineCase> {};

TEST_P(RopeLineTable, TheModelStandsAtThePointAlongTheLineStretchedToIt)
{
    const RopeLineCase& c = GetParam();
    const RopeLine line = ComputeRopeLine(c.attach, c.player);
    EXPECT_FLOAT_EQ(line.position.x, c.attach.x);
    EXPECT_FLOAT_EQ(line.position.y, c.attach.y);
    EXPECT_NEAR(line.length, c.length, 1e-3f);
    EXPECT_FLOAT_EQ(line.scale.x, 1.0f);
    EXPECT_NEAR(line.scale.y, c.length / 100.0f, 1e-5f) << "the model is 100 long on y";
    EXPECT_FLOAT_EQ(line.scale.z, 1.0f);
    // The model's y axis runs from the point to the player, its z axis stays on the depth axis.
    Vector3 y{}, z{};
    bQuatAxisY(&y, line.rotation);
    bQuatAxisZ(&z, line.rotation);
    EXPECT_NEAR(y.x, (c.player.x - c.attach.x) / c.length, 1e-4f);
    EXPECT_NEAR(y.y, (c.player.y - c.attach.y) / c.length, 1e-4f);
    EXPECT_NEAR(std::fabs(z.z), 1.0f, 1e-4f);
    EXPECT_NEAR(RopeShapeLength(line.length, c.reach), c.shapeLength, 1e-3f);
    float uv[4];
    RopeTextureConstant(line.length, uv);
    EXPECT_FLOAT_EQ(uv[0], 1.0f);
    EXPECT_NEAR(uv[1], c.length / 64.0f, 1e-5f) << "the texture repeats every 64 units";
    EXPECT_FLOAT_EQ(uv[2], 0.0f);
    EXPECT_FLOAT_EQ(uv[3], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RopeLineTable,
    testing::Values(RopeLineCase{"player_250_below", {500, 600, 0, 1}, {500, 350, 0, 1}, 20.0f, 250.0f, 230.0f},
                    RopeLineCase{"player_250_on_a_slant", {100, 100, 0, 1}, {250, 300, 0, 1}, 20.0f, 250.0f, 230.0f},
                    RopeLineCase{"player_within_its_reach", {100, 100, 0, 1}, {110, 100, 0, 1}, 20.0f, 10.0f, 1.0f}),
    test_support::CaseNameFrom(&RopeLineCase::name));

TEST(RopeConstants, TheBeamTextureRunsOnceOverTheFlashAndAddColourFollowsTheRopesFlash)
{
    float uv[4];
    BeamTextureConstant(0.75f, uv);
    EXPECT_FLOAT_EQ(uv[3], 0.0f);
    BeamTextureConstant(0.1875f, uv);
    EXPECT_FLOAT_EQ(uv[3], 0.75f);
    BeamTextureConstant(0.0f, uv);
    EXPECT_FLOAT_EQ(uv[0], 1.0f);
    EXPECT_FLOAT_EQ(uv[1], 1.0f);
    EXPECT_FLOAT_EQ(uv[3], 1.0f) << "after the flash the offset stays at 1";
    float add[4];
    RopeAddColour(0.375f, add);
    EXPECT_FLOAT_EQ(add[0], 0.5f);
    EXPECT_FLOAT_EQ(add[2], 0.5f);
    EXPECT_FLOAT_EQ(add[3], 0.0f);
}

// A rope joined to a player's hub is shown on an attach, hidden on a let-go, a death and a
// reset; while attached it is placed at the point and stretched to the player.
TEST(RopeVisibility, TheRopeShowsOnlyWhileItsPlayerHangsOnAPoint)
{
    test_support::EnsureMemorySystem();
    test_support::BehaviourFixture fixture(16);
    test_support::TestWorld world("RopeWorld");
    CQSector* sector = world.MakeSector("World", 7);
    CQWorldNode* playerNode = test_support::AddPlacedNode(sector);
    CQWorldNode* pointNode = test_support::AddPlacedNode(sector);
    CQWorldNode* ropeNode = test_support::AddPlacedNode(sector);
    playerNode->TransformField()->position = Vector3{300.0f, 200.0f, 0.0f, 1.0f};
    pointNode->TransformField()->position = Vector3{300.0f, 450.0f, 0.0f, 1.0f};
    {
        CWendralPlayer player(playerNode);
        MessageHub hub;
        MessageHub* savedHub = player.hub;
        player.hub = &hub;
        CWendralRope rope(ropeNode);
        rope.JoinPlayer(&player);
        ropeNode->Show(0, 0);
        const auto shown = [&] { return (ropeNode->Flags() & kNodeShown) != 0; };

        PlayerMessage_AttachChanged attach;
        attach.attached = 1;
        hub.Post(&attach);
        EXPECT_TRUE(shown()) << "attached";
        player.attachPoint = pointNode;
        rope.PlaceAlongLine();
        const Transform* t = ropeNode->TransformField();
        EXPECT_FLOAT_EQ(t->position.y, 450.0f) << "at the point";
        EXPECT_NEAR(t->scale.y, 2.5f, 1e-5f);
        EXPECT_NEAR(rope.shapeLength, 250.0f, 1e-3f) << "a player without a body has no reach";
        EXPECT_NEAR(rope.uvMulXYAddZW[1], 3.90625f, 1e-5f);
        EXPECT_FLOAT_EQ(rope.addColour[0], 0.0f) << "nothing sets the rope's flash";

        PlayerMessage_AttachChanged letGo;
        letGo.attached = 0;
        hub.Post(&letGo);
        EXPECT_FALSE(shown()) << "let go";
        hub.Post(&attach);
        PlayerMessage_Died died;
        hub.Post(&died);
        EXPECT_FALSE(shown()) << "died";
        hub.Post(&attach);
        PlayerMessage_Reset reset;
        hub.Post(&reset);
        EXPECT_FALSE(shown()) << "reset";
        rope.LeavePlayer();
        hub.Post(&attach);
        EXPECT_FALSE(shown()) << "a rope that left its player hears nothing";
        player.attachPoint = nullptr;
        player.hub = savedHub;
    }
    for (CQWorldNode* n : {ropeNode, pointNode, playerNode})
        n->Release();
}

// A beam hangs hidden until its own gauge is spent, then shows for the flash; a let-go, a death
// or a reset hide it, an attach leaves it as it is. Placed only while the player hangs on a
// point: at the player, its y axis towards the point, the texture running once along it.
struct BeamCase {
    const char* name;
    bool uber;
};

void PrintTo(const BeamCase& c, std::ostream* out)
{
    *out << c.name;
}

class RopeBeamTable : public testing::TestWithParam<BeamCase> {};

TEST_P(RopeBeamTable, ItsOwnGaugeShowsTheBeamForTheFlash)
{
    const BeamCase& c = GetParam();
    test_support::EnsureMemorySystem();
    test_support::BehaviourFixture fixture(16);
    test_support::TestWorld world("BeamWorld");
    test_support::ScopedTimeDelta step(0.1875f);
    CQSector* sector = world.MakeSector("World", 7);
    CQWorldNode* playerNode = test_support::AddPlacedNode(sector);
    CQWorldNode* pointNode = test_support::AddPlacedNode(sector);
    CQWorldNode* beamNode = test_support::AddPlacedNode(sector);
    playerNode->TransformField()->position = Vector3{300.0f, 200.0f, 0.0f, 1.0f};
    pointNode->TransformField()->position = Vector3{300.0f, 450.0f, 0.0f, 1.0f};
    beamNode->TransformField()->position = Vector3{7.0f, 8.0f, 0.0f, 1.0f};
    {
        CWendralPlayer player(playerNode);
        MessageHub hub;
        MessageHub* savedHub = player.hub;
        player.hub = &hub;
        std::unique_ptr<CRopeBeamProp> made;
        if (c.uber)
            made = std::make_unique<CWendralRopeUberBeam>(beamNode);
        else
            made = std::make_unique<CWendralRopeBeam>(beamNode);
        CRopeBeamProp& beam = *made;
        beam.JoinPlayer(&player);
        beamNode->Show(0, 0);
        const auto shown = [&] { return (beamNode->Flags() & kNodeShown) != 0; };

        PlayerMessage_ChargeSpent chargeSpent;
        PlayerMessage_GaugeSpent gaugeSpent;
        hub.Post(c.uber ? static_cast<const Delegate*>(&chargeSpent) : &gaugeSpent);
        EXPECT_FALSE(shown()) << "the other gauge";
        EXPECT_FLOAT_EQ(beam.flashTimer, 0.0f);
        hub.Post(c.uber ? static_cast<const Delegate*>(&gaugeSpent) : &chargeSpent);
        EXPECT_TRUE(shown()) << "its gauge";
        EXPECT_FLOAT_EQ(beam.flashTimer, 0.75f);

        beam.PlaceAlongLine();
        EXPECT_FLOAT_EQ(beamNode->TransformField()->position.x, 7.0f) << "not attached: it stays";
        PlayerMessage_AttachChanged attach;
        attach.attached = 1;
        hub.Post(&attach);
        EXPECT_TRUE(shown()) << "an attach leaves it shown";
        player.attachPoint = pointNode;
        beam.OnSectorUpdate();
        EXPECT_FLOAT_EQ(beam.flashTimer, 0.5625f);
        beam.PlaceAlongLine();
        const Transform* t = beamNode->TransformField();
        EXPECT_FLOAT_EQ(t->position.x, 300.0f) << "at the player";
        EXPECT_FLOAT_EQ(t->position.y, 200.0f);
        EXPECT_NEAR(t->scale.y, 2.5f, 1e-5f);
        Vector3 y{};
        bQuatAxisY(&y, t->rotation);
        EXPECT_NEAR(y.y, 1.0f, 1e-4f) << "towards the point";
        EXPECT_NEAR(beam.uvMulXYAddZW[3], 0.25f, 1e-6f) << "a quarter of the flash gone";
        EXPECT_FLOAT_EQ(beam.tint[0], 0.5f);
        EXPECT_FLOAT_EQ(beam.tint[3], 0.5f);
        for (int i = 0; i < 4; ++i)
            beam.OnSectorUpdate();
        beam.PlaceAlongLine();
        EXPECT_FLOAT_EQ(beam.flashTimer, 0.0f);
        EXPECT_FLOAT_EQ(beam.uvMulXYAddZW[3], 1.0f) << "after the flash the offset stays at 1";
        EXPECT_TRUE(shown());

        PlayerMessage_AttachChanged letGo;
        letGo.attached = 0;
        hub.Post(&letGo);
        EXPECT_FALSE(shown()) << "let go";
        hub.Post(c.uber ? static_cast<const Delegate*>(&gaugeSpent) : &chargeSpent);
        PlayerMessage_Died died;
        hub.Post(&died);
        EXPECT_FALSE(shown()) << "died";
        hub.Post(c.uber ? static_cast<const Delegate*>(&gaugeSpent) : &chargeSpent);
        PlayerMessage_Reset reset;
        hub.Post(&reset);
        EXPECT_FALSE(shown()) << "reset";
        beam.LeavePlayer();
        made.reset();
        player.attachPoint = nullptr;
        player.hub = savedHub;
    }
    for (CQWorldNode* n : {beamNode, pointNode, playerNode})
        n->Release();
}

INSTANTIATE_TEST_SUITE_P(Beams, RopeBeamTable,
                         testing::Values(BeamCase{"charge_beam", false}, BeamCase{"trick_beam", true}),
                         test_support::CaseNameFrom(&BeamCase::name));

} // namespace
