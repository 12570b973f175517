// Designer records from the world writer's text form, loaded by the real world loader with the
// engine's, the framework's and the game's type modules registered: each field given by name
// (or by key) is found in the node's record where its class puts it, with the value the text
// gave, in either encoding; a solo mode made from the text reads its target and pages from the
// file; the world selection page's data holds the level and world rows the text gave, read
// through the page's own parts and the game's level list and world table; the world chooser
// and the triggered marker read their Strings from the file; a controller node's channels and
// bindings, a datatable node's rows and a record's action-list steps reach the loaded world,
// and two texts' records are named apart; and a broken statement is
// refused with its line and reason, nothing written (a String longer than its field among
// them).

#include "../player/player_arena.h"
#include "engine/animation/actor_instance.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/behaviours/trigger.h"
#include "engine/designer/feature_base.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/engine_features.h"
#include "engine/features/feature_nodes.h"
#include "engine/features/placement/placement_features.h"
#include "engine/registry/resource_creator.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/asset_creators.h"
#include "engine/resources/resource.h"
#include "engine/behaviours/control_behaviours.h"
#include "engine/behaviours/data_table_behaviour.h"
#include "engine/world/action_list_behaviour.h"
#include "engine/world/sector.h"
#include "engine/overlays/string_overlay.h"
#include "engine/registry/property_types.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_features.h"
#include "framework/base/framework_schema.h"
#include "game/hud/player_markers.h"
#include "game/menu/debug_menus.h"
#include "game/menu/world_selection_page.h"
#include "game/modes/solo_modes.h"
#include "game/startup/game_features.h"
#include "game/startup/game_type_module.h"
#include "game/world/level_list.h"
#include "game/world/world_table.h"
#include "platform/input/input_map.h"
#include "support/case_names.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_arena;

std::vector<uint8_t> TextWorldWord(uint32_t value)
{
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

std::vector<uint8_t> TextWorldFloats(std::vector<float> values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

class TextWorldRecords : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        RegisterFrameworkTypeModule();
        RegisterGameTypeModule();
        // The modes registered as the game registers them: their nodes carry render information.
        RegisterBehaviourClass<CWendralGameModeSoloMakeFrag>(CWendralGameModeSoloMakeFrag::kClassName, 1);
        RegisterBehaviourClass<CWendralGameModeSoloSurvival>(CWendralGameModeSoloSurvival::kClassName, 1);
        RegisterBehaviourClass<korvex::engine::BehaviourActionList>(korvex::engine::BehaviourActionList::kClassName, 0);
        RegisterBehaviourClass<CDebugWorldSelectionMenu>(CDebugWorldSelectionMenu::kClassName, 1);
        RegisterBehaviourClass<CPlayerInGameGuiTriggered>(CPlayerInGameGuiTriggered::kClassName, 1);
        RegisterBehaviourClass<korvex::overlay::BehaviourStringOverlay>(
            korvex::overlay::BehaviourStringOverlay::kClassName, 0);
        HashBehaviourKindTable();
        // Strings bounded by the game's counts, as the world writer tool bounds them.
        savedCounts_ = test_support::CurrentStringCountLookup();
        test_support::SetStringCountLookup(&GameDesignerFieldCount);
        // The game's feature tables, in registries of the test's own.
        ownsFeatures_ = FeatureActionRegistry() == nullptr;
        if (ownsFeatures_) {
            CreateFeatureRegistries();
            RegisterEngineFeatureTables();
            RegisterFrameworkFeatureActions();
            RegisterGameFeatureTables();
        }
        // The texture creator an Asset of that kind names, in a registry of the test's own.
        ownsCreators_ = !AssetCreatorRegistryExists();
        if (ownsCreators_) {
            CreateAssetCreatorRegistry();
            RegisterResourceType(kAssetTypeTexture, CreateTextureAsset);
        }
    }
    void TearDown() override
    {
        test_support::SetStringCountLookup(savedCounts_);
        PlayerArenaTest::TearDown();
        if (ownsCreators_)
            DeleteAssetCreatorRegistry();
        if (ownsFeatures_)
            DeleteFeatureRegistries();
    }
    // Writes the text's world and its reference package and opens it until it runs.
    void OpenText(const std::string& text, bool binary)
    {
        test_support::TextWorld written;
        std::string error;
        ASSERT_TRUE(test_support::WriteWorldFromText(text, binary, &written, &error)) << error;
        AddWorldFile("textworld", written.world);
        loader_->files[test_support::WorldReferencePackageName("", "textworld")] =
            test_support::TextWorldReferencePackage(written);
        test_support::MessageCapture messages;
        world_ = OpenWorld(nullptr, 0, "textworld", nullptr, kWorldOpenBootSetting);
        ASSERT_NE(world_, nullptr);
        const bool running = RunUntil([&] { return world_->LoadState() == kWorldLoadRunning; });
        if (!running)
            for (const std::string& message : messages.Messages())
                ADD_FAILURE() << message;
        ASSERT_TRUE(running);
    }
    CQEntityClass* RecordOf(const char* name) const
    {
        CQWorldNode* node = Named(name);
        return node != nullptr ? node->EntityInstance() : nullptr;
    }
    bool ownsFeatures_ = false;
    bool ownsCreators_ = false;
    test_support::StringCountLookup savedCounts_ = nullptr;
};

// One field of one class, as the text gives it and as its value's first bytes must hold it.
struct TextFieldCase {
    const char* name;
    const char* className;
    const char* fields;  // what follows the class on the record statement
    uint32_t key;
    std::vector<uint8_t> expected;
    uint32_t creatorHash = 0;  // an Asset's: the creator its record names
};

class TextWorldFieldValues : public TextWorldRecords,
                             public ::testing::WithParamInterface<std::tuple<TextFieldCase, bool>> {};

TEST_P(TextWorldFieldValues, TheNodesRecordHoldsTheValueWhereItsClassReadsIt)
{
    const auto& [c, binary] = GetParam();
    OpenText(std::string("sector World\nactive\nnode - refpoint Subject 1 2 3\nnode - refpoint Timer\n") +
                 "record Subject " + c.className + " " + c.fields + "\n",
             binary);
    if (HasFatalFailure())
        return;
    CQEntityClass* record = RecordOf("Subject");
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->IsKindOf(HashName(c.className)));
    PropertyRef ref = PropertyRef::Init();
    ASSERT_NE(record->FindProperty(c.key, &ref), 0) << "the field is in the record's table";
    ASSERT_EQ(ref.indirect, 0);
    const auto* value = static_cast<const uint8_t*>(ref.address);
    EXPECT_EQ(std::vector<uint8_t>(value, value + c.expected.size()), c.expected);
    if (c.creatorHash != 0) {
        const auto* creator = static_cast<const ResourceCreatorRecord*>(ref.range);
        ASSERT_NE(creator, nullptr) << "the Asset's record names how its handle is made";
        if (ownsCreators_) {
            EXPECT_EQ(creator->creator, &CreateTextureAsset);
        }
        EXPECT_EQ(creator->type, uint32_t(kResourceTypeTexture));
        // Acquired (its handle made) when the record activates, sharing one made before.
        EXPECT_EQ(ref.flags & (kAttrAcquire | kAttrLookupFirst), kAttrAcquire | kAttrLookupFirst);
    }
    // The class's own descriptors put it there: the block's offset is the one they give.
    FieldDescriptor* fields = nullptr;
    const TypeDescriptor* descriptor = FindTypeDescriptor(HashName(c.className), &fields);
    ASSERT_NE(descriptor, nullptr);
    bool placed = false;
    for (uint32_t hash = HashName(c.className); descriptor != nullptr && !placed;) {
        for (uint32_t i = 0; i < descriptor->fieldCount; ++i)
            if (fields[descriptor->firstField + i].nameHash == c.key)
                placed = value - record->Attributes() == fields[descriptor->firstField + i].offset;
        hash = descriptor->parentHash;
        descriptor = hash != 0 ? FindTypeDescriptor(hash, &fields) : nullptr;
    }
    EXPECT_TRUE(placed) << "at the offset of the class's field descriptor";
}

