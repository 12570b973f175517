// The player sound manager: the resource's table of ids, the character's resource and contact
// sound taken at the game start, each player message's sounds, the looping slide stopped by a
// death and left alone while dying, the pickup pitch along the chain, the trick voices by
// category and repeat, and the events about other players ignored.

#include "engine/designer/entity_class.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/objects/level_interactives.h"
#include "game/objects/player_sound_manager.h"
#include "game/objects/sound_emitters.h"
#include "game/objects/sound_manager_output_seam.h"
#include "game/player/contact_messages.h"
#include "game/player/player_messages.h"
#include "game/player/trick.h"
#include "game/player/trick_definition.h"
#include "game/player/wendral_player.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
#include "game/world/message_hub.h"
#include "platform/kernel/base/name_hash.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/refd_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every call the managers make, named by the emitter's label.
class PlayerSoundRecorder : public SoundManagerOutput {
public:
    void Play(CQMode_World*, CQBehaviour* e, const Vector3& at) override { Note("play " + Name(e), at); }
    void PlayAt(CQMode_World*, CQBehaviour* e, const Vector3& at, float) override { Note("play at " + Name(e), at); }
    void PlayCentred(CQMode_World*, CQBehaviour* e) override { calls.push_back("centred " + Name(e)); }
    void StopEmitter(CQMode_World*, CQBehaviour* e, int32_t immediate) override
    {
        calls.push_back("stop " + Name(e) + " " + std::to_string(immediate));
    }
    void SetVoicePitch(CQMode_World*, CQBehaviour* e, float value) override
    {
        calls.push_back("pitch " + Name(e) + " " + std::to_string(int(value)));
    }
    std::string Name(CQBehaviour* e) const
    {
        auto found = labels.find(e);
        return found != labels.end() ? found->second : "?";
    }
    void Note(const std::string& what, const Vector3& at)
    {
        calls.push_back(what);
        positions.push_back(at);
    }
    std::map<CQBehaviour*, std::string> labels;
    std::vector<std::string> calls;
    std::vector<Vector3> positions;
};

class PlayerSoundTrick : public CTrick {
public:
    PlayerSoundTrick(CWendralPlayer* owner, const TrickDefinition* definition) : CTrick(owner), definition_(definition)
    {
    }
    const TrickDefinition* GetDefinition() const override { return definition_; }
    void Update() override {}
    void Complete() override {}

private:
    const TrickDefinition* definition_;
};

const char* const kSoundNames[kPlayerSoundIdCount] = {
    "Attach", "Bounce", "Kill",  "Cut",      "Detach",  "KillVoc",   "Slide",    "SlideBounce", "Stick",
    "StickBounce", "Warp", "TrickVoc", "HurtVoc", "EffortVoc", "IntroVoc", "DeathVoc", "Trick", "CollisionBeam"};

template <class T>
T* PlayerSoundField(CQEntityClass* record, const char* name)
{
    PropertyRef ref = PropertyRef::Init();
    if (record == nullptr || record->FindProperty(HashName(name), &ref) == 0 || ref.address == nullptr ||
        ref.type.size < sizeof(T))
        return nullptr;
    return static_cast<T*>(ref.address);
}

