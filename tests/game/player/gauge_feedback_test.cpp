// The gauge panels and the trick gauge's emitter: the panel's colour from the player's HUD
// resource at game start, its tint and texture offset at gauges just below and at 1, its scale
// through the flash after a spend, the render byte while a spent gauge shows, its turn with the
// mirrored body; the emitter restarted when the trick gauge becomes full and held otherwise.

#include "engine/designer/entity_class.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/player/gauge_feedback.h"
#include "game/player/player_messages.h"
#include "game/player/wendral_player.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
#include "game/world/message_hub.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/refd_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

template <class T>
T* GaugeFieldIn(CQEntityClass* record, const char* name)
{
    PropertyRef ref = PropertyRef::Init();
    if (record == nullptr || record->FindProperty(HashName(name), &ref) == 0 || ref.address == nullptr ||
        ref.type.size < sizeof(T))
        return nullptr;
    return static_cast<T*>(ref.address);
}

// A player with its hub, a HUD resource node of colour (64, 128, 192, 255) named by the
// resources of player index 0, and a panel node with a render item whose third byte is 7.
class GaugeRig : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterGameTypeModule();
        RegisterGameEvents();
        fixture_ = std::make_unique<test_support::BehaviourFixture>(16);
        world_ = std::make_unique<test_support::TestWorld>("GaugeWorld");
        CQSector* sector = world_->MakeSector("World", 7);
        playerNode_ = test_support::AddPlacedNode(sector);
        hudNode_ = test_support::AddPlacedNode(sector);
        panelNode_ = test_support::AddPlacedNode(sector);
        NodeRenderItem* item = panelNode_->GetOrCreateRenderInfo();
        ASSERT_NE(item, nullptr);
        item->layers[2] = 7;
        player_ = std::make_unique<CWendralPlayer>(playerNode_);
        savedHub_ = player_->hub;
        player_->hub = &hub_;
        const uint32_t hudClass = HashName("PlayerHudResource");
        const uint32_t resourcesClass = HashName("PlayerResources");
        hudRecord_ = std::make_unique<test_support::TestEntityClassResource>(
            test_support::RefdWriter(hudClass, 0).Field(HashName("m_HudColour"), kPropColour).Build(),
            HashName("hud record"));
        resourcesRecord_ = std::make_unique<test_support::TestEntityClassResource>(
            test_support::RefdWriter(resourcesClass, 0).Field(HashName("m_HudResource"), kPropNode).Build(),
            HashName("resources record"));
        const TypeDescriptor* hudType = FindTypeDescriptor(hudClass, nullptr);
        const TypeDescriptor* resourcesType = FindTypeDescriptor(resourcesClass, nullptr);
        ASSERT_TRUE(hudType != nullptr && resourcesType != nullptr);
        hud_ = hudRecord_->NewInstance(*hudType);
        resources_ = resourcesRecord_->NewInstance(*resourcesType);
        ASSERT_TRUE(hud_ != nullptr && resources_ != nullptr);
        uint8_t* colour = GaugeFieldIn<uint8_t>(hud_, "m_HudColour");
        NodeValue* reference = GaugeFieldIn<NodeValue>(resources_, "m_HudResource");
        ASSERT_TRUE(colour != nullptr && reference != nullptr);
        const uint8_t bytes[4] = {64, 128, 192, 255};
        for (int i = 0; i < 4; ++i)
            colour[i] = bytes[i];
        hudNode_->EntityInstance() = hud_;
        PointNodeValueAt(reference, hudNode_);
        start_.playerCount = 1;
        start_.playerResources[0] = resources_;
    }
    void TearDown() override
    {
        if (player_ != nullptr) {
            player_->hub = savedHub_;
            player_.reset();
        }
        if (hudNode_ != nullptr)
            hudNode_->EntityInstance() = nullptr;
        if (hud_ != nullptr)
            hud_->Release();
        if (resources_ != nullptr)
            resources_->Release();
        for (CQWorldNode* n : {panelNode_, hudNode_, playerNode_})
            if (n != nullptr)
                n->Release();
        resourcesRecord_.reset();
        hudRecord_.reset();
        world_.reset();
        fixture_.reset();
        UnregisterGameEvents();
        ClearTypeModules();
    }
    uint8_t RenderByte() const { return uint8_t(panelNode_->RenderItem()->layers[2]); }

    std::unique_ptr<test_support::BehaviourFixture> fixture_;
    std::unique_ptr<test_support::TestWorld> world_;
    CQWorldNode* playerNode_ = nullptr;
    CQWorldNode* hudNode_ = nullptr;
    CQWorldNode* panelNode_ = nullptr;
    std::unique_ptr<CWendralPlayer> player_;
    MessageHub hub_;
    MessageHub* savedHub_ = nullptr;
    std::unique_ptr<test_support::TestEntityClassResource> hudRecord_;
    std::unique_ptr<test_support::TestEntityClassResource> resourcesRecord_;
    CQEntityClass* hud_ = nullptr;
    CQEntityClass* resources_ = nullptr;
    GameStartRecord start_;
};