const TextFieldCase kTextFieldCases[] = {
    {"inherited Int32 of the solo base", "WendralGameModeSoloMakeFrag", "m_Target 3", HashName("m_Target"),
     TextWorldWord(3)},
    {"a field given twice keeps the last", "WendralGameModeSoloMakeFrag", "m_Target 3 m_Target 9",
     HashName("m_Target"), TextWorldWord(9)},
    {"Float", "WendralGameModeSoloSurvival", "m_Duration 42.5", HashName("m_Duration"), TextWorldFloats({42.5f})},
    {"Node by name", "WendralGameModeSoloSurvival", "m_TimerText Timer", HashName("m_TimerText"),
     TextWorldWord(HashName("Timer"))},
    {"Enum", "WendralGameModeSoloCollectPickup", "m_Criterion 2", HashName("m_Criterion"), TextWorldWord(2)},
    {"Int32 of the tricks list", "WendralGameModeSoloTricks", "m_TrickCount 2 m_Trick1 17", HashName("m_Trick1"),
     TextWorldWord(17)},
    {"Vector3", "WendralSimulation", "m_WorldGravity 0 -9.5 0.25", HashName("m_WorldGravity"),
     TextWorldFloats({0.0f, -9.5f, 0.25f})},
    {"Colour", "PlayerHudResource", "m_HudColour 10 20 30 40", HashName("m_HudColour"), {10, 20, 30, 40}},
    {"negative Int8", "WendralPlayer", "m_PlayerIndex -2", HashName("m_PlayerIndex"), {0xfe}},
    {"AssetAttribute", "WendralSpeakerSoundManager", "m_Delay 0.5 m_Sound3 Announcer lost_lead",
     HashName("m_Sound3"), [] {
         std::vector<uint8_t> bytes = TextWorldWord(HashName("Announcer"));
         const std::vector<uint8_t> id = TextWorldWord(HashName("lost_lead"));
         bytes.insert(bytes.end(), id.begin(), id.end());
         return bytes;
     }()},
    {"quoted String", "LevelDescription", "m_WorldName \"w Arena\"", HashName("m_WorldName"),
     {'w', ' ', 'A', 'r', 'e', 'n', 'a', 0}},
    {"UInt32 by name", "LevelDescription", "m_Picture arena_picture", HashName("m_Picture"),
     TextWorldWord(HashName("arena_picture"))},
    {"Asset with its kind", "PlayerHudResource", "0x831d95d8 texture:portrait", 0x831d95d8,
     TextWorldWord(HashName("portrait")), kAssetTypeTexture},
    {"Asset by name alone", "PlayerHudResource", "0xcd1a639b portrait_dead", 0xcd1a639b,
     TextWorldWord(HashName("portrait_dead"))},
    {"framework base field by key", "Wendral_MenuPage_SoloScore", "0x3063374e 61", 0x3063374e, TextWorldWord(61)},
    {"level selection page Float", "Wendral_MenuPage_LevelSelection", "m_FriendsStep 24",
     HashName("m_FriendsStep"), TextWorldFloats({24.0f})},
    {"engine catalogue class Float", "DefaultAreaParticleSystem", "m_length 12", HashName("m_length"),
     TextWorldFloats({12.0f})},
    {"multiplayer base Int32", "ModeMultiDeathMatch", "m_RankingPageId 70", HashName("m_RankingPageId"),
     TextWorldWord(70)},
    {"world chooser String", "DebugWorldSelectionMenu", "m_Worlds \"w_one w_two\"", HashName("m_Worlds"),
     {'w', '_', 'o', 'n', 'e', ' ', 'w', '_', 't', 'w', 'o', 0}},
    {"triggered marker String by key", "PlayerInGameGuiTriggered", "0x98468a03 OnLeadLost", kMarkerHideEventKey,
     {'O', 'n', 'L', 'e', 'a', 'd', 'L', 'o', 's', 't', 0}},
    {"triggered marker Float between its Strings", "PlayerInGameGuiTriggered", "0x1cd5725f 2.5",
     kMarkerShowTimeKey, TextWorldFloats({2.5f})},
};

INSTANTIATE_TEST_SUITE_P(
    Fields, TextWorldFieldValues, ::testing::Combine(::testing::ValuesIn(kTextFieldCases), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<TextFieldCase, bool>>& info) {
        return test_support::CaseName(std::string(std::get<0>(info.param).name) +
                                      (std::get<1>(info.param) ? " binary" : " text"));
    });

// A solo mode made from the text reads its goal and pages from the file.
struct TextModeCase {
    const char* name;
    int32_t target;
    int32_t scorePage;
    int32_t retryPage;
    int32_t information;
};

class TextWorldSoloMode : public TextWorldRecords, public ::testing::WithParamInterface<TextModeCase> {};

TEST_P(TextWorldSoloMode, TheFragModeReadsItsTargetAndPagesFromTheFile)
{
    const TextModeCase& c = GetParam();
    OpenText("sector World\nactive\nnode - refpoint Mode\nbehaviour Mode CWendralGameModeSoloMakeFrag\n"
             "record Mode WendralGameModeSoloMakeFrag m_Target " +
                 std::to_string(c.target) + " m_ScorePageId " + std::to_string(c.scorePage) +
                 "\nfield Mode m_RetryPageId " + std::to_string(c.retryPage) + " m_ModeInformation " +
                 std::to_string(c.information) + "\n",
             true);
    if (HasFatalFailure())
        return;
    CQWorldNode* node = Named("Mode");
    ASSERT_NE(node, nullptr);
    CQBehaviour* behaviour = node->GetBehaviourAt(0);
    ASSERT_TRUE(behaviour != nullptr && behaviour->IsA(CWendralGameModeSoloMakeFrag::GetTypeId()));
    const auto* mode = static_cast<const CWendralGameModeSoloGeneric*>(behaviour);
    EXPECT_EQ(mode->Target(), c.target);
    EXPECT_EQ(mode->Progress(), 0);
    EXPECT_EQ(mode->ScorePageId(), c.scorePage);
    EXPECT_EQ(mode->RetryPageId(), c.retryPage);
    EXPECT_EQ(mode->ModeInformation(), c.information);
    EXPECT_EQ(mode->Outcome(), SoloOutcome::kWaiting);
}

