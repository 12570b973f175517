// The player's effects manager: the nodes its designer names, the beam-effect variant each
// gauge message starts, the trick effect started from a performed trick's path with
// "OnTrickFx" after it, the impact smoke on a bouncing wall (placed again but not restarted
// on a contact that goes on), the slide effect on a sliding wall and while the player is on a
// wall, and the warp exit placed at the player looking back along its way.

#include "engine/designer/entity_class.h"
#include "engine/effects/effect_behaviour.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/objects/level_interactives.h"
#include "game/player/beam_effect.h"
#include "game/player/contact_messages.h"
#include "game/player/player_fx_manager.h"
#include "game/player/player_messages.h"
#include "game/player/trick.h"
#include "game/player/trick_effect.h"
#include "game/player/wendral_player.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
#include "game/world/message_hub.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/refd_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

class CFxCountingEffect : public CQBehaviourEffect {
public:
    explicit CFxCountingEffect(CQWorldNode* node) : CQBehaviourEffect(node) {}
    void OnEnable(bool enable) override
    {
        enables += enable ? 1 : 0;
        CQBehaviourEffect::OnEnable(enable);
    }
    void RestartEffect() override
    {
        ++restarts;
        CQBehaviourEffect::RestartEffect();
    }
    void SwitchOnEffect() override
    {
        ++switchOns;
        CQBehaviourEffect::SwitchOnEffect();
    }
    void SwitchOffEffect() override
    {
        ++switchOffs;
        CQBehaviourEffect::SwitchOffEffect();
    }
    int enables = 0;
    int restarts = 0;
    int switchOns = 0;
    int switchOffs = 0;
};

class CFxPathTrick : public CTrick {
public:
    explicit CFxPathTrick(CWendralPlayer* owner) : CTrick(owner) {}
    const TrickDefinition* GetDefinition() const override { return nullptr; }
    void Update() override {}
    void Complete() override {}
};

template <class T>
T* FxFieldIn(CQEntityClass* record, const char* name)
{
    PropertyRef ref = PropertyRef::Init();
    if (record == nullptr || record->FindProperty(HashName(name), &ref) == 0 || ref.address == nullptr ||
        ref.type.size < sizeof(T))
        return nullptr;
    return static_cast<T*>(ref.address);
}

void KeepTrickFx(const char*, const char*, const void* data, void* context)
{
    static_cast<std::vector<const TrickEventData*>*>(context)->push_back(static_cast<const TrickEventData*>(data));
}

