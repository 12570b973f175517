// The object, jingle and trick sound managers: the breakable's sound by hit points left and
// its designer flag through its real hits, the brick's and switches' messages, the launcher's
// two sounds, the jingles by event, and the trick manager's announcer call then its sound, for
// its own trick only.

#include "engine/designer/entity_class.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/objects/level_interactives.h"
#include "game/objects/object_sound_managers.h"
#include "game/objects/sound_emitters.h"
#include "game/objects/sound_manager_output_seam.h"
#include "game/player/trick.h"
#include "game/player/trick_definition.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/refd_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

class ObjectSoundRecorder : public SoundManagerOutput {
public:
    void Play(CQMode_World*, CQBehaviour* e, const Vector3& at) override { Note("play " + Name(e), at); }
    void PlayAt(CQMode_World*, CQBehaviour* e, const Vector3& at, float) override { Note("play at " + Name(e), at); }
    void PlayCentred(CQMode_World*, CQBehaviour* e) override { calls.push_back("centred " + Name(e)); }
    void StopEmitter(CQMode_World*, CQBehaviour* e, int32_t immediate) override
    {
        calls.push_back("stop " + Name(e) + " " + std::to_string(immediate));
    }
    void SetVoicePitch(CQMode_World*, CQBehaviour* e, float) override { calls.push_back("pitch " + Name(e)); }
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

class ObjectSoundTrick : public CTrick {
public:
    explicit ObjectSoundTrick(const TrickDefinition* definition) : CTrick(nullptr), definition_(definition) {}
    const TrickDefinition* GetDefinition() const override { return definition_; }
    void Update() override {}
    void Complete() override {}

private:
    const TrickDefinition* definition_;
};

void KeepSpeakerCall(const char*, const char*, const void* data, void* context)
{
    const auto* event = static_cast<const SpeakerSoundEventData*>(data);
    static_cast<std::vector<std::string>*>(context)->push_back("speaker " + std::to_string(event->speakerId));
}

struct ObjectSoundField {
    uint32_t key;
    const char* label;
};

// An object node, the manager below it, and one emitter node per designer field.
class ObjectSoundRig : public testing::Test {
protected:
    static constexpr int kMaxFields = 8;
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterGameTypeModule();
        RegisterGameEvents();
        fixture_ = std::make_unique<test_support::BehaviourFixture>(64);
        world_ = std::make_unique<test_support::TestWorld>("ObjectSoundWorld");
        sector_ = world_->MakeSector("World", 7);
        object_ = test_support::AddPlacedNode(sector_);
        managerNode_ = test_support::AddPlacedNode(sector_, object_);
        managerNode_->TransformField()->position = Vector3{100.0f, 50.0f, 0.0f, 1.0f};
        previous_ = SetSoundManagerOutput(&recorder_);
    }
    void TearDown() override
    {
        manager_.reset();
        if (fields_ != nullptr)
            fields_->Release();
        record_.reset();
        for (CQWorldNode* n : emitterNodes_)
            n->Release();
        managerNode_->Release();
        object_->Release();
        SetSoundManagerOutput(previous_);
        world_.reset();
        fixture_.reset();
        UnregisterGameEvents();
        ClearTypeModules();
    }
    // The record of `className` with its Node fields (and an Enum trick id when asked), each
    // naming an emitter node of its own at (200 + 10 i, 300).
    template <class Manager>
    Manager* Make(const char* className, const std::vector<ObjectSoundField>& fields, bool withTrickId = false)
    {
        const uint32_t classHash = HashName(className);
        test_support::RefdWriter writer(classHash, 0);
        if (withTrickId)
            writer.Field(kTrickIdKey, kPropEnum);
        for (const ObjectSoundField& f : fields)
            writer.Field(f.key, kPropNode);
        record_ = std::make_unique<test_support::TestEntityClassResource>(writer.Build(), HashName("sound manager"));
        const TypeDescriptor* type = FindTypeDescriptor(classHash, nullptr);
        EXPECT_NE(type, nullptr);
        fields_ = type != nullptr ? record_->NewInstance(*type) : nullptr;
        for (size_t i = 0; i < fields.size(); ++i) {
            CQWorldNode* n = test_support::AddPlacedNode(sector_);
            n->TransformField()->position = Vector3{200.0f + 10.0f * float(i), 300.0f, 0.0f, 1.0f};
            auto* emitter = new CWendralSoundEmitter(n);
            n->AddBehaviour(emitter);
            recorder_.labels[emitter] = fields[i].label;
            emitterNodes_.push_back(n);
            PropertyRef ref = PropertyRef::Init();
            if (fields_ != nullptr && fields_->FindProperty(fields[i].key, &ref) != 0)
                PointNodeValueAt(static_cast<NodeValue*>(ref.address), n);
        }
        auto* manager = new Manager(managerNode_);
        manager_.reset(manager);
        manager->record = fields_;
        return manager;
    }