INSTANTIATE_TEST_SUITE_P(Targets, TextWorldSoloMode,
                         ::testing::Values(TextModeCase{"small target", 3, 60, 61, 2},
                                           TextModeCase{"large target", 250, 72, 73, 0}),
                         test_support::CaseNameFrom(&TextModeCase::name));

// A second behaviour on a node, from an extra statement: made of its own class, it reads its
// own designer record, and the node's first behaviour keeps the node's.
TEST_F(TextWorldRecords, AnExtraBehaviourReadsItsOwnRecord)
{
    OpenText("sector World\nactive\nnode - refpoint Mode\nbehaviour Mode CWendralGameModeSoloMakeFrag\n"
             "record Mode WendralGameModeSoloMakeFrag m_Target 3\n"
             "extra Mode CWendralGameModeSoloSurvival WendralGameModeSoloSurvival m_Target 5 m_RetryPageId 44\n"
             "node - refpoint After\n",
             false);
    if (HasFatalFailure())
        return;
    EXPECT_NE(Named("After"), nullptr) << "the nodes after it load";
    CQWorldNode* node = Named("Mode");
    ASSERT_NE(node, nullptr);
    const CWendralGameModeSoloGeneric* frag = nullptr;
    const CWendralGameModeSoloGeneric* survival = nullptr;
    int modes = 0;
    for (int i = 0; CQBehaviour* behaviour = node->GetBehaviourAt(i); ++i) {
        modes += behaviour->IsA(CWendralGameModeSoloGeneric::GetTypeId()) ? 1 : 0;
        if (behaviour->IsA(CWendralGameModeSoloSurvival::GetTypeId()))
            survival = static_cast<const CWendralGameModeSoloGeneric*>(behaviour);
        else if (behaviour->IsA(CWendralGameModeSoloMakeFrag::GetTypeId()))
            frag = static_cast<const CWendralGameModeSoloGeneric*>(behaviour);
    }
    EXPECT_EQ(modes, 2) << "one mode of each class";
    ASSERT_NE(frag, nullptr);
    ASSERT_NE(survival, nullptr);
    EXPECT_EQ(frag->Target(), 3);
    EXPECT_EQ(frag->RetryPageId(), kNoPageId);
    EXPECT_EQ(survival->Target(), 5);
    EXPECT_EQ(survival->RetryPageId(), 44);
}

// The world chooser and the triggered marker, from a text world: each behaviour reads its
// Strings (and the marker its show time) from the file, in either encoding.
class TextWorldStringBehaviours : public TextWorldRecords, public ::testing::WithParamInterface<bool> {};

TEST_P(TextWorldStringBehaviours, ReadTheirStringsFromTheFile)
{
    const std::vector<std::string> worlds = {"w_arena", "w_canyon", "w_docks"};
    const std::string showEvent(kMarkerEventNameSize - 1, 's');  // the longest name the field holds
    const std::string hideEvent = "OnLeadLost";
    OpenText("sector Menus\nactive\nnode - refpoint Debug 0 0 0\nnode Debug refpoint Holder 0 0 0\n"
             "overlay Holder stringoverlay Template 100 20 300 400 0\n"
             "overlay Debug stringoverlay Title 100 20 100 700 0\n"
             "behaviour Debug CDebugWorldSelectionMenu\n"
             "record Debug DebugWorldSelectionMenu m_Worlds \"" +
                 worlds[0] + " " + worlds[1] + " " + worlds[2] +
                 "\"\n"
                 "prop - Lead LeadMesh 0 0 0\nbehaviour Lead CPlayerInGameGuiTriggered\n"
                 "record Lead PlayerInGameGuiTriggered 0xbc088b1c " +
                 showEvent + " 0x1cd5725f 2.5 0x98468a03 " + hideEvent + "\n",
             GetParam());
    if (HasFatalFailure())
        return;
    CQWorldNode* debugNode = Named("Debug");
    ASSERT_NE(debugNode, nullptr);
    CQBehaviour* debugBehaviour = debugNode->GetBehaviourAt(0);
    ASSERT_TRUE(debugBehaviour != nullptr && debugBehaviour->IsA(CDebugWorldSelectionMenu::GetTypeId()));
    const auto* menu = static_cast<const CDebugWorldSelectionMenu*>(debugBehaviour);
    // The entry made last heads the list.
    ASSERT_EQ(menu->Entries().size(), worlds.size());
    for (size_t i = 0; i < worlds.size(); ++i) {
        const std::string& world = worlds[worlds.size() - 1 - i];
        EXPECT_EQ(menu->Entries()[i].name, std::u16string(world.begin(), world.end())) << i;
    }

    CQWorldNode* leadNode = Named("Lead");
    ASSERT_NE(leadNode, nullptr);
    CQBehaviour* leadBehaviour = leadNode->GetBehaviourAt(0);
    ASSERT_TRUE(leadBehaviour != nullptr && leadBehaviour->IsA(CPlayerInGameGuiTriggered::GetTypeId()));
    const auto* lead = static_cast<const CPlayerInGameGuiTriggered*>(leadBehaviour);
    EXPECT_EQ(std::string(lead->showEvent), showEvent);
    EXPECT_EQ(std::string(lead->hideEvent), hideEvent);
    EXPECT_EQ(lead->showTime, 2.5f);
}

INSTANTIATE_TEST_SUITE_P(Encodings, TextWorldStringBehaviours, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Binary" : "Text");
                         });

// Nodes of a kind without a class of their own are made as the kind's class; where that class is
// registered for nodes with render information (as the program registers props and triggers),
// the file carries the render values, else the reader takes the next values for them and stops.
class TextWorldKindRenderInfo : public TextWorldRecords, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        TextWorldRecords::SetUp();
        for (Kept& kept : kept_)
            kept.registered = LookUpBehaviourClass(HashName(kept.name), &kept.flags);
        RegisterBehaviourClass<CQBehaviourProp>(CQBehaviourProp::kClassName, 1);
        RegisterBehaviourClass<CQBehaviourTriggerPlane>(CQBehaviourTriggerPlane::kClassName, 1);
    }
    void TearDown() override
    {
        if (kept_[0].registered)
            RegisterBehaviourClass<CQBehaviourProp>(CQBehaviourProp::kClassName, kept_[0].flags);
        if (kept_[1].registered)
            RegisterBehaviourClass<CQBehaviourTriggerPlane>(CQBehaviourTriggerPlane::kClassName, kept_[1].flags);
        TextWorldRecords::TearDown();
    }

private:
    struct Kept {
        const char* name;
        bool registered = false;
        uint32_t flags = 0;
    };
    Kept kept_[2] = {{CQBehaviourProp::kClassName}, {CQBehaviourTriggerPlane::kClassName}};
};

