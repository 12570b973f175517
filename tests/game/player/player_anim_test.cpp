// The player's animation resource and manager: the first member naming a slot fills it, the
// message-to-slot table, the default and temporary rules, and a 10-frame flip-book over 1 s
// from the actor data, stepped frame by frame with its fade over the last three frames.

#include "engine/animation/actor_instance.h"
#include "engine/behaviours/group_behaviour.h"
#include "engine/designer/entity_class.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/package_handler.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/objects/level_interactives.h"
#include "game/player/contact_messages.h"
#include "game/player/player_anim.h"
#include "game/player/player_messages.h"
#include "game/player/wendral_player.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
#include "game/world/message_hub.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/actor_data_writer.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/refd_writer.h"
#include "support/registered_actor_data.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace {

template <class T>
void PutAnimField(CQEntityClass* record, const char* name, const T& value)
{
    PropertyRef ref = PropertyRef::Init();
    ASSERT_TRUE(record->FindProperty(HashName(name), &ref) != 0 && ref.address != nullptr) << name;
    ASSERT_GE(ref.type.size, sizeof(T)) << name;
    std::memcpy(ref.address, &value, sizeof value);
}

// Actor data whose flip-book table holds the given records.
test_support::ActorDataDesc FlipBookActor(std::vector<test_support::ActorFlipBookDesc> books)
{
    test_support::ActorDataDesc desc = test_support::ChainActorDesc(1, 0);
    desc.flipBooks = std::move(books);
    return desc;
}

// A player with its hub and its body's model, an animation resource group of definition nodes
// and a manager joined to the player with that resource.
class AnimRig : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterGameTypeModule();
        fixture_ = std::make_unique<test_support::BehaviourFixture>(48);
        world_ = std::make_unique<test_support::TestWorld>("AnimWorld");
        sector_ = world_->MakeSector("World", 7);
        playerNode_ = test_support::AddPlacedNode(sector_);
        groupNode_ = test_support::AddPlacedNode(sector_);
        player_ = std::make_unique<CWendralPlayer>(playerNode_);
        savedHub_ = player_->hub;
        player_->hub = &hub_;
        model_ = std::make_unique<CQActorInstance>(0, "anim body", int16_t(1), 0u, 0u);
        player_->model = model_.get();
        const uint32_t definitionClass = HashName("PlayerAnimDefinition");
        test_support::RefdWriter fields(definitionClass, 0);
        fields.Field(HashName("m_AnimName"), kPropEnum)
            .Field(HashName("m_Mesh"), kPropAssetList)
            .Field(HashName("m_MeshAnim"), kPropAssetAttribute)
            .Field(HashName("m_Type"), kPropEnum)
            .Field(HashName("m_DefaultInterrupt"), kPropEnum)
            .Field(HashName("m_EndCondition"), kPropEnum)
            .Field(HashName("m_AnimDuration"), kPropFloat)
            .Field(HashName("m_AtEnd"), kPropEnum)
            .Field(HashName("m_FadeOutFrame"), kPropUInt8)
            .Field(HashName("m_OrientationPolicy"), kPropEnum);
        record_ = std::make_unique<test_support::TestEntityClassResource>(fields.Build(), HashName("anim record"));
        descriptor_ = FindTypeDescriptor(definitionClass, nullptr);
        ASSERT_NE(descriptor_, nullptr);
        resource_ = std::make_unique<CPlayerAnimResource>(groupNode_);
        manager_ = std::make_unique<CPlayerAnimManager>(groupNode_);
        manager_->JoinPlayer(player_.get());
        manager_->resource = resource_.get();
    }
    void TearDown() override
    {
        manager_.reset();
        if (resource_ != nullptr) {
            resource_->members = nullptr;
            resource_->count = 0;
            resource_.reset();
        }
        for (size_t i = 0; i < definitionNodes_.size(); ++i) {
            definitionNodes_[i]->EntityInstance() = nullptr;
            definitions_[i]->Release();
            definitionNodes_[i]->Release();
        }
        if (player_ != nullptr) {
            player_->model = nullptr;
            player_->hub = savedHub_;
            player_.reset();
        }
        model_.reset();
        for (CQWorldNode* n : {groupNode_, playerNode_})
            if (n != nullptr)
                n->Release();
        record_.reset();
        world_.reset();
        fixture_.reset();
        ClearTypeModules();
    }
    // A definition node for the slot; the resource's members are every one made, in order.
    CQEntityClass* Define(uint32_t slot, uint32_t type, uint32_t control, const char* actor, float duration = 0.0f,
                          uint32_t atEnd = 0, uint8_t fadeOut = 0)
    {
        CQEntityClass* d = record_->NewInstance(*descriptor_);
        CQWorldNode* n = test_support::AddPlacedNode(sector_);
        n->EntityInstance() = d;
        definitions_.push_back(d);
        definitionNodes_.push_back(n);
        PutAnimField(d, "m_AnimName", slot);
        PutAnimField(d, "m_Mesh", HashName(actor));
        PutAnimField(d, "m_MeshAnim", AssetAttributeValue{HashName(actor), HashName("anim")});
        PutAnimField(d, "m_Type", type);
        PutAnimField(d, type == kAnimDefault ? "m_DefaultInterrupt" : "m_EndCondition", control);
        PutAnimField(d, "m_AnimDuration", duration);
        PutAnimField(d, "m_AtEnd", atEnd);
        PutAnimField(d, "m_FadeOutFrame", fadeOut);
        members_.push_back(GroupMember{n->NameHash(), n});
        resource_->members = members_.data();
        resource_->count = int32_t(members_.size());
        resource_->FillSlots();
        return d;
    }
    uint32_t Playing() const { return manager_->current != nullptr ? manager_->current->actorHash : 0; }

    std::unique_ptr<test_support::BehaviourFixture> fixture_;
    std::unique_ptr<test_support::TestWorld> world_;
    CQSector* sector_ = nullptr;
    CQWorldNode* playerNode_ = nullptr;
    CQWorldNode* groupNode_ = nullptr;
    std::unique_ptr<CWendralPlayer> player_;
    MessageHub hub_;
    MessageHub* savedHub_ = nullptr;
    std::unique_ptr<CQActorInstance> model_;
    std::unique_ptr<test_support::TestEntityClassResource> record_;
    const TypeDescriptor* descriptor_ = nullptr;
    std::unique_ptr<CPlayerAnimResource> resource_;
    std::unique_ptr<CPlayerAnimManager> manager_;
    std::vector<CQEntityClass*> definitions_;
    std::vector<CQWorldNode*> definitionNodes_;
    std::vector<GroupMember> members_;
};