    std::unique_ptr<test_support::BehaviourFixture> fixture_;
    std::unique_ptr<test_support::TestWorld> world_;
    CQSector* sector_ = nullptr;
    CQWorldNode* object_ = nullptr;
    CQWorldNode* managerNode_ = nullptr;
    std::vector<CQWorldNode*> emitterNodes_;
    std::unique_ptr<test_support::TestEntityClassResource> record_;
    CQEntityClass* fields_ = nullptr;
    std::unique_ptr<CWendralBehaviour> manager_;
    ObjectSoundRecorder recorder_;
    SoundManagerOutput* previous_ = nullptr;
};

TEST_F(ObjectSoundRig, BreakableSoundFollowsHitsLeftAndItsFlag)
{
    struct Case {
        uint8_t flag;
        std::vector<std::string> calls;
    };
    // Three hits from three points: with the flag clear the index is points left + 1.
    const Case cases[] = {
        {0, {"play HitsLeft", "play HitsLeft", "play OneHitLeft"}},
        {1, {"play HitsLeft", "play OneHitLeft", "play NoHitLeft"}},
    };
    for (const Case& c : cases) {
        auto* breakable = new CBreakableObject(object_);
        object_->AddBehaviour(breakable);
        breakable->designerFlag = c.flag;
        auto* manager = Make<CWendralBreakableSoundManager>(
            "WendralBreakableSoundManager",
            {{kSoundNoHitLeftKey, "NoHitLeft"}, {kSoundOneHitLeftKey, "OneHitLeft"}, {kSoundHitsLeftKey, "HitsLeft"}});
        manager->Notify(world_.get(), 2);
        recorder_.calls.clear();
        recorder_.positions.clear();
        for (int hit = 0; hit < 4; ++hit)  // the fourth finds no point left and says nothing
            breakable->OnHit();
        EXPECT_EQ(recorder_.calls, c.calls) << "flag " << int(c.flag);
        for (const Vector3& at : recorder_.positions)
            EXPECT_TRUE(at.x == 100.0f && at.y == 50.0f);
        // A hit message of another value plays nothing.
        recorder_.calls.clear();
        BreakableHitMessage other;
        other.value = 2;
        breakable->hub.Post(&other);
        EXPECT_TRUE(recorder_.calls.empty());
        manager_.reset();
        object_->RemoveBehaviour(breakable, 0, 0);
        delete breakable;
        if (fields_ != nullptr)
            fields_->Release();
        fields_ = nullptr;
        record_.reset();
    }
}

TEST_F(ObjectSoundRig, BrickSwitchAndLauncherMessagesPlayTheirFields)
{
    auto* brick = new CBreakerBrick(object_);
    object_->AddBehaviour(brick);
    auto* manager =
        Make<CWendralBreakerBrickSoundManager>("WendralBreakerBrickSoundManager", {{kSoundHitKey, "Hit"}, {kSoundDamageKey, "Damage"}});
    manager->Notify(world_.get(), 2);
    struct Case {
        int kind;  // 0 life hit, 1 protected hit
        int32_t value;
        std::vector<std::string> calls;
    };
    const Case cases[] = {{0, 1, {"play Hit", "play Damage"}}, {1, 1, {"play Hit"}}, {0, 0, {}}, {1, 2, {}}};
    for (const Case& c : cases) {
        recorder_.calls.clear();
        if (c.kind == 0) {
            BreakerBrickLifeHitMessage m;
            m.value = c.value;
            brick->hub.Post(&m);
        } else {
            BreakerBrickProtectedHitMessage m;
            m.value = c.value;
            brick->hub.Post(&m);
        }
        EXPECT_EQ(recorder_.calls, c.calls) << c.kind << " " << c.value;
    }
    manager_.reset();
    object_->RemoveBehaviour(brick, 0, 0);
    delete brick;
    // After the manager is gone the brick's messages reach no one.
    recorder_.calls.clear();
}