// Two players (indices 1 and 2) on their nodes, a manager below the first, the character's
// resource with one emitter per id (and a second Attach emitter after the first), a contact
// emitter, and a pickup with its emitter.
class PlayerSoundRig : public testing::Test {
protected:
    enum : int { kOwnPlayer, kOtherPlayer, kManager, kResource, kContact, kPickup, kSpareAttach, kFirstEmitter };
    static constexpr int kNodeCount = kFirstEmitter + int(kPlayerSoundIdCount);

    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterGameTypeModule();
        RegisterGameEvents();
        fixture_ = std::make_unique<test_support::BehaviourFixture>(64);
        world_ = std::make_unique<test_support::TestWorld>("PlayerSoundWorld");
        CQSector* sector = world_->MakeSector("World", 7);
        for (int i = 0; i < kNodeCount; ++i)
            nodes_[i] = test_support::AddPlacedNode(sector, i == kManager ? nodes_[kOwnPlayer] : nullptr);
        previous_ = SetSoundManagerOutput(&recorder_);
        for (int i : {kOwnPlayer, kOtherPlayer}) {
            players_[i] = new CWendralPlayer(nodes_[i]);
            savedHubs_[i] = players_[i]->hub;
            players_[i]->hub = &hubs_[i];
            players_[i]->fields.m_PlayerIndex = int8_t(i == kOwnPlayer ? 1 : 2);
            nodes_[i]->AddBehaviour(players_[i]);
        }
        nodes_[kOwnPlayer]->TransformField()->position = Vector3{320.0f, 240.0f, 0.0f, 1.0f};
        nodes_[kPickup]->TransformField()->position = Vector3{700.0f, 100.0f, 0.0f, 1.0f};
        std::vector<CQWorldNode*> members;
        for (int id = 0; id < kPlayerSoundIdCount; ++id) {
            members.push_back(nodes_[kFirstEmitter + id]);
            AddPlayerEmitter(kFirstEmitter + id, id, kSoundNames[id]);
        }
        // A later member with a taken id never replaces the first.
        AddPlayerEmitter(kSpareAttach, kPlayerSoundAttach, "spare");
        members.push_back(nodes_[kSpareAttach]);
        auto* contact = new CWendralSoundEmitter(nodes_[kContact]);
        nodes_[kContact]->AddBehaviour(contact);
        recorder_.labels[contact] = "Contact";
        pickUp_ = new CPickUp(nodes_[kPickup]);
        nodes_[kPickup]->AddBehaviour(pickUp_);
        auto* pickupSound = new CWendralSoundEmitter(nodes_[kPickup]);
        nodes_[kPickup]->AddBehaviour(pickupSound);
        recorder_.labels[pickupSound] = "Pickup";
        resource_ = new CWendralPlayerSoundResource(nodes_[kResource]);
        nodes_[kResource]->AddBehaviour(resource_);
        resource_->BuildTable(members.data(), int32_t(members.size()));

        // The character's list of node references: the fifth names the sound resource.
        const uint32_t resourcesClass = HashName("PlayerResources");
        test_support::RefdWriter fields(resourcesClass, 0);
        for (const char* name :
             {"m_HudResource", "m_GuiResource", "m_AnimResource", "m_TrailResource", "m_SoundResource", "m_ContactSound"})
            fields.Field(HashName(name), kPropNode);
        resourcesRecord_ = std::make_unique<test_support::TestEntityClassResource>(fields.Build(),
                                                                                    HashName("sound resources"));
        const TypeDescriptor* type = FindTypeDescriptor(resourcesClass, nullptr);
        ASSERT_NE(type, nullptr);
        resources_ = resourcesRecord_->NewInstance(*type);
        ASSERT_NE(resources_, nullptr);
        PointNodeValueAt(PlayerSoundField<NodeValue>(resources_, "m_SoundResource"), nodes_[kResource]);
        PointNodeValueAt(PlayerSoundField<NodeValue>(resources_, "m_ContactSound"), nodes_[kContact]);
        // The four references before it name the spare node: none of them is a sound resource.
        for (const char* name : {"m_HudResource", "m_GuiResource", "m_AnimResource", "m_TrailResource"})
            PointNodeValueAt(PlayerSoundField<NodeValue>(resources_, name), nodes_[kSpareAttach]);

        manager_ = std::make_unique<CWendralPlayerSoundManager>(nodes_[kManager]);
        manager_->JoinPlayer(players_[kOwnPlayer]);
    }
    void TearDown() override
    {
        manager_.reset();
        if (resources_ != nullptr)
            resources_->Release();
        resourcesRecord_.reset();
        for (int i : {kOwnPlayer, kOtherPlayer}) {
            if (players_[i] == nullptr)
                continue;
            nodes_[i]->RemoveBehaviour(players_[i], 0, 0);
            players_[i]->hub = savedHubs_[i];
            delete players_[i];
        }
        for (CQWorldNode* n : nodes_)
            if (n != nullptr)
                n->Release();
        SetSoundManagerOutput(previous_);
        world_.reset();
        fixture_.reset();
        UnregisterGameEvents();
        ClearTypeModules();
    }
    void AddPlayerEmitter(int nodeIndex, int32_t id, const char* label)
    {
        auto* emitter = new CWendralPlayerSoundEmitter(nodes_[nodeIndex]);
        emitter->playerSoundIdValue = id;
        emitter->playerSoundId = &emitter->playerSoundIdValue;
        nodes_[nodeIndex]->AddBehaviour(emitter);
        recorder_.labels[emitter] = label;
    }
    void StartGame()
    {
        GameStartRecord record;
        record.playerCount = 3;
        record.playerResources[1] = resources_;
        manager_->StartGame(&record);
    }
    template <class M>
    void Post(M message, int player = kOwnPlayer)
    {
        hubs_[player].Post(&message, 1);
    }

    std::unique_ptr<test_support::BehaviourFixture> fixture_;
    std::unique_ptr<test_support::TestWorld> world_;
    CQWorldNode* nodes_[kNodeCount] = {};
    CWendralPlayer* players_[2] = {};
    MessageHub hubs_[2];
    MessageHub* savedHubs_[2] = {};
    CPickUp* pickUp_ = nullptr;
    CWendralPlayerSoundResource* resource_ = nullptr;
    std::unique_ptr<test_support::TestEntityClassResource> resourcesRecord_;
    CQEntityClass* resources_ = nullptr;
    std::unique_ptr<CWendralPlayerSoundManager> manager_;
    PlayerSoundRecorder recorder_;
    SoundManagerOutput* previous_ = nullptr;
};