TEST_F(GaugeRig, UntilTheGameStartsThePanelOnlyCountsItsFlashDown)
{
    ASSERT_FALSE(HasFatalFailure());
    CPlayerBeamFeedback panel(panelNode_);
    panel.SetUp(player_.get());
    player_->chargeGauge = 0.5f;
    PlayerMessage_ChargeSpent spent;
    hub_.Post(&spent);
    panel.Refresh(0.1f);
    EXPECT_NEAR(panel.flashTimer, 0.275f, 1e-6f);
    EXPECT_FLOAT_EQ(panel.uvMulXYAddZW[3], 0.0f) << "nothing written without a colour";
    PostGameEvent("OnGameStart", nullptr, &start_);
    EXPECT_EQ(panel.colourRecord, hud_) << "the HUD resource of the player index's resources";
    EXPECT_FLOAT_EQ(panel.tint[1], 0.5f) << "the colour written at once: 128 / 256";
    EXPECT_FLOAT_EQ(panel.tint[3], 255.0f / 256.0f);
    panel.LeavePlayer();
}

struct PanelCase {
    const char* name;
    bool trick;
    float gauge;
    bool lit;
    float uvW;
};

void PrintTo(const PanelCase& c, std::ostream* out)
{
    *out << c.name;
}

class GaugePanelValues : public GaugeRig, public testing::WithParamInterface<PanelCase> {};

TEST_P(GaugePanelValues, AFullGaugeLightsThePanelAndEndsItsScroll)
{
    ASSERT_FALSE(HasFatalFailure());
    const PanelCase& c = GetParam();
    std::unique_ptr<CGaugePanelProp> panel;
    if (c.trick)
        panel = std::make_unique<CPlayerUberBeamFeedback2>(panelNode_);
    else
        panel = std::make_unique<CPlayerBeamFeedback>(panelNode_);
    panel->SetUp(player_.get());
    panel->StartGame(&start_);
    (c.trick ? player_->trickGauge : player_->chargeGauge) = c.gauge;
    (c.trick ? player_->chargeGauge : player_->trickGauge) = 1.0f;  // the other gauge full: no part
    panel->Refresh(1.0f / 60.0f);
    EXPECT_NEAR(panel->uvMulXYAddZW[3], c.uvW, 1e-6f);
    if (!c.trick) {
        EXPECT_FLOAT_EQ(panel->tint[0], c.lit ? 0.5f : 0.25f);
        EXPECT_FLOAT_EQ(panel->tint[2], c.lit ? 0.5f : 0.75f);
        EXPECT_FLOAT_EQ(panel->tint[3], 0.5f);
    }
    EXPECT_FLOAT_EQ(panel->attachOffset->scale.x, 1.0f);
    panel->LeavePlayer();
}

INSTANTIATE_TEST_SUITE_P(Gauges, GaugePanelValues,
                         testing::Values(PanelCase{"charge_0_999", false, 0.999f, false, 0.4995f},
                                         PanelCase{"charge_1", false, 1.0f, true, 0.5f},
                                         PanelCase{"trick_0_999", true, 0.999f, false, 0.24975f},
                                         PanelCase{"trick_1", true, 1.0f, true, 0.25f}),
                         test_support::CaseNameFrom(&PanelCase::name));