// A player with its hub, a manager whose record names six effect nodes (smoke, spare, exit,
// slide: counting effects; the beam and trick effects), a bouncing and a sliding wall, and an
// attach point.
class FxRig : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterGameTypeModule();
        RegisterGameEvents();
        fixture_ = std::make_unique<test_support::BehaviourFixture>(32);
        world_ = std::make_unique<test_support::TestWorld>("FxWorld");
        CQSector* sector = world_->MakeSector("World", 7);
        for (CQWorldNode*& n : nodes_)
            n = test_support::AddPlacedNode(sector);
        player_ = std::make_unique<CWendralPlayer>(Node(kPlayer));
        savedHub_ = player_->hub;
        player_->hub = &hub_;
        Node(kPlayer)->TransformField()->position = Vector3{300.0f, 200.0f, 0.0f, 1.0f};
        Node(kPoint)->TransformField()->position = Vector3{500.0f, 600.0f, 0.0f, 1.0f};
        for (int i : {kSmoke, kSpare, kExit, kSlide}) {
            counting_[i] = new CFxCountingEffect(Node(i));
            Node(i)->AddBehaviour(counting_[i]);
        }
        beam_ = new CWendralBeamEffect(Node(kBeam));
        Node(kBeam)->AddBehaviour(beam_);
        trick_ = new CTrickEffect(Node(kTrick));
        Node(kTrick)->AddBehaviour(trick_);

        const uint32_t managerClass = HashName("PlayerFXManager");
        test_support::RefdWriter managerFields(managerClass, 0);
        const char* const names[6] = {"m_CollisionSmoke", "m_SpareEffect", "m_ExitWarpZone",
                                      "m_Sliding",        "m_BeamEffect",  "m_TrickEffect"};
        for (const char* name : names)
            managerFields.Field(HashName(name), kPropNode);
        managerRecord_ = std::make_unique<test_support::TestEntityClassResource>(managerFields.Build(),
                                                                                  HashName("fx record"));
        const uint32_t wallClass = HashName("Wall");
        wallRecord_ = std::make_unique<test_support::TestEntityClassResource>(
            test_support::RefdWriter(wallClass, 0)
                .Field(HashName("m_Bounces"), kPropByteBool)
                .Field(HashName("m_SlideSpeed"), kPropFloat)
                .Build(),
            HashName("fx wall record"));
        const TypeDescriptor* managerType = FindTypeDescriptor(managerClass, nullptr);
        const TypeDescriptor* wallType = FindTypeDescriptor(wallClass, nullptr);
        ASSERT_TRUE(managerType != nullptr && wallType != nullptr);
        fields_ = managerRecord_->NewInstance(*managerType);
        ASSERT_NE(fields_, nullptr);
        for (int i = 0; i < 6; ++i) {
            NodeValue* value = FxFieldIn<NodeValue>(fields_, names[i]);
            ASSERT_NE(value, nullptr) << names[i];
            PointNodeValueAt(value, Node(kSmoke + i));
        }
        for (int i : {kBounceWall, kSlideWall}) {
            walls_[i] = wallRecord_->NewInstance(*wallType);
            ASSERT_NE(walls_[i], nullptr);
            Node(i)->EntityInstance() = walls_[i];
            *FxFieldIn<uint8_t>(walls_[i], "m_Bounces") = i == kBounceWall ? 1 : 0;
            *FxFieldIn<float>(walls_[i], "m_SlideSpeed") = i == kBounceWall ? 0.0f : 200.0f;
            wallProps_[i] = std::make_unique<CWendralProp>(Node(i));
        }
        manager_ = std::make_unique<CPlayerFXManager>(Node(kManager));
        manager_->fields = fields_;
        manager_->JoinPlayer(player_.get());
    }
    void TearDown() override
    {
        manager_.reset();
        for (int i : {kBounceWall, kSlideWall}) {
            wallProps_[i].reset();
            if (walls_[i] != nullptr) {
                Node(i)->EntityInstance() = nullptr;
                walls_[i]->Release();
            }
        }
        if (fields_ != nullptr)
            fields_->Release();
        if (player_ != nullptr) {
            player_->hub = savedHub_;
            player_.reset();
        }
        for (CQWorldNode* n : nodes_)
            if (n != nullptr)
                n->Release();
        wallRecord_.reset();
        managerRecord_.reset();
        world_.reset();
        fixture_.reset();
        UnregisterGameEvents();
        ClearTypeModules();
    }

    enum : int {
        kPlayer = 0,
        kSmoke,  // the six referenced nodes follow in field order
        kSpare,
        kExit,
        kSlide,
        kBeam,
        kTrick,
        kBounceWall,
        kSlideWall,
        kPoint,
        kManager,
        kNodeCount
    };
    CQWorldNode* Node(int i) const { return nodes_[size_t(i)]; }
    void Impact(int wall, bool isNew, const Vector4& point, const Vector4& normal)
    {
        PlayerMessage_WallImpact impact;
        impact.wall = wallProps_[wall].get();
        impact.point = point;
        impact.normal = normal;
        impact.isNew = isNew ? 1 : 0;
        hub_.Post(&impact);
    }

    std::unique_ptr<test_support::BehaviourFixture> fixture_;
    std::unique_ptr<test_support::TestWorld> world_;
    CQWorldNode* nodes_[kNodeCount] = {};
    std::unique_ptr<CWendralPlayer> player_;
    MessageHub hub_;
    MessageHub* savedHub_ = nullptr;
    CFxCountingEffect* counting_[kNodeCount] = {};
    CWendralBeamEffect* beam_ = nullptr;
    CTrickEffect* trick_ = nullptr;
    std::unique_ptr<test_support::TestEntityClassResource> managerRecord_;
    std::unique_ptr<test_support::TestEntityClassResource> wallRecord_;
    CQEntityClass* fields_ = nullptr;
    CQEntityClass* walls_[kNodeCount] = {};
    std::unique_ptr<CWendralProp> wallProps_[kNodeCount];
    std::unique_ptr<CPlayerFXManager> manager_;
};

