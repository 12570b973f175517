// The menu sound manager: page cues by the sound pages, the highlight rule (a page change is
// silent, moves closer than 50 ms play once, page 44 never plays), the state toggle, and the
// score screen's, helmets' and character select's events.

#include "engine/designer/entity_class.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system_messages.h"
#include "game/objects/menu_sound_manager.h"
#include "game/objects/sound_emitters.h"
#include "game/objects/sound_manager_output_seam.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/entity_class_support.h"
#include "support/fake_input.h"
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

using korvex::framework::menu::MenuCueMessage;
using korvex::framework::menu::MenuPage;

class MenuSoundRecorder : public SoundManagerOutput {
public:
    void Play(CQMode_World*, CQBehaviour* e, const Vector3&) override { calls.push_back("play " + Name(e)); }
    void PlayAt(CQMode_World*, CQBehaviour* e, const Vector3& at, float) override
    {
        calls.push_back("play at " + Name(e) + " " + std::to_string(int(at.x)));
    }
    void PlayCentred(CQMode_World*, CQBehaviour* e) override { calls.push_back("centred " + Name(e)); }
    void StopEmitter(CQMode_World*, CQBehaviour* e, int32_t) override { calls.push_back("stop " + Name(e)); }
    void SetVoicePitch(CQMode_World*, CQBehaviour* e, float) override { calls.push_back("pitch " + Name(e)); }
    std::string Name(CQBehaviour* e) const
    {
        auto found = labels.find(e);
        return found != labels.end() ? found->second : "?";
    }
    std::map<CQBehaviour*, std::string> labels;
    std::vector<std::string> calls;
};

// Three pages (ids 3, 44 and 5, the last a sound page) with an item each, and a manager whose
// seventeen fields name emitters labelled by their offsets, each at x = 1000 + offset.
class MenuSoundRig : public testing::Test {
protected:
    enum : int { kPageA, kPage44, kSoundPage, kPageCount };
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterGameTypeModule();
        RegisterGameEvents();
        ForgetMenuHighlightRule();
        ownsSource_ = GetFrameworkEventSource(EventSourceColours) == nullptr;
        if (ownsSource_)
            CreateFrameworkEventSource(EventSourceColours);
        fixture_ = std::make_unique<test_support::BehaviourFixture>(64);
        world_ = std::make_unique<test_support::TestWorld>("MenuSoundWorld");
        sector_ = world_->MakeSector("World", 7);
        const uint32_t ids[kPageCount] = {3, 44, 5};
        for (int i = 0; i < kPageCount; ++i) {
            pageNodes_[i] = test_support::AddPlacedNode(sector_);
            itemNodes_[i] = test_support::AddPlacedNode(sector_, pageNodes_[i]);
            pages_[i] = new MenuPage(pageNodes_[i]);
            pages_[i]->pageId = ids[i];
            pageNodes_[i]->AddBehaviour(pages_[i]);
        }
        bare_ = test_support::AddPlacedNode(sector_);
        previous_ = SetSoundManagerOutput(&recorder_);

        const uint32_t classHash = HashName("WendralGuiSoundManager");
        test_support::RefdWriter writer(classHash, 0);
        for (uint32_t key : kGuiSoundKeys)
            writer.Field(key, kPropNode);
        record_ = std::make_unique<test_support::TestEntityClassResource>(writer.Build(), HashName("gui sounds"));
        const TypeDescriptor* type = FindTypeDescriptor(classHash, nullptr);
        ASSERT_NE(type, nullptr);
        fields_ = record_->NewInstance(*type);
        ASSERT_NE(fields_, nullptr);
        for (int i = 0; i < 17; ++i) {
            CQWorldNode* n = test_support::AddPlacedNode(sector_);
            n->TransformField()->position = Vector3{1000.0f + 12.0f * float(i), 0.0f, 0.0f, 1.0f};
            auto* emitter = new CWendralSoundEmitter(n);
            n->AddBehaviour(emitter);
            recorder_.labels[emitter] = "f" + std::to_string(12 * i);
            emitterNodes_.push_back(n);
            PropertyRef ref = PropertyRef::Init();
            ASSERT_NE(fields_->FindProperty(kGuiSoundKeys[i], &ref), 0);
            PointNodeValueAt(static_cast<NodeValue*>(ref.address), n);
        }
        manager_ = std::make_unique<CWendralGuiSoundManager>(pageNodes_[kPageA]);
        manager_->record = fields_;
        manager_->soundPages[0] = 1u << 5;
        manager_->Notify(world_.get(), 2);
    }
    void TearDown() override
    {
        manager_.reset();
        if (fields_ != nullptr)
            fields_->Release();
        record_.reset();
        for (CQWorldNode* n : emitterNodes_)
            n->Release();
        for (int i = 0; i < kPageCount; ++i) {
            itemNodes_[i]->Release();
            pageNodes_[i]->Release();
        }
        bare_->Release();
        SetSoundManagerOutput(previous_);
        world_.reset();
        fixture_.reset();
        if (ownsSource_)
            DestroyFrameworkEventSource(EventSourceColours);
        ForgetMenuHighlightRule();
        UnregisterGameEvents();
        ClearTypeModules();
    }
    void Cue(int32_t cue, CQWorldNode* subject) { SendFrameworkEvent(EventSourceColours, MenuCueMessage(cue, 0, subject)); }

    bool ownsSource_ = false;
    std::unique_ptr<test_support::BehaviourFixture> fixture_;
    std::unique_ptr<test_support::TestWorld> world_;
    CQSector* sector_ = nullptr;
    CQWorldNode* pageNodes_[kPageCount] = {};
    CQWorldNode* itemNodes_[kPageCount] = {};
    MenuPage* pages_[kPageCount] = {};
    CQWorldNode* bare_ = nullptr;
    std::vector<CQWorldNode*> emitterNodes_;
    std::unique_ptr<test_support::TestEntityClassResource> record_;
    CQEntityClass* fields_ = nullptr;
    std::unique_ptr<CWendralGuiSoundManager> manager_;
    MenuSoundRecorder recorder_;
    SoundManagerOutput* previous_ = nullptr;
};