TEST_F(PlayerSoundRig, ResourceTableKeepsTheFirstMemberOfEachIdAndNothingOutside)
{
    for (int32_t id = 0; id < kPlayerSoundIdCount; ++id)
        EXPECT_EQ(recorder_.Name(resource_->GetEmitter(id)), kSoundNames[id]) << id;
    for (int32_t id : {-1, int32_t(kPlayerSoundIdCount), 1000})
        EXPECT_EQ(resource_->GetEmitter(id), nullptr) << id;
    // A table of members missing some ids answers none for them.
    CQWorldNode* some[2] = {nodes_[kFirstEmitter + int(kPlayerSoundWarp)], nodes_[kContact]};
    resource_->BuildTable(some, 2);
    for (int32_t id = 0; id < kPlayerSoundIdCount; ++id)
        EXPECT_EQ(resource_->GetEmitter(id) != nullptr, id == kPlayerSoundWarp) << id;
}

TEST_F(PlayerSoundRig, BeforeTheGameStartsNothingPlays)
{
    PlayerMessage_AttachChanged attach;
    attach.attached = 1;
    Post(attach);
    Post(PlayerMessage_Killed{});
    Post(PlayerMessage_PlayerContact{});
    EXPECT_TRUE(recorder_.calls.empty());
}

TEST_F(PlayerSoundRig, GameStartTakesTheFifthReferenceAndTheContactSound)
{
    StartGame();
    EXPECT_EQ(manager_->resource, resource_);
    EXPECT_EQ(manager_->contactSoundNode, nodes_[kContact]);
    // A record for another player index leaves this player without a resource.
    GameStartRecord other;
    other.playerCount = 3;
    other.playerResources[2] = resources_;
    manager_->StartGame(&other);
    EXPECT_EQ(manager_->resource, nullptr);
}

TEST_F(PlayerSoundRig, EachPlayerMessagePlaysItsSoundsAtThePlayer)
{
    StartGame();
    struct Case {
        const char* name;
        std::function<void()> post;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"attach", [&] { PlayerMessage_AttachChanged m; m.attached = 1; Post(m); }, {"play Attach"}},
        {"let go", [&] { PlayerMessage_AttachChanged m; m.attached = 0; Post(m); }, {"play Detach"}},
        {"killed", [&] { Post(PlayerMessage_Killed{}); }, {"play Kill", "play DeathVoc", "stop Slide 0"}},
        {"killed by trigger", [&] { Post(PlayerMessage_KilledByTrigger{}); },
         {"play Kill", "play DeathVoc", "stop Slide 0"}},
        {"wall bounce", [&] { Post(PlayerMessage_WallBounce{}); }, {"play Bounce"}},
        {"rope cut", [&] { Post(PlayerMessage_RopeCut{}); }, {"play Cut"}},
        {"contact", [&] { Post(PlayerMessage_PlayerContact{}); }, {"play Contact"}},
        {"stick", [&] { Post(PlayerMessage_StickImpact{}); }, {"play Stick"}},
        {"stick bounce", [&] { Post(PlayerMessage_Unstick{}); }, {"play StickBounce"}},
        {"warp", [&] { Post(PlayerMessage_Warped{}); }, {"play Warp"}},
        {"hurt", [&] { Post(PlayerMessage_Stunned{}); }, {"play HurtVoc", "play Bounce"}},
        {"slide on", [&] { PlayerMessage_Sliding m; m.value = 1; Post(m); }, {"play at Slide"}},
        {"slide off", [&] { PlayerMessage_Sliding m; m.value = 0; Post(m); }, {"stop Slide 0"}},
    };
    for (const Case& c : cases) {
        recorder_.calls.clear();
        recorder_.positions.clear();
        c.post();
        EXPECT_EQ(recorder_.calls, c.calls) << c.name;
        for (const Vector3& at : recorder_.positions)
            EXPECT_TRUE(at.x == 320.0f && at.y == 240.0f) << c.name << " at " << at.x << "," << at.y;
    }
    // Messages on the other player's hub reach no one here.
    recorder_.calls.clear();
    Post(PlayerMessage_WallBounce{}, kOtherPlayer);
    EXPECT_TRUE(recorder_.calls.empty());
}