TEST_F(AnimRig, TheFirstMemberNamingASlotFillsItAndNoSlotPast16IsStored)
{
    ASSERT_FALSE(HasFatalFailure());
    CQEntityClass* first = Define(3, kAnimDefault, 0, "first");
    Define(3, kAnimDefault, 0, "second");
    Define(17, kAnimDefault, 0, "past");
    CQEntityClass* last = Define(16, kAnimDefault, 0, "last");
    EXPECT_EQ(resource_->GetDefinition(3), first);
    EXPECT_EQ(resource_->GetDefinition(16), last);
    EXPECT_EQ(resource_->GetDefinition(17), nullptr);
    EXPECT_EQ(resource_->GetDefinition(-1), nullptr);
    for (int32_t slot = 0; slot < kPlayerAnimSlots; ++slot)
        if (slot != 3 && slot != 16) {
            EXPECT_EQ(resource_->GetDefinition(slot), nullptr) << slot;
        }
}

struct SlotCase {
    const char* name;
    int32_t slot;
    std::function<void(MessageHub&)> post;
};

void PrintTo(const SlotCase& c, std::ostream* out)
{
    *out << c.name;
}

template <class M>
std::function<void(MessageHub&)> Posting()
{
    return [](MessageHub& hub) {
        M message;
        hub.Post(&message);
    };
}

class AnimSlots : public AnimRig, public testing::WithParamInterface<SlotCase> {};