TEST_P(TextWorldKindRenderInfo, PropsAndTriggersWithoutAClassLoadWithTheirRenderInformation)
{
    OpenText("sector World\nactive\nprop - Still still_mesh 0 0 0\nprop Still StillLook look_mesh\n"
             "trigger - Floor plane 600 600 0 0 -50 0\nnode - dummy After\n"
             "record After Framework_MenuItem 0x7424930d 7\n",
             GetParam());
    if (HasFatalFailure())
        return;
    for (const char* name : {"Still", "StillLook", "Floor"}) {
        SCOPED_TRACE(name);
        CQWorldNode* node = Named(name);
        ASSERT_NE(node, nullptr);
        EXPECT_NE(node->RenderItem(), nullptr);
    }
    ASSERT_NE(Named("Floor")->GetBehaviour(kBehaviourKindTrigger), nullptr);
    CQEntityClass* after = RecordOf("After");
    ASSERT_NE(after, nullptr) << "the node after them is read from its own values";
    EXPECT_EQ(FrameworkFieldOr<uint32_t>(after, 0x7424930d, 0), 7u);
}

INSTANTIATE_TEST_SUITE_P(Encodings, TextWorldKindRenderInfo, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Binary" : "Text");
                         });

// A prop's model from a text world: a static model unless "animated" gives it slots, then one
// that plays queued animations; either is bound from whichever loaded package holds its actor,
// since a text world has no sector package of its own.
class TextWorldProps : public TextWorldRecords, public ::testing::WithParamInterface<bool> {};

TEST_P(TextWorldProps, AnAnimatedPropsModelPlaysAndEveryModelIsFoundInAnyPackage)
{
    OpenText("sector World\nactive\nprop - Still still_mesh 0 0 0\nprop - Ball ball_mesh 10 0 0\n"
             "animated Ball 3\n",
             GetParam());
    if (HasFatalFailure())
        return;
    struct Expected {
        const char* node;
        bool animated;
    };
    for (const Expected& e : {Expected{"Still", false}, Expected{"Ball", true}}) {
        SCOPED_TRACE(e.node);
        CQWorldNode* node = Named(e.node);
        ASSERT_NE(node, nullptr);
        CQBehaviour* behaviour = node->GetBehaviour(kBehaviourKindProp);
        ASSERT_NE(behaviour, nullptr);
        CQActorInstance* model = static_cast<CQBehaviourProp*>(behaviour)->model;
        ASSERT_NE(model, nullptr);
        EXPECT_EQ((model->options & kOptAnimated) != 0, e.animated);
        EXPECT_EQ(model->kind, e.animated ? kInstanceKindAnimTree : kInstanceKindPlain);
        EXPECT_EQ(model->slotCount, e.animated ? 3 : 0);
        EXPECT_NE(model->flags & kResAnyPackage, 0u) << "bound from any loaded package";
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, TextWorldProps, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Binary" : "Text");
                         });

// A String fills its field up to the terminator's place and no further: a record's entry holds
// a count of 255 at most, so the world chooser's list, though its block keeps 512 bytes, takes
// 254 characters from a text world; a name one longer is refused with its line.
struct TextStringBoundCase {
    const char* name;
    const char* statementHead;  // the String's value follows
    size_t most;                 // the characters the field holds
    const char* field;
};

class TextWorldStringBounds : public TextWorldRecords, public ::testing::WithParamInterface<TextStringBoundCase> {};