TEST_F(PlayerSoundRig, SlideStateWhileDyingNeitherStartsNorStops)
{
    StartGame();
    for (int32_t flag : {1, 0}) {
        players_[kOwnPlayer]->dying = 1;
        PlayerMessage_Sliding m;
        m.value = flag;
        Post(m);
        EXPECT_TRUE(recorder_.calls.empty()) << flag;
    }
    players_[kOwnPlayer]->dying = 0;
}

TEST_F(PlayerSoundRig, PickupPitchFollowsTheChainCappedAtFive)
{
    StartGame();
    // {chain, pitch}: ten per step from -20 at a chain of 1, the chain kept within 1 to 5.
    const int cases[][2] = {{1, -20}, {2, -10}, {3, 0}, {4, 10}, {5, 20}, {6, 20}, {9, 20}, {0, -20}};
    for (const auto& c : cases) {
        recorder_.calls.clear();
        recorder_.positions.clear();
        players_[kOwnPlayer]->chain = c[0];
        PlayerMessage_PickUpTaken taken;
        taken.pickUp = pickUp_;
        Post(taken);
        const std::vector<std::string> expected = {"play at Pickup", "pitch Pickup " + std::to_string(c[1])};
        EXPECT_EQ(recorder_.calls, expected) << "chain " << c[0];
        ASSERT_EQ(recorder_.positions.size(), 1u);
        EXPECT_TRUE(recorder_.positions[0].x == 700.0f && recorder_.positions[0].y == 100.0f);
    }
    players_[kOwnPlayer]->chain = 0;
}

TEST_F(PlayerSoundRig, TrickVoicesByCategoryAndRepeatAndOnlyForItsPlayer)
{
    StartGame();
    manager_->Notify(world_.get(), 2);
    TrickDefinition category2(nullptr, "two", 1, 2, 0, 0);
    TrickDefinition category3(nullptr, "three", 2, 3, 0, 0);
    TrickDefinition category1(nullptr, "one", 3, 1, 0, 0);
    struct Case {
        const TrickDefinition* definition;
        int player;
        int32_t repeat;
        bool voiced;
    };
    const Case cases[] = {
        {&category2, kOwnPlayer, 0, true},  {&category2, kOwnPlayer, 1, true},   {&category3, kOwnPlayer, 0, true},
        {&category3, kOwnPlayer, 1, false}, {&category1, kOwnPlayer, 0, false},  {&category2, kOtherPlayer, 0, false},
    };
    for (const Case& c : cases) {
        recorder_.calls.clear();
        PlayerSoundTrick trick(players_[c.player], c.definition);
        players_[kOwnPlayer]->lastTrickRepeat = c.repeat;
        TrickEventData event;
        event.playerNode = nodes_[c.player];
        event.detector = &trick;
        PostGameEvent("OnPlayerTrick", nullptr, &event);
        EXPECT_EQ(recorder_.calls, c.voiced ? std::vector<std::string>{"play TrickVoc"} : std::vector<std::string>{})
            << "category " << int(c.definition->category) << " player " << c.player << " repeat " << c.repeat;
    }
    players_[kOwnPlayer]->lastTrickRepeat = 0;
}

TEST_F(PlayerSoundRig, KillAndEffectEventsPlayOnlyForItsPlayer)
{
    StartGame();
    manager_->Notify(world_.get(), 2);
    const std::pair<const char*, const char*> cases[] = {{"OnMyBestVictim", "play KillVoc"},
                                                         {"OnKillInARow", "play KillVoc"},
                                                         {"OnRevenge", "play KillVoc"},
                                                         {"OnBeamCollisionFx", "play CollisionBeam"},
                                                         {"OnTrickFx", "play Trick"}};
    for (const auto& c : cases)
        for (int player : {kOwnPlayer, kOtherPlayer}) {
            recorder_.calls.clear();
            PlayerValueBlock block;
            block.node = nodes_[player];
            PostGameEvent(c.first, nullptr, &block);
            EXPECT_EQ(recorder_.calls,
                      player == kOwnPlayer ? std::vector<std::string>{c.second} : std::vector<std::string>{})
                << c.first << " player " << player;
        }
}

} // namespace