// Every slot has a default of its own actor: the message plays its slot's.
TEST_P(AnimSlots, EachMessagePlaysItsSlot)
{
    ASSERT_FALSE(HasFatalFailure());
    const SlotCase& c = GetParam();
    for (uint32_t slot = 0; slot < uint32_t(kPlayerAnimSlots); ++slot)
        Define(slot, kAnimDefault, 0, ("actor " + std::to_string(slot)).c_str());
    c.post(hub_);
    EXPECT_EQ(Playing(), HashName(("actor " + std::to_string(c.slot)).c_str()));
    EXPECT_EQ(manager_->current, &manager_->defaultRequest);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, AnimSlots,
    testing::Values(SlotCase{"AttachAnim", 0, Posting<PlayerMessage_AttachAnim>()},
                    SlotCase{"WallBounce", 1, Posting<PlayerMessage_WallBounce>()},
                    SlotCase{"TouchedRope", 2, Posting<PlayerMessage_TouchedRope>()},
                    SlotCase{"Detached", 3, Posting<PlayerMessage_Detached>()},
                    SlotCase{"Killed", 4, Posting<PlayerMessage_Killed>()},
                    SlotCase{"Collided", 5, Posting<PlayerMessage_Collided>()},
                    SlotCase{"KnockedOffDone", 6, Posting<PlayerMessage_KnockedOffDone>()},
                    SlotCase{"WallSlide", 7, Posting<PlayerMessage_WallSlide>()},
                    SlotCase{"Stunned", 8, Posting<PlayerMessage_Stunned>()},
                    SlotCase{"SwitchUsed", 9, Posting<PlayerMessage_SwitchUsed>()},
                    SlotCase{"AttachAnim2", 10, Posting<PlayerMessage_AttachAnim2>()},
                    SlotCase{"DirectionChanged", 11, Posting<PlayerMessage_DirectionChanged>()},
                    SlotCase{"KilledByTrigger", 12, Posting<PlayerMessage_KilledByTrigger>()},
                    SlotCase{"MecaSwitch1", 13, Posting<PlayerMessage_MecaSwitch1>()},
                    SlotCase{"MecaSwitch2", 14, Posting<PlayerMessage_MecaSwitch2>()},
                    SlotCase{"SpawnAnim", 15, Posting<PlayerMessage_SpawnAnim>()},
                    SlotCase{"WallStick", 16, Posting<PlayerMessage_WallStick>()}),
    test_support::CaseNameFrom(&SlotCase::name));

TEST_F(AnimRig, KillAndStunSayWhatTheyPlayAndAStickFacesAlongTheWall)
{
    ASSERT_FALSE(HasFatalFailure());
    Define(4, kAnimDefault, 0, "kill");
    Define(16, kAnimDefault, 0, "stick");
    test_support::MessageCapture messages;
    PlayerMessage_Killed killed;
    hub_.Post(&killed);
    PlayerMessage_Stunned stunned;
    hub_.Post(&stunned);
    EXPECT_EQ(messages.CountStartingWith("Playing KILL"), 1);
    EXPECT_EQ(messages.CountStartingWith("Playing STUN"), 1) << "said even without a definition";
    player_->wallNormal = {0.0f, 1.0f, 0.0f, 0.0f};
    PlayerMessage_WallStick stick;
    hub_.Post(&stick);
    EXPECT_EQ(Playing(), HashName("stick"));
    Vector3 along{};
    bQuatAxisX(&along, playerNode_->TransformField()->rotation);
    EXPECT_NEAR(along.y, 1.0f, 1e-4f) << "faced along the normal";
}