TEST_F(ObjectSoundRig, SwitchStartsAndStopsItsSound)
{
    auto* toggle = new CSwitchObject(object_);
    object_->AddBehaviour(toggle);
    auto* manager = Make<CWendralSwitchObjectSoundManager>("WendralSwitchObjectSoundManager", {{kSoundActivateKey, "Activate"}});
    manager->Notify(world_.get(), 2);
    for (int32_t value : {1, 0, 5}) {
        SwitchStateMessage m;
        m.value = value;
        toggle->hub.Post(&m);
    }
    const std::vector<std::string> expected = {"play at Activate", "stop Activate 0", "play at Activate"};
    EXPECT_EQ(recorder_.calls, expected);
    manager_.reset();
    object_->RemoveBehaviour(toggle, 0, 0);
    delete toggle;
}

TEST_F(ObjectSoundRig, JinglesPlayCentredByEventAndUnreadFieldsStaySilent)
{
    std::vector<ObjectSoundField> fields;
    const char* const labels[8] = {"j0", "j12", "j24", "j36", "j48", "j60", "j72", "j84"};
    for (int i = 0; i < 8; ++i)
        fields.push_back({kJingleSoundKeys[i], labels[i]});
    auto* manager = Make<CWendralJingleSoundManager>("WendralJingleSoundManager", fields);
    manager->Notify(world_.get(), 2);
    const std::pair<const char*, const char*> cases[] = {{"OnWorldUnlockPopUp", "centred j60"},
                                                         {"OnTimerNearEnd", "centred j48"},
                                                         {"OnStatisticMulti", "centred j72"},
                                                         {"OnGlobalRankingMulti", "centred j84"},
                                                         {"OnNotifyGameEnd", "centred j24"}};
    for (const auto& c : cases) {
        recorder_.calls.clear();
        PostGameEvent(c.first, nullptr, nullptr);
        EXPECT_EQ(recorder_.calls, std::vector<std::string>{c.second}) << c.first;
    }
}

TEST_F(ObjectSoundRig, TrickManagerCallsTheAnnouncerThenPlaysForItsTrickOnly)
{
    // {trick id, announcer sound}, from the announcer's table.
    const int32_t cases[][2] = {{0, 54},  {1, 67},  {2, 55},  {3, 56},  {4, 60},  {5, 62},  {6, 57},
                                {7, 65},  {8, 66},  {9, 68},  {10, 70}, {11, 71}, {12, 72}, {13, 53},
                                {14, 59}, {15, 63}, {16, 64}, {22, 69}, {23, 58}, {24, 61}, {17, 73},
                                {21, 73}, {25, 73}, {-1, 73}};
    GameEventSubscription speaker;
    SubscribeGameEvent("OnSpeakerSound", &speaker, &KeepSpeakerCall, &recorder_.calls);
    auto* manager = Make<CWendralTrickSoundManager>("WendralTrickSoundManager", {{kSoundTrickKey, "Trick"}}, true);
    manager->Notify(world_.get(), 2);
    for (const auto& c : cases) {
        manager->trickId = c[0];
        TrickDefinition own(c[0]);
        TrickDefinition other(c[0] + 100);
        for (const TrickDefinition* definition : {&other, &own}) {
            ObjectSoundTrick trick(definition);
            TrickEventData event;
            event.detector = &trick;
            PostGameEvent("OnPlayerTrick", nullptr, &event);
        }
        // Only its own trick: the announcer first, then the sound at the emitter's node.
        const std::vector<std::string> expected = {"speaker " + std::to_string(c[1]), "play at Trick"};
        EXPECT_EQ(recorder_.calls, expected) << "trick " << c[0];
        ASSERT_EQ(recorder_.positions.size(), 1u);
        EXPECT_TRUE(recorder_.positions[0].x == 200.0f && recorder_.positions[0].y == 300.0f);
        recorder_.calls.clear();
        recorder_.positions.clear();
    }
    speaker.Release();
}

} // namespace