TEST_P(TextWorldStringBounds, TakeTheLongestValueAndRefuseOneMore)
{
    const TextStringBoundCase& c = GetParam();
    for (const size_t length : {c.most, c.most + 1}) {
        const std::string text = std::string("sector World\nnode - refpoint Mode\nnode - refpoint Other\n") +
                                 c.statementHead + " " + std::string(length, 'n') + "\n";
        test_support::TextWorld written;
        std::string error;
        const bool fits = length == c.most;
        EXPECT_EQ(test_support::WriteWorldFromText(text, true, &written, &error), fits) << length;
        EXPECT_EQ(error, fits ? std::string()
                              : "line 4: " + std::string(c.field) + " (String) holds at most " +
                                    std::to_string(c.most) + " characters, not " + std::to_string(length));
        EXPECT_EQ(written.world.empty(), !fits) << "written only when it fits";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Strings, TextWorldStringBounds,
    ::testing::Values(
        TextStringBoundCase{"world chooser list", "record Mode DebugWorldSelectionMenu m_Worlds", 254,
                            "field m_Worlds"},
        TextStringBoundCase{"show event before the show time", "record Mode PlayerInGameGuiTriggered 0xbc088b1c",
                            size_t(kMarkerEventNameSize - 1), "field 0xbc088b1c"},
        // The last field: its block's padding past it is no room of its own.
        TextStringBoundCase{"hide event at the block's end", "record Mode PlayerInGameGuiTriggered 0x98468a03",
                            size_t(kMarkerEventNameSize - 1), "field 0x98468a03"},
        TextStringBoundCase{"level row's world name", "record Mode LevelDescription m_WorldName",
                            size_t(kLevelSequenceFlagOffset - kLevelWorldNameOffset - 1), "field m_WorldName"},
        TextStringBoundCase{"feature parameter", "action Mode faWendralStopVideoGroup group",
                            size_t(kVideoGroupParamSize - 1), "parameter group"}),
    test_support::CaseNameFrom(&TextStringBoundCase::name));

// The world selection page's data: its two tables' rows as the text gave them, read through the
// page's own parts and the game's list and table.
TEST_F(TextWorldRecords, TheWorldSelectionPagesTablesHoldTheTextsRows)
{
    OpenText("sector Menus\nactive\nnode - refpoint Worlds\nnode Worlds refpoint Picture\n"
             "record Worlds Wendral_MenuPage_WorldLevelSelection m_WorldPicture Picture\n"
             "row Worlds m_LevelTable LevelDescription m_WorldName w_Arena m_BoardIndex 3 m_InSequence 1 "
             "m_DiamondScore 3000 m_GoldScore 2000 m_SilverScore 1000 m_WorldNumber 1 m_ModeInformation 2 "
             "m_CharacterCell 5 m_Title Strings level_title m_SecondTitle Strings level_subtitle\n"
             "row Worlds m_LevelTable LevelDescription m_WorldName w_Second m_NoModeInformation 1 "
             "m_ModeInformation 4 m_DiamondScore 9\n"
             "row Worlds m_WorldTable WorldLevelDescription m_WorldNumber 1 m_HelmetsNeeded 0 "
             "m_Name Strings world_one m_Picture world_picture\n"
             "row Worlds m_WorldTable WorldLevelDescription m_WorldNumber 2 m_HelmetsNeeded 6 "
             "m_LockedText Strings locked\n",
             false);
    if (HasFatalFailure())
        return;
    CQEntityClass* record = RecordOf("Worlds");
    ASSERT_NE(record, nullptr);
    const WorldSelectionParts parts = WorldSelectionPartsFromData(record, Named("Worlds"));
    EXPECT_EQ(parts.picture, Named("Picture"));
    ASSERT_NE(parts.levelTable, nullptr);
    ASSERT_NE(parts.worldTable, nullptr);

    LevelList levels;
    levels.SetRows(parts.levelTable);
    ASSERT_EQ(levels.Count(), 2);
    char name[kLevelWorldNameLength + 1] = {};
    levels.WorldName(0, name, sizeof name);
    EXPECT_STREQ(name, "w_Arena");
    EXPECT_EQ(levels.BoardIndex(0), 3);
    EXPECT_TRUE(levels.InSequence(0));
    EXPECT_EQ(levels.DiamondScore(0), 3000u);
    EXPECT_EQ(levels.GoldScore(0), 2000u);
    EXPECT_EQ(levels.SilverScore(0), 1000u);
    EXPECT_EQ(levels.WorldNumber(0), 1);
    EXPECT_EQ(levels.ModeInfoIndex(0), 2);
    EXPECT_EQ(levels.CharacterCell(0), 5);
    EXPECT_EQ(levels.TitleTable(0), HashName("Strings"));
    EXPECT_EQ(levels.FirstTitleId(0), HashName("level_title"));
    EXPECT_EQ(levels.SecondTitleId(0), HashName("level_subtitle"));
    levels.WorldName(1, name, sizeof name);
    EXPECT_STREQ(name, "w_Second");
    EXPECT_FALSE(levels.InSequence(1)) << "a row without the flag is outside the sequence";
    EXPECT_EQ(levels.ModeInfoIndex(1), kLevelNoModeInfo) << "the no-information flag wins";
    EXPECT_EQ(levels.DiamondScore(1), 9u);
    EXPECT_EQ(levels.BoardIndex(1), 0) << "a field not given keeps its default";
    levels.SetRows(nullptr);

    WorldTable worlds;
    worlds.SetRows(parts.worldTable);
    ASSERT_EQ(worlds.Count(), 2);
    EXPECT_EQ(worlds.WorldNumber(0), 1);
    EXPECT_EQ(worlds.HelmetsNeeded(0), 0);
    EXPECT_EQ(worlds.NameTable(0), HashName("Strings"));
    EXPECT_EQ(worlds.NameId(0), HashName("world_one"));
    EXPECT_EQ(worlds.PictureHash(0), HashName("world_picture"));
    EXPECT_EQ(worlds.WorldNumber(1), 2);
    EXPECT_EQ(worlds.HelmetsNeeded(1), 6);
    EXPECT_EQ(worlds.LockedTextId(1), HashName("locked"));
}

// A node's action list from the text: each step the named feature, its parameters given by name
// holding the text's values and the others their feature's defaults, in the order given.
TEST_F(TextWorldRecords, ANodesActionsAreTheNamedFeaturesWithTheirParameters)
{
    if (!ownsFeatures_)
        GTEST_SKIP() << "another scope holds the feature registries";
    OpenText("sector World\nactive\nnode - refpoint Wall\nnode - refpoint Target\n"
             "action Wall faSetWallBouncingCoef bouncecoef 0.75 node Target\n"
             "action Wall faChangeWallSpecificities node Wall jumpspeed 12.5\n",
             true);
    if (HasFatalFailure())
        return;
    CQWorldNode* node = Named("Wall");
    ASSERT_NE(node, nullptr);
    CQActionListEntry* first = node->GetActionList();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->feature, nullptr);
    EXPECT_STREQ(first->feature->name, "faSetWallBouncingCoef");
    EXPECT_EQ(first->flags & kActionDone, 0u) << "its stored layout was the feature's own";
    PropertyRef ref = PropertyRef::Init();
    ASSERT_NE(first->FindProperty(HashName("bouncecoef"), &ref), 0);
    EXPECT_EQ(*static_cast<const float*>(ref.address), 0.75f);
    ASSERT_NE(first->FindProperty(HashName("node"), &ref), 0);
    EXPECT_EQ(static_cast<const NodeValue*>(ref.address)->nameHash, HashName("Target"));

    CQActionListEntry* second = first->next;
    ASSERT_TRUE(second != nullptr && second != first);
    ASSERT_NE(second->feature, nullptr);
    EXPECT_STREQ(second->feature->name, "faChangeWallSpecificities");
    EXPECT_EQ(second->next, first) << "two steps";
    ASSERT_NE(second->FindProperty(HashName("jumpspeed"), &ref), 0);
    EXPECT_EQ(*static_cast<const float*>(ref.address), 12.5f);
    // The parameters the text left out hold what a fresh step of the feature holds.
    CQFunctionActionParms* fresh = second->feature->create(nullptr);
    ASSERT_NE(fresh, nullptr);
    fresh->ResetParams();
    for (const char* name : {"bouncecoef", "slidespeed"}) {
        PropertyRef expected = PropertyRef::Init();
        ASSERT_NE(fresh->FindProperty(HashName(name), &expected), 0);
        ASSERT_NE(second->FindProperty(HashName(name), &ref), 0);
        EXPECT_EQ(*static_cast<const float*>(ref.address), *static_cast<const float*>(expected.address)) << name;
    }
    delete fresh;
}

// A record's action lists from list statements: each slot holds its steps in order, the
// named features with the parameters given (a switch's bits among them, each bit its own
// word) and the others at the feature's defaults; the record's other fields keep their values.
TEST_F(TextWorldRecords, ARecordsActionListsAreTheListedStepsWithTheirParameters)
{
    if (!ownsFeatures_)
        GTEST_SKIP() << "another scope holds the feature registries";
    constexpr uint32_t kAcceptUseOwnKey = 0xc6aee0a1;
    constexpr uint32_t kAcceptListKey = 0x0218f5c0;
    constexpr uint32_t kEnterListKey = 0x3a799544;
    constexpr uint32_t kPageIdKey = 0x3063374e;
    constexpr uint32_t kPageIdParamKey = 0x445f873f;
    OpenText("sector World\nactive\nnode - refpoint Page\nnode - refpoint Other\n"
             "record Page Framework_MenuPage 0x3063374e 23 0xc6aee0a1 1\n"
             "list Page 0x0218f5c0 faFramework_MenuPage_MoveToPageByID 0x445f873f 43\n"
             "list Page 0x0218f5c0 faShowNode node Other on 1 recursive 1\n"
             "list Page 0x3a799544 faShowNode recursive 1\n",
             true);
    if (HasFatalFailure())
        return;
    CQEntityClass* record = RecordOf("Page");
    ASSERT_NE(record, nullptr);
    using test_support::MenuScene;
    EXPECT_EQ(MenuScene::Get<int32_t>(record, kPageIdKey), 23);
    EXPECT_EQ(MenuScene::Get<uint8_t>(record, kAcceptUseOwnKey), 1);
    CQActionListEntry* accept = MenuScene::Get<CQActionListEntry*>(record, kAcceptListKey);
    ASSERT_NE(accept, nullptr);
    ASSERT_NE(accept->feature, nullptr);
    EXPECT_STREQ(accept->feature->name, "faFramework_MenuPage_MoveToPageByID");
    EXPECT_EQ(accept->flags & kActionDone, 0u) << "its stored layout was the feature's own";
    PropertyRef ref = PropertyRef::Init();
    ASSERT_NE(accept->FindProperty(kPageIdParamKey, &ref), 0);
    EXPECT_EQ(*static_cast<const int32_t*>(ref.address), 43);
    CQActionListEntry* show = accept->next;
    ASSERT_TRUE(show != nullptr && show != accept);
    EXPECT_EQ(show->next, accept) << "two steps";
    ASSERT_NE(show->feature, nullptr);
    EXPECT_STREQ(show->feature->name, "faShowNode");
    ASSERT_NE(show->FindProperty(HashName("switchoptions"), &ref), 0);
    EXPECT_EQ(*static_cast<const uint32_t*>(ref.address), kNodeSwitchOn | kNodeSwitchRecursive);
    ASSERT_NE(show->FindProperty(HashName("node"), &ref), 0);
    EXPECT_EQ(static_cast<const NodeValue*>(ref.address)->nameHash, HashName("Other"));
    // A bit the text leaves out keeps the feature's default (off).
    CQActionListEntry* enter = MenuScene::Get<CQActionListEntry*>(record, kEnterListKey);
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(enter->next, enter) << "one step";
    ASSERT_NE(enter->FindProperty(HashName("switchoptions"), &ref), 0);
    EXPECT_EQ(*static_cast<const uint32_t*>(ref.address), kNodeSwitchRecursive);
}