TEST_F(FxRig, TheDesignersReferencesNameTheEffectNodes)
{
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(manager_->EffectNode(kFxCollisionSmoke), Node(kSmoke));
    EXPECT_EQ(manager_->EffectNode(kFxSliding), Node(kSlide));
    EXPECT_EQ(manager_->EffectOf(kFxBeamEffect), beam_);
    EXPECT_EQ(manager_->EffectOf(kFxTrickEffect), trick_);
    EXPECT_EQ(manager_->EffectNode(PlayerFxReference(6)), nullptr);
}

// Each gauge message starts its variant: a shield's burst at once, a spent gauge's flight only
// towards a nearest attach point.
TEST_F(FxRig, EachGaugeMessageStartsItsBeamVariant)
{
    ASSERT_FALSE(HasFatalFailure());
    PlayerMessage_ChargeSpent chargeSpent;
    hub_.Post(&chargeSpent);
    EXPECT_EQ(beam_->variant, kBeamVariantNone) << "no nearest attach point: no flight";
    PlayerMessage_ChargeShield chargeShield;
    hub_.Post(&chargeShield);
    EXPECT_EQ(beam_->variant, 1);
    EXPECT_EQ(beam_->particleCount, 24);
    PlayerMessage_GaugeShield gaugeShield;
    hub_.Post(&gaugeShield);
    EXPECT_EQ(beam_->variant, 3);
    EXPECT_EQ(beam_->particleCount, 12);
    player_->nearestAttachPoint = Node(kPoint);
    hub_.Post(&chargeSpent);
    EXPECT_EQ(beam_->variant, 0);
    EXPECT_EQ(beam_->particleCount, 32);
    EXPECT_FLOAT_EQ(beam_->targetY, 600.0f);
    PlayerMessage_GaugeSpent gaugeSpent;
    hub_.Post(&gaugeSpent);
    EXPECT_EQ(beam_->variant, 2);
    player_->nearestAttachPoint = nullptr;
}

TEST_F(FxRig, APerformedTrickStartsTheTrickEffectThenTellsOnTrickFx)
{
    ASSERT_FALSE(HasFatalFailure());
    std::vector<const TrickEventData*> told;
    GameEventSubscription subscription;
    ASSERT_EQ(SubscribeGameEvent("OnTrickFx", &subscription, &KeepTrickFx, &told), 1);
    player_->trail[0] = PlayerTrailSample{0, 0};
    player_->trail[1] = PlayerTrailSample{100, 0};
    CFxPathTrick trick(player_.get());
    trick.path[0] = 0;
    trick.path[1] = 1;
    trick.pathCount = 2;
    PlayerMessage_TrickPerformed performed;
    performed.trick = &trick;
    hub_.Post(&performed);
    EXPECT_EQ(trick_->pointCount, 3) << "0, 48 and 96 from the newest end";
    EXPECT_EQ(trick_->player, player_.get());
    ASSERT_EQ(told.size(), 1u);
    ASSERT_NE(told[0], nullptr);
    EXPECT_EQ(told[0]->playerNode, Node(kPlayer)) << "the player's node first";
    EXPECT_EQ(told[0]->detector, &trick);
    subscription.Release();
}