TEST_F(MenuSoundRig, HighlightRuleAcrossMovesPagesAndPage44)
{
    test_support::FakeClock clock;
    struct Step {
        uint32_t afterMs;
        int32_t cue;
        int page;
        bool plays;
    };
    // The rule's first sight of a page is silent; then one sound per 50 ms at most.
    const Step steps[] = {
        {0, kMenuCueHighlightMoved, kPageA, false},   {60, kMenuCueHighlightMoved, kPageA, true},
        {30, kMenuCueHighlightMoved, kPageA, false},  {30, kMenuCueIndexChanged, kPageA, true},
        {49, kMenuCueIndexChanged, kPageA, false},    {200, kMenuCueHighlightMoved, kPage44, false},
        {200, kMenuCueHighlightMoved, kPage44, false}, {200, kMenuCueHighlightMoved, kPageA, false},
        {1, kMenuCueStateToggled, kPageA, true},      {1, kMenuCueStateToggled, kPageA, true},
        {100, 3, kPageA, false},                      {100, 5, kPageA, false},
    };
    int index = 0;
    for (const Step& s : steps) {
        clock.AdvanceMs(s.afterMs);
        recorder_.calls.clear();
        Cue(s.cue, itemNodes_[s.page]);
        EXPECT_EQ(recorder_.calls, s.plays ? std::vector<std::string>{"centred f0"} : std::vector<std::string>{})
            << "step " << index << " cue " << s.cue << " page " << s.page;
        ++index;
    }
}

TEST_F(MenuSoundRig, PageCuesPlayOnlyOnSoundPages)
{
    struct Case {
        int32_t cue;
        CQWorldNode* subject;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {kMenuCuePageEntered, pageNodes_[kSoundPage], {"centred f12"}},
        {kMenuCuePageLeft, pageNodes_[kSoundPage], {"centred f24"}},
        {kMenuCuePageEntered, pageNodes_[kPageA], {}},
        {kMenuCuePageLeft, pageNodes_[kPage44], {}},
        {kMenuCuePageEntered, bare_, {}},
    };
    for (const Case& c : cases) {
        recorder_.calls.clear();
        Cue(c.cue, c.subject);
        EXPECT_EQ(recorder_.calls, c.calls) << "cue " << c.cue;
    }
    for (uint32_t id : {0u, 5u, 31u, 32u, 255u, 256u, 100000u})
        EXPECT_EQ(manager_->IsSoundPage(id), id == 5u) << id;
}

TEST_F(MenuSoundRig, ScoreHelmetAndCharacterEvents)
{
    const std::pair<const char*, const char*> plain[] = {
        {"OnPlayPartialScoreAnimation", "centred f144"}, {"OnPlayFinalScoreAnimation", "centred f156"},
        {"OnPlayBronzeHelmetAnimation", "play at f96 1096"}, {"OnPlaySilverHelmetAnimation", "play at f108 1108"},
        {"OnPlayGoldHelmetAnimation", "play at f120 1120"}, {"OnPlayDiamondHelmetAnimation", "play at f132 1132"},
        {"OnPlayWorldUnlockAnimation", "centred f192"},
    };
    for (const auto& c : plain) {
        recorder_.calls.clear();
        PostGameEvent(c.first, nullptr, nullptr);
        EXPECT_EQ(recorder_.calls, std::vector<std::string>{c.second}) << c.first;
    }
    const std::pair<int32_t, const char*> characters[] = {
        {0, "play at f60 1060"}, {1, "play at f36 1036"}, {2, "play at f48 1048"}, {3, "play at f72 1072"},
        {4, nullptr}, {-1, nullptr}};
    for (const auto& c : characters) {
        recorder_.calls.clear();
        CharacterSelectEventData event;
        event.characterCode = c.first;
        PostGameEvent("OnCharacterSelect", nullptr, &event);
        EXPECT_EQ(recorder_.calls, c.second != nullptr ? std::vector<std::string>{c.second} : std::vector<std::string>{})
            << "character " << c.first;
    }
}

} // namespace