// A step's node given as "self" is the acting node, whichever node runs the list: a menu set's
// default lists are copied to every page and must act on each page's own node.
TEST_F(TextWorldRecords, AStepsSelfNodeIsTheNodeThatRunsIt)
{
    if (!ownsFeatures_)
        GTEST_SKIP() << "another scope holds the feature registries";
    constexpr uint32_t kEnterListKey = 0x3a799544;
    OpenText("sector World\nactive\nnode - refpoint Page\nnode - refpoint Other\nnode - refpoint self\n"
             "record Page Framework_MenuPage 0x3063374e 23\n"
             "list Page 0x3a799544 faShowNode node self on 1 recursive 1\n",
             true);
    if (HasFatalFailure())
        return;
    CQEntityClass* record = RecordOf("Page");
    ASSERT_NE(record, nullptr);
    CQActionListEntry* enter = test_support::MenuScene::Get<CQActionListEntry*>(record, kEnterListKey);
    ASSERT_NE(enter, nullptr);
    PropertyRef ref = PropertyRef::Init();
    ASSERT_NE(enter->FindProperty(HashName("node"), &ref), 0);
    const NodeValue stored = *static_cast<const NodeValue*>(ref.address);
    // Each runner resolves its own copy of the reference; a node that happens to be named
    // "self" is not the one meant.
    for (const char* runner : {"Page", "Other"}) {
        CQWorldNode* node = World()->FindNodeByHash(HashName(runner), nullptr, nullptr, 0);
        ASSERT_NE(node, nullptr) << runner;
        NodeValue copy = stored;
        copy.handle = nullptr;
        EXPECT_EQ(ResolveNodeValue(&copy, node), node) << runner;
    }
}

// A sector's own record, the settings a framework mode reads from its main sector: each
// sector gets the record its statement gave, with the values given, the others at the class's
// defaults; a sector without one has none.
TEST_F(TextWorldRecords, ASectorsRecordIsTheSectorsOwnWithItsValues)
{
    OpenText("sector World\nsectorrecord Framework_ProjectSettings 0xe89e295a 0 0x848bb1ee 3\n"
             "node - refpoint Mode\n"
             "sector Second\nsectorrecord Framework_DefaultSettings 0x37ba245d 0 0xd7dba030 7\n"
             "sector Bare\n",
             true);
    if (HasFatalFailure())
        return;
    CQSector* first = World()->FindSectorByName("World");
    CQSector* second = World()->FindSectorByName("Second");
    CQSector* bare = World()->FindSectorByName("Bare");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->entityInstance, nullptr);
    ASSERT_NE(first->entityInstance, nullptr);
    ASSERT_NE(second->entityInstance, nullptr);
    EXPECT_TRUE(first->entityInstance->IsKindOf(HashName("Framework_ProjectSettings")));
    EXPECT_TRUE(second->entityInstance->IsKindOf(HashName("Framework_DefaultSettings")));
    // The project block: byte 1 as given, byte 12 as given, byte 2 at its default (on).
    const uint8_t* project = first->entityInstance->Attributes();
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project[1], 0);
    EXPECT_EQ(project[12], 3);
    EXPECT_EQ(project[2], 1);
    // The defaults block: the switch at 16 as given, the enumeration at 24 as given, the one
    // at 32 at its default (2).
    const uint8_t* defaults = second->entityInstance->Attributes();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults[16], 0);
    EXPECT_EQ(std::vector<uint8_t>(defaults + 24, defaults + 28), TextWorldWord(7));
    EXPECT_EQ(std::vector<uint8_t>(defaults + 32, defaults + 36), TextWorldWord(2));
    EXPECT_EQ(Named("Mode")->EntityInstance(), nullptr) << "the node keeps no record of the sector's";
}

// A broken statement: its line and reason, and nothing written.
struct TextBrokenCase {
    const char* name;
    const char* statement;  // the fourth line, after a sector and two nodes
    const char* error;
    int line = 4;
};

class TextWorldBrokenStatements : public TextWorldRecords, public ::testing::WithParamInterface<TextBrokenCase> {};