// Without a default nothing temporary plays, with the trace; a default of interrupt 2 ends a
// temporary at once, any other waits for its end; a spawn returns to the default.
TEST_F(AnimRig, DefaultAndTemporaryRules)
{
    ASSERT_FALSE(HasFatalFailure());
    Define(1, kAnimTemporary, kAnimEndTimed, "bounce", 0.5f);
    Define(3, kAnimDefault, 0, "flying");
    Define(0, kAnimDefault, kAnimInterruptAtOnce, "attach");
    Define(6, kAnimDefault, 0, "ropecut");
    {
        test_support::MessageCapture messages;
        PlayerMessage_WallBounce bounce;
        hub_.Post(&bounce);
        EXPECT_EQ(manager_->current, nullptr) << "nothing changes";
        EXPECT_EQ(messages.CountStartingWith("  canceling temporary anim add - meshCRC == 0"), 1);
    }
    PlayerMessage_Detached detached;
    hub_.Post(&detached);
    EXPECT_EQ(Playing(), HashName("flying"));
    PlayerMessage_WallBounce bounce;
    hub_.Post(&bounce);
    EXPECT_EQ(Playing(), HashName("bounce"));
    PlayerMessage_KnockedOffDone knocked;
    hub_.Post(&knocked);
    EXPECT_EQ(Playing(), HashName("bounce")) << "a plain default waits for the temporary's end";
    EXPECT_EQ(manager_->defaultRequest.actorHash, HashName("ropecut"));
    manager_->Step(0.25f);
    EXPECT_EQ(Playing(), HashName("bounce"));
    manager_->Step(0.25f);
    EXPECT_EQ(Playing(), HashName("ropecut")) << "after 0.5 s the new default plays";
    hub_.Post(&bounce);
    PlayerMessage_AttachAnim attach;
    hub_.Post(&attach);
    EXPECT_EQ(Playing(), HashName("attach")) << "interrupt 2 ends the temporary at once";
    hub_.Post(&bounce);
    playerNode_->TransformField()->rotation = Quaternion{0.0f, 0.0f, 0.7071068f, 0.7071068f};
    PlayerMessage_Spawned spawned;
    hub_.Post(&spawned);
    EXPECT_EQ(Playing(), HashName("attach")) << "the spawn returns to the default";
    EXPECT_FLOAT_EQ(playerNode_->TransformField()->rotation.w, 1.0f) << "and its turn";
}

struct FlipCase {
    const char* name;
    float seconds;
    int16_t frame;
    float alpha;  // the tint alpha given (the player keeps half of it)
    bool holding;
};

void PrintTo(const FlipCase& c, std::ostream* out)
{
    *out << c.name;
}

class AnimFlipBook : public AnimRig, public testing::WithParamInterface<FlipCase> {};

// 10 frames over 1 s at 10 a second, fading over the last three: from frame 6 the alpha falls
// from 1 at 0.6 s to 0 at 1 s; after 1 s frame 9 is held at alpha 0.
TEST_P(AnimFlipBook, FramesStepAtTenASecondAndFadeFromFrameSix)
{
    ASSERT_FALSE(HasFatalFailure());
    const FlipCase& c = GetParam();
    test_support::RegisteredActorData actor(HashName("flipbook actor"), FlipBookActor({{10, 1000}}));
    ASSERT_NE(actor.Data(), nullptr);
    Define(3, kAnimDefault, 0, "flying");
    Define(2, kAnimTemporary, kAnimEndFrameStepped, "flipbook actor", 0.0f, kAnimHoldLastFrame, 3);
    PlayerMessage_Detached detached;
    hub_.Post(&detached);
    PlayerMessage_TouchedRope cut;
    hub_.Post(&cut);
    ASSERT_EQ(manager_->temporaryRequest.frames, 10);
    ASSERT_EQ(manager_->temporaryRequest.fps, 10);
    ASSERT_FLOAT_EQ(manager_->temporaryRequest.length, 1.0f);
    player_->tintColour.w = 0.5f;
    const int steps = int(c.seconds * 100.0f + 0.5f);
    for (int i = 0; i < steps; ++i)
        manager_->Step(0.01f);
    EXPECT_EQ(model_->materialFrame, c.frame);
    EXPECT_NEAR(player_->tintColour.w * 2.0f, c.alpha, 0.02f);
    EXPECT_EQ(manager_->current == &manager_->temporaryRequest, c.holding);
}

INSTANTIATE_TEST_SUITE_P(Times, AnimFlipBook,
                         testing::Values(FlipCase{"frame_2_at_0_25_s", 0.25f, 2, 1.0f, true},
                                         FlipCase{"frame_5_at_0_55_s", 0.55f, 5, 1.0f, true},
                                         FlipCase{"frame_7_at_0_75_s", 0.75f, 7, 0.625f, true},
                                         FlipCase{"frame_9_at_0_95_s", 0.95f, 9, 0.125f, true},
                                         FlipCase{"held_at_1_2_s", 1.2f, 9, 0.0f, true}),
                         test_support::CaseNameFrom(&FlipCase::name));