TEST_F(FxRig, ABouncingWallPlacesTheSmokeAndRestartsItOnlyForANewContact)
{
    ASSERT_FALSE(HasFatalFailure());
    CFxCountingEffect& smoke = *counting_[kSmoke];
    Impact(kBounceWall, true, {250.0f, 150.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_EQ(smoke.enables, 1);
    EXPECT_EQ(smoke.restarts, 1);
    const Transform* t = Node(kSmoke)->TransformField();
    EXPECT_FLOAT_EQ(t->position.x, 250.0f) << "at the contact point";
    EXPECT_FLOAT_EQ(t->position.y, 150.0f);
    Quaternion expected{};
    bQuatLookAt(&expected, Vector3{0.0f, -1.0f, 0.0f, 0.0f}, nullptr);
    EXPECT_FLOAT_EQ(t->rotation.x, expected.x);
    EXPECT_FLOAT_EQ(t->rotation.w, expected.w);
    Impact(kBounceWall, false, {260.0f, 150.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_EQ(smoke.enables, 2);
    EXPECT_EQ(smoke.restarts, 1) << "a contact that goes on is placed, not restarted";
    EXPECT_FLOAT_EQ(Node(kSmoke)->TransformField()->position.x, 260.0f);
    EXPECT_EQ(counting_[kSlide]->switchOns, 0);
}

// A new contact with a sliding wall switches the slide effect on at the player; while the
// player is on a wall the effect follows it, and off the wall it is switched off each frame.
TEST_F(FxRig, ASlidingWallStartsTheSlideEffectWhichFollowsThePlayerOnTheWall)
{
    ASSERT_FALSE(HasFatalFailure());
    CFxCountingEffect& slide = *counting_[kSlide];
    Impact(kSlideWall, false, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(slide.switchOns, 0) << "not a new contact";
    Impact(kSlideWall, true, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(slide.switchOns, 1);
    EXPECT_FLOAT_EQ(Node(kSlide)->TransformField()->position.x, 300.0f) << "at the player";
    EXPECT_EQ(counting_[kSmoke]->restarts, 0);
    player_->onWall = 1;
    Node(kPlayer)->TransformField()->position = Vector3{320.0f, 240.0f, 0.0f, 1.0f};
    manager_->OnSectorUpdate();
    EXPECT_FLOAT_EQ(Node(kSlide)->TransformField()->position.x, 320.0f) << "follows the player";
    EXPECT_FLOAT_EQ(Node(kSlide)->TransformField()->position.y, 240.0f);
    EXPECT_EQ(slide.switchOffs, 0);
    player_->onWall = 0;
    manager_->OnSectorUpdate();
    manager_->OnSectorUpdate();
    EXPECT_EQ(slide.switchOffs, 2) << "off the wall, each frame";
}

TEST_F(FxRig, TheWarpExitRestartsAtThePlayerLookingBackAlongItsWay)
{
    ASSERT_FALSE(HasFatalFailure());
    CFxCountingEffect& exit = *counting_[kExit];
    PlayerMessage_Warped warped;
    hub_.Post(&warped);
    EXPECT_EQ(exit.enables, 1);
    EXPECT_EQ(exit.restarts, 1);
    const Transform* t = Node(kExit)->TransformField();
    EXPECT_FLOAT_EQ(t->position.x, 300.0f);
    Quaternion still{};
    bQuatLookAt(&still, Vector3{-1.0f, 0.0f, 0.0f, 0.0f}, nullptr);
    EXPECT_NEAR(t->rotation.y, still.y, 1e-6f) << "at rest: towards -x";
    EXPECT_NEAR(t->rotation.w, still.w, 1e-6f);
    player_->velocity = {0.0f, 250.0f, 0.0f, 0.0f};
    hub_.Post(&warped);
    Quaternion back{};
    bQuatLookAt(&back, Vector3{0.0f, -1.0f, 0.0f, 0.0f}, nullptr);
    EXPECT_NEAR(t->rotation.x, back.x, 1e-6f) << "back along the way it came";
    EXPECT_NEAR(t->rotation.w, back.w, 1e-6f);
    EXPECT_EQ(exit.restarts, 2);
    player_->velocity = {0.0f, 0.0f, 0.0f, 0.0f};
}

} // namespace