TEST_P(TextWorldBrokenStatements, AreRefusedWithTheirLineAndReason)
{
    const TextBrokenCase& c = GetParam();
    const std::string text = std::string("sector World\nnode - refpoint Mode\nnode - refpoint Other\n") + c.statement +
                             "\nnode - refpoint After\n";
    test_support::TextWorld written;
    written.world = {1, 2, 3};
    written.records = {{"kept", {4}}};
    std::string error;
    EXPECT_FALSE(test_support::WriteWorldFromText(text, true, &written, &error));
    EXPECT_EQ(error, "line " + std::to_string(c.line) + ": " + c.error);
    EXPECT_EQ(written.world, (std::vector<uint8_t>{1, 2, 3})) << "nothing written";
    ASSERT_EQ(written.records.size(), 1u);
    EXPECT_EQ(written.records[0].first, "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Statements, TextWorldBrokenStatements,
    ::testing::Values(
        TextBrokenCase{"record of no node", "record Missing WendralPlayer", "no earlier node \"Missing\" in this sector"},
        TextBrokenCase{"animated of a node that is no prop", "animated Mode 4", "the node \"Mode\" is no prop"},
        TextBrokenCase{"animated without its slots", "animated Mode", "animated needs a prop node and its slots"},
        TextBrokenCase{"animated with no slots", "prop - Ball BallMesh\nanimated Ball 0",
                       "the slots must be a whole number from 1 to 16", 5},
        TextBrokenCase{"animated with too many slots", "prop - Ball BallMesh\nanimated Ball 17",
                       "the slots must be a whole number from 1 to 16", 5},
        TextBrokenCase{"animated with slots that are no number", "prop - Ball BallMesh\nanimated Ball four",
                       "the slots must be a whole number from 1 to 16", 5},
        TextBrokenCase{"animated with a word too many", "prop - Ball BallMesh\nanimated Ball 4 more",
                       "more than the statement takes: \"more\"", 5},
        TextBrokenCase{"record of an unknown class", "record Mode NoSuchClass",
                       "no designer class \"NoSuchClass\" is registered"},
        TextBrokenCase{"field the class lacks", "record Mode WendralGameModeSoloMakeFrag m_Nope 1",
                       "the designer class \"WendralGameModeSoloMakeFrag\" has no field \"m_Nope\""},
        TextBrokenCase{"a field of another class", "record Mode WendralGameModeSoloMakeFrag m_Duration 5",
                       "the designer class \"WendralGameModeSoloMakeFrag\" has no field \"m_Duration\""},
        TextBrokenCase{"value missing", "record Mode WendralGameModeSoloMakeFrag m_Target",
                       "field m_Target (Int32) wants 1 value"},
        TextBrokenCase{"too few numbers", "record Mode WendralSimulation m_WorldGravity 1 2",
                       "field m_WorldGravity (Vector3) wants 3 values"},
        TextBrokenCase{"a word for a number", "record Mode WendralGameModeSoloMakeFrag m_Target three",
                       "field m_Target (Int32) wants a whole number, not \"three\""},
        TextBrokenCase{"a word for a float", "record Mode WendralGameModeSoloSurvival m_Duration long",
                       "field m_Duration (Float) wants a number, not \"long\""},
        TextBrokenCase{"ByteBool outside 0 and 1", "record Mode LevelDescription m_InSequence 2",
                       "field m_InSequence (ByteBool) holds 0 to 1, not 2"},
        TextBrokenCase{"Int8 outside its range", "record Mode WendralPlayer m_PlayerIndex 200",
                       "field m_PlayerIndex (Int8) holds -128 to 127, not 200"},
        TextBrokenCase{"Colour channel past 255", "record Mode PlayerHudResource m_HudColour 1 2 3 256",
                       "field m_HudColour (Colour) holds 0 to 255, not 256"},
        TextBrokenCase{"Asset of an unknown kind", "record Mode PlayerHudResource 0x831d95d8 sound:bell",
                       "field 0x831d95d8 (Asset) wants NAME or KIND:NAME (texture, material, stringtable), not "
                       "\"sound:bell\""},
        TextBrokenCase{"field before any record", "field Mode m_Target 1", "the node \"Mode\" has no record yet"},
        TextBrokenCase{"row of a field that is no table", "record Mode WendralGameModeSoloMakeFrag\n"
                                                          "row Mode m_Target LevelDescription",
                       "field m_Target (Int32) is not a data table", 5},
        TextBrokenCase{"table value on the record line",
                       "record Mode Wendral_MenuPage_WorldLevelSelection m_LevelTable 1",
                       "field m_LevelTable is a data table: its rows come from row statements"},
        TextBrokenCase{"behaviour without a class", "behaviour Mode", "a behaviour needs a node and a class"},
        TextBrokenCase{"action of no feature", "action Mode faNoSuchFeature",
                       "no feature action \"faNoSuchFeature\" is registered"},
        TextBrokenCase{"action parameter the feature lacks", "action Mode faSetWallBouncingCoef speed 2",
                       "the feature action \"faSetWallBouncingCoef\" has no parameter \"speed\""},
        TextBrokenCase{"action parameter without its value", "action Mode faSetWallBouncingCoef bouncecoef",
                       "parameter bouncecoef (Float) wants 1 value"},
        TextBrokenCase{"action parameter of the wrong kind", "action Mode faChangeWallSpecificities kill 3",
                       "field kill (ByteBool) holds 0 to 1, not 3"},
        TextBrokenCase{"play of no node", "play Nowhere", "no earlier node \"Nowhere\" in this sector"},
        TextBrokenCase{"extra without its designer class", "extra Mode CWendralGameModeSoloSurvival",
                       "an extra needs a node, a behaviour class and a designer class"},
        TextBrokenCase{"extra field its class lacks",
                       "extra Mode CWendralGameModeSoloSurvival WendralGameModeSoloSurvival m_Trick0 1",
                       "the designer class \"WendralGameModeSoloSurvival\" has no field \"m_Trick0\""},
        TextBrokenCase{"behaviour with more", "behaviour Mode CWendralGameModeSoloMakeFrag extra",
                       "more than the statement takes: \"extra\""},
        TextBrokenCase{"list before any record", "list Mode 0x0218f5c0 faShowNode",
                       "the node \"Mode\" has no record yet"},
        TextBrokenCase{"list without a feature", "record Mode Framework_MenuPage\nlist Mode 0x0218f5c0",
                       "a list needs a node, an action-list field and a feature", 5},
        TextBrokenCase{"list of a field the class lacks", "record Mode Framework_MenuPage\nlist Mode m_Nope faShowNode",
                       "the designer class \"Framework_MenuPage\" has no field \"m_Nope\"", 5},
        TextBrokenCase{"action list value on the record line", "record Mode Framework_MenuPage 0x0218f5c0 1",
                       "field 0x0218f5c0 is an action list: its steps come from list statements"},
        TextBrokenCase{"switch bit outside 0 and 1", "action Mode faShowNode on 2",
                       "field on (BitfieldEntry) holds 0 to 1, not 2"},
        TextBrokenCase{"switch word given whole", "action Mode faShowNode switchoptions 3",
                       "parameter switchoptions is a Bitfield, which the text cannot give"},
        TextBrokenCase{"sectorrecord without a class", "sectorrecord", "a sectorrecord needs a designer class"},
        TextBrokenCase{"sectorrecord of an unknown class", "sectorrecord NoSuchMode",
                       "no designer class \"NoSuchMode\" is registered"},
        TextBrokenCase{"sectorrecord field the class lacks", "sectorrecord Framework_Global_Mode m_Target 1",
                       "the designer class \"Framework_Global_Mode\" has no field \"m_Target\""},
        TextBrokenCase{"controller of a fifth pad", "controller - Pads 4",
                       "a controller's pad is 0 to 3 or every, not \"4\""},
        TextBrokenCase{"controller without a pad", "controller - Pads", "a controller needs a parent, a name and a pad"},
        TextBrokenCase{"channel of a node that is no controller", "channel Mode start",
                       "the node \"Mode\" is no controller"},
        TextBrokenCase{"channel name past an input channel's room",
                       "controller - Pads 0\nchannel Pads a_channel_name_of_thirty_two_chars",
                       "a channel's name holds at most 31 characters", 5},
        TextBrokenCase{"channel given twice", "controller - Pads 0\nchannel Pads start\nchannel Pads start",
                       "the controller \"Pads\" has a channel \"start\" already", 6},
        TextBrokenCase{"repeat of a negative time", "controller - Pads 0\nchannel Pads down repeat -0.1 0.1",
                       "a repeat's times are 0 to 60 seconds", 5},
        TextBrokenCase{"bind to a channel never declared", "controller - Pads every\nbind Pads start 116",
                       "the controller \"Pads\" has no channel \"start\"", 5},
        TextBrokenCase{"bind of a code past the input layer's", "controller - Pads 1\nchannel Pads start\nbind Pads start 622",
                       "an input code is 1 to 621, not \"622\"", 6},
        TextBrokenCase{"bind of no code", "controller - Pads 1\nchannel Pads start\nbind Pads start 0",
                       "an input code is 1 to 621, not \"0\"", 6},
        TextBrokenCase{"bind with a negative side that is no code",
                       "controller - Pads 1\nchannel Pads axis\nbind Pads axis 174 down",
                       "an input code is 0 to 621, not \"down\"", 6},
        TextBrokenCase{"tablerow of a node that is no datatable", "tablerow Mode LevelDescription",
                       "the node \"Mode\" is no datatable"},
        TextBrokenCase{"tablerow of an unknown class", "datatable - Rows\ntablerow Rows NoSuchRow",
                       "no designer class \"NoSuchRow\" is registered", 5},
        TextBrokenCase{"action list on the record line",
                       "record Mode Framework_MenuItem 0x1d181f23 faFramework_Dialog_Button1_Selected",
                       "field 0x1d181f23 is an action list: its steps come from list statements"},
        TextBrokenCase{"list of a field that is no action list",
                       "record Mode Framework_MenuItem\nlist Mode 0xe5839866 faFramework_Dialog_Button1_Selected",
                       "field 0xe5839866 (ByteBool) is not an action list", 5},
        TextBrokenCase{"list of no feature", "record Mode Framework_MenuItem\nlist Mode 0x1d181f23 faNoSuchFeature",
                       "no feature action \"faNoSuchFeature\" is registered", 5}),
    test_support::CaseNameFrom(&TextBrokenCase::name));

// A controller node's channels and bindings, a datatable's rows and a record's action list, as
// the loaded world's behaviours and records hold them; a quoted node name keeps its blank.
TEST_F(TextWorldRecords, ControllerChannelsTableRowsAndListStepsReachTheLoadedWorld)
{
    if (!ownsFeatures_)
        GTEST_SKIP() << "another scope holds the feature registries";
    RegisterBehaviourClass<CQBehaviourController>(CQBehaviourController::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourDataTable>(CQBehaviourDataTable::kClassName, 0);
    OpenText("sector World\n"
             "controller - Pads every\n"
             "channel Pads start\n"
             "bind Pads start 116\n"
             "bind Pads start 290\n"
             "channel Pads vertical repeat 0.5 0.25\n"
             "bind Pads vertical 174 173\n"
             "datatable - Rows\n"
             "tablerow Rows LevelDescription m_BoardIndex 3\n"
             "tablerow Rows LevelDescription m_BoardIndex 5\n"
             "node - refpoint \"Spaced Name\"\n"
             "record \"Spaced Name\" Framework_MenuItem 0xe5839866 1\n"
             "list \"Spaced Name\" 0x1d181f23 faSetWallBouncingCoef bouncecoef 2\n"
             "list \"Spaced Name\" 0x1d181f23 faChangeWallSpecificities jumpspeed 4\n",
             true);
    if (HasFatalFailure())
        return;
    CQWorldNode* pads = Named("Pads");
    ASSERT_NE(pads, nullptr);
    auto* controller = static_cast<CQBehaviourController*>(pads->GetBehaviour(kBehaviourKindController));
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(controller->UsedControllers(), CQBehaviourController::kPadCount) << "one controller for every pad";
    for (int pad = 0; pad < CQBehaviourController::kPadCount; ++pad) {
        CQController* engine = controller->controllers[pad];
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(engine->ChannelCount(), 2);
        EXPECT_STREQ(engine->Channel(0)->name, "start");
        EXPECT_EQ(engine->Channel(0)->bindingCount, 2) << "a key and a pad button";
        EXPECT_STREQ(engine->Channel(1)->name, "vertical");
        ASSERT_EQ(engine->Channel(1)->bindingCount, 1);
        EXPECT_EQ(engine->Channel(1)->bindings[0].slotCount, 2) << "both sides of the axis";
        EXPECT_NE(engine->Channel(1)->flags & kChannelRepeat, 0u);
    }

    CQWorldNode* rows = Named("Rows");
    ASSERT_NE(rows, nullptr);
    auto* table = static_cast<CQBehaviourDataTable*>(rows->GetBehaviour(kBehaviourKindDataTable));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->RowCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_NE(table->RowAt(i), nullptr);
        EXPECT_TRUE(table->RowAt(i)->IsKindOf(HashName("LevelDescription")));
        int32_t board = 0;
        std::memcpy(&board, table->RowAt(i)->Attributes() + kLevelBoardIndexOffset, sizeof board);
        EXPECT_EQ(board, i == 0 ? 3 : 5);
    }

    CQEntityClass* item = RecordOf("Spaced Name");
    ASSERT_NE(item, nullptr) << "the quoted name is the node's";
    const uint8_t* list = FindFrameworkField(item, 0x1d181f23);
    ASSERT_NE(list, nullptr);
    CQActionListEntry* first = *reinterpret_cast<CQActionListEntry* const*>(list);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->feature, nullptr);
    EXPECT_STREQ(first->feature->name, "faSetWallBouncingCoef");
    ASSERT_TRUE(first->next != nullptr && first->next != first);
    ASSERT_NE(first->next->feature, nullptr);
    EXPECT_STREQ(first->next->feature->name, "faChangeWallSpecificities");
    EXPECT_EQ(first->next->next, first) << "two steps";
}