// Spent at time 0: half size at 0.1875 s, whole again at 0.375 s and after; lit through the
// flash; the render byte 110 until a spawn puts the saved one back.
TEST_F(GaugeRig, ASpentChargeShrinksThePanelOverTheFlashAndMarksItsRenderByte)
{
    ASSERT_FALSE(HasFatalFailure());
    CPlayerBeamFeedback panel(panelNode_);
    panel.SetUp(player_.get());
    panel.StartGame(&start_);
    player_->chargeGauge = 0.0f;
    PlayerMessage_ChargeSpent spent;
    hub_.Post(&spent);
    EXPECT_EQ(RenderByte(), kSpentRenderByte);
    panel.Refresh(0.1875f);
    EXPECT_NEAR(panel.attachOffset->scale.x, 0.5f, 1e-6f);
    EXPECT_NEAR(panel.attachOffset->scale.z, 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(panel.tint[0], 0.5f) << "lit while the flash lasts";
    EXPECT_FLOAT_EQ(panel.uvMulXYAddZW[3], 0.5f);
    panel.Refresh(0.1875f);
    EXPECT_FLOAT_EQ(panel.attachOffset->scale.x, 1.0f);
    EXPECT_FLOAT_EQ(panel.tint[0], 0.25f) << "the flash over: the colour";
    EXPECT_FLOAT_EQ(panel.uvMulXYAddZW[3], 0.0f);
    panel.Refresh(0.5f);
    EXPECT_FLOAT_EQ(panel.attachOffset->scale.x, 1.0f);
    EXPECT_EQ(RenderByte(), kSpentRenderByte) << "until the next show, death or spawn";
    PlayerMessage_GaugeSpent other;
    hub_.Post(&other);
    EXPECT_FLOAT_EQ(panel.flashTimer, 0.0f) << "the trick gauge's spend is not this panel's";
    PlayerMessage_Died died;
    hub_.Post(&died);
    EXPECT_EQ(panelNode_->Flags() & kNodeShown, 0u);
    EXPECT_EQ(RenderByte(), 7);
    hub_.Post(&spent);
    PlayerMessage_Spawned spawned;
    hub_.Post(&spawned);
    EXPECT_NE(panelNode_->Flags() & kNodeShown, 0u);
    EXPECT_EQ(RenderByte(), 7);
    PlayerMessage_ActiveChanged inactive;
    inactive.active = 0;
    hub_.Post(&inactive);
    EXPECT_EQ(panelNode_->Flags() & kNodeShown, 0u);
    panel.LeavePlayer();
}

TEST_F(GaugeRig, TheTrickPanelFlashesForThreeQuartersOfASecond)
{
    ASSERT_FALSE(HasFatalFailure());
    CPlayerUberBeamFeedback2 panel(panelNode_);
    panel.SetUp(player_.get());
    panel.StartGame(&start_);
    player_->trickGauge = 0.0f;
    PlayerMessage_GaugeSpent spent;
    hub_.Post(&spent);
    EXPECT_FLOAT_EQ(panel.flashTimer, 0.75f);
    panel.Refresh(0.1875f);
    EXPECT_NEAR(panel.attachOffset->scale.x, 0.75f, 1e-6f);
    EXPECT_FLOAT_EQ(panel.uvMulXYAddZW[3], 0.25f) << "lit: b is 1";
    EXPECT_FLOAT_EQ(panel.tint[0], 0.0f) << "the trick panel writes no tint";
    panel.LeavePlayer();
}

// The panel's turn: its y axis across the play plane, the other way with the body mirrored.
TEST_F(GaugeRig, TheMirroredBodyTurnsThePanel)
{
    ASSERT_FALSE(HasFatalFailure());
    CPlayerBeamFeedback panel(panelNode_);
    panel.SetUp(player_.get());
    panel.StartGame(&start_);
    panel.Refresh(0.0f);
    Vector3 plain{}, mirrored{};
    bQuatAxisY(&plain, panel.attachOffset->rotation);
    player_->mirror = 1;
    panel.Refresh(0.0f);
    bQuatAxisY(&mirrored, panel.attachOffset->rotation);
    EXPECT_NEAR(plain.z, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(plain.x) + std::fabs(plain.y), 1.0f, 1e-4f);
    EXPECT_NEAR(mirrored.x, -plain.x, 1e-4f) << "mirrored";
    EXPECT_NEAR(mirrored.y, -plain.y, 1e-4f);
    player_->mirror = 0;
    panel.LeavePlayer();
}

// The emitter is restarted when the trick gauge is full with its countdown held, then left to
// emit; a gauge below 1 holds it again at once.
TEST_F(GaugeRig, TheEmitterRestartsWhenTheTrickGaugeBecomesFullAndIsHeldOtherwise)
{
    ASSERT_FALSE(HasFatalFailure());
    CPlayerUberBeamFeedback emitter(panelNode_);
    emitter.JoinPlayer(player_.get());
    player_->trickGauge = 0.5f;
    emitter.EmissionTimer = 0.25f;
    emitter.FollowGauge();
    EXPECT_EQ(emitter.EmissionTimer, kHeldEmission);
    player_->trickGauge = 1.0f;
    emitter.FollowGauge();
    EXPECT_LT(emitter.EmissionTimer, kEmissionRestartAbove) << "restarted";
    emitter.EmissionTimer = 0.5f;
    emitter.FollowGauge();
    EXPECT_FLOAT_EQ(emitter.EmissionTimer, 0.5f) << "emitting: not restarted again";
    player_->trickGauge = 0.999f;
    emitter.FollowGauge();
    EXPECT_EQ(emitter.EmissionTimer, kHeldEmission);
    emitter.EmissionTimer = 0.5f;
    PlayerMessage_Died died;
    hub_.Post(&died);
    EXPECT_EQ(emitter.EmissionTimer, kHeldEmission) << "death holds it";
    emitter.LeavePlayer();
}

} // namespace