struct FlipSourceCase {
    const char* name;
    std::vector<test_support::ActorFlipBookDesc> books;
    bool packageLoaded;
    uint8_t frames;
    uint8_t fps;
    float length;
};

void PrintTo(const FlipSourceCase& c, std::ostream* out)
{
    *out << c.name;
}

class AnimFlipSource : public AnimRig, public testing::WithParamInterface<FlipSourceCase> {};

// The request takes the actor data's first flip-book when it has more than one frame and the
// package of the player's actor is loaded; otherwise one frame at 0 per second.
TEST_P(AnimFlipSource, TheActorDataGivesTheFramesAndTheRate)
{
    ASSERT_FALSE(HasFatalFailure());
    const FlipSourceCase& c = GetParam();
    test_support::RegisteredActorData actor(HashName("flipbook actor"), FlipBookActor(c.books));
    ASSERT_NE(actor.Data(), nullptr);
    PackageRecord package;
    package.state = c.packageLoaded ? kPackageLoaded : kPackageLoading;
    player_->lookPackage = &package;
    Define(3, kAnimDefault, 0, "flying");
    Define(2, kAnimTemporary, kAnimEndFrameStepped, "flipbook actor", 0.0f, 0, 3);
    PlayerMessage_Detached detached;
    hub_.Post(&detached);
    PlayerMessage_TouchedRope cut;
    hub_.Post(&cut);
    player_->lookPackage = nullptr;
    EXPECT_EQ(manager_->temporaryRequest.frames, c.frames);
    EXPECT_EQ(manager_->temporaryRequest.fps, c.fps);
    EXPECT_FLOAT_EQ(manager_->temporaryRequest.length, c.length);
}

// 7 frames over 0.6 s: 11.67 a second, rounded to 12; 4 over 0.3 s: 13.33, rounded to 13.
INSTANTIATE_TEST_SUITE_P(
    Records, AnimFlipSource,
    testing::Values(FlipSourceCase{"first_of_two", {{7, 600}, {20, 1000}}, true, 7, 12, 0.6f},
                    FlipSourceCase{"rate_rounds_down", {{4, 300}}, true, 4, 13, 0.3f},
                    FlipSourceCase{"one_frame_is_none", {{1, 500}, {10, 1000}}, true, 1, 0, 0.0f},
                    FlipSourceCase{"no_table", {}, true, 1, 0, 0.0f},
                    FlipSourceCase{"package_not_loaded", {{10, 1000}}, false, 1, 0, 0.0f},
                    FlipSourceCase{"zero_length_has_no_rate", {{10, 0}}, true, 10, 0, 0.0f}),
    test_support::CaseNameFrom(&FlipSourceCase::name));

// Without a flip-book the frame count stays 1 and the fps 0: frame 0 is forced and the request
// never ends by itself; a return to the default clears the forced frame.
TEST_F(AnimRig, WithoutAFlipBookFrameZeroStaysAndTheReturnClearsIt)
{
    ASSERT_FALSE(HasFatalFailure());
    Define(3, kAnimDefault, 0, "flying");
    Define(2, kAnimTemporary, kAnimEndFrameStepped, "no such actor", 0.0f, 0, 3);
    PlayerMessage_Detached detached;
    hub_.Post(&detached);
    PlayerMessage_TouchedRope cut;
    hub_.Post(&cut);
    EXPECT_EQ(manager_->temporaryRequest.frames, 1);
    EXPECT_EQ(manager_->temporaryRequest.fps, 0);
    for (int i = 0; i < 100; ++i)
        manager_->Step(0.05f);
    EXPECT_EQ(model_->materialFrame, 0);
    EXPECT_EQ(manager_->current, &manager_->temporaryRequest);
    PlayerMessage_Spawned spawned;
    hub_.Post(&spawned);
    EXPECT_EQ(model_->materialFrame, -1);
    EXPECT_EQ(Playing(), HashName("flying"));
}

} // namespace