// Every loaded reference package is searched by record name: two worlds' first records must
// not share one, or one world's node would take the other's class; the same text keeps its
// names from build to build.
TEST_F(TextWorldRecords, TwoWorldsRecordsHaveNamesOfTheirOwn)
{
    const std::string first = "sector World\nnode - refpoint Mode\nrecord Mode WendralGameModeSoloMakeFrag m_Target 2\n";
    const std::string second = "sector World\nnode - refpoint Mode\nrecord Mode LevelDescription m_BoardIndex 3\n";
    std::vector<std::vector<std::string>> names;
    for (const std::string& text : {first, second, first}) {
        test_support::TextWorld written;
        std::string error;
        ASSERT_TRUE(test_support::WriteWorldFromText(text, true, &written, &error)) << error;
        names.emplace_back();
        for (const auto& record : written.records)
            names.back().push_back(record.first);
        ASSERT_EQ(names.back().size(), 1u);
    }
    EXPECT_NE(names[0][0], names[1][0]);
    EXPECT_EQ(names[0][0], names[2][0]);
}

// The writer of world bytes alone would lose the records' values: it refuses a text with any.
TEST_F(TextWorldRecords, TheWorldOnlyWriterRefusesATextWithRecords)
{
    std::vector<uint8_t> bytes = {7};
    std::string error;
    EXPECT_FALSE(test_support::WriteWorldFromText(
        "sector World\nnode - refpoint Mode\nrecord Mode WendralGameModeSoloMakeFrag m_Target 2\n", true, &bytes,
        &error));
    EXPECT_NE(error.find("reference package"), std::string::npos) << error;
    EXPECT_EQ(bytes, std::vector<uint8_t>{7});
    EXPECT_TRUE(test_support::WriteWorldFromText("sector World\nnode - refpoint Mode\n", true, &bytes, &error))
        << "without records it writes as before";
    EXPECT_GT(bytes.size(), 1u);
}

} // namespace
} // namespace resource_tests
