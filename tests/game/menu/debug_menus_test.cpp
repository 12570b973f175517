// The debug world chooser in a level from our world writer: one "%s-Copy" clone of its template
// per name of its designer string (the empty string none, a double blank an empty name), each
// placed 200 to the left and 50 further down than the one before, the list's head the last
// made; the title with the count; the vertical axis moving a 0.5 s red highlight round the list;
// accept writing the chosen name into the next world, dropping the level package setting and
// asking for the next level once; the string read bounded and terminated.

#include "game/menu/debug_menus.h"

#include "../player/player_arena.h"
#include "engine/core/settings.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/registry/property_ref.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/modes/mode_change_system.h"
#include "framework/modes/mode_systems.h"
#include "game/world/game_globals.h"
#include "maths/animated_float.h"
#include "maths/dispatcher.h"
#include "support/fake_input.h"
#include "support/interpolator_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_arena;
using korvex::overlay::BehaviourStringOverlay;

constexpr float kTemplateX = 600.0f;
constexpr float kTemplateY = 500.0f;
constexpr uint8_t kWorldListCount = 200;
constexpr char kLevelPackage[] = "gameLevelPackage";

int g_nextLevels = 0;

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

std::string ShownText(const BehaviourStringOverlay* overlay)
{
    std::string shown;
    for (const char16_t* at = overlay != nullptr ? overlay->Text() : nullptr; at != nullptr && *at != 0; ++at)
        shown += char(*at);
    return shown;
}

NodeRecord MenuText(const std::string& name, float x, float y)
{
    NodeRecord node;
    node.kind = "stringoverlay";
    node.className = BehaviourStringOverlay::kClassName;
    node.name = name;
    node.transformKind = 1;
    node.position[0] = x;
    node.position[1] = y;
    node.behaviourData = [](DesignerDataWriter& d) {
        test_support::WriteStringOverlayData(d, test_support::OverlayRecord{}, test_support::StringOverlayRecord{});
    };
    return node;
}

class DebugMenuArena : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        RegisterBehaviourClass<CDebugWorldSelectionMenu>(CDebugWorldSelectionMenu::kClassName, 0);
        RegisterBehaviourClass<CDebugMenuAccessor>(CDebugMenuAccessor::kClassName, 0);
        RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
        HashBehaviourKindTable();
        std::memcpy(savedWorld_, NextWorldName, sizeof savedWorld_);
        g_nextLevels = 0;
        CreateFrameworkEventSources();
        listener_.AddHandler(NextLevelRequest::TypeId(), [](const Delegate*, void*) { ++g_nextLevels; }, nullptr);
        AddFrameworkEventListener(EventSourceSuspend, &listener_, 0);
        if (g_settings != nullptr) {
            const char* value = g_settings->Get(kLevelPackage);
            hadPackage_ = value != nullptr;
            savedPackage_ = value != nullptr ? value : "";
        }
    }
    void TearDown() override
    {
        RemoveFrameworkEventListener(EventSourceSuspend, &listener_);
        DestroyFrameworkEventSources();
        std::memcpy(NextWorldName, savedWorld_, sizeof savedWorld_);
        if (g_settings != nullptr) {
            g_settings->Remove(kLevelPackage);
            if (hadPackage_)
                g_settings->Set(kLevelPackage, savedPackage_.c_str(), 1);
        }
        PlayerArenaTest::TearDown();
    }
    // The menu "Debug": its first child holds the template, its second is the title.
    void Open(const std::string& worlds)
    {
        NodeRecord holder;
        holder.kind = "refpoint";
        holder.name = "Holder";
        holder.transformKind = 1;
        holder.children.push_back(MenuText("Template", kTemplateX, kTemplateY));
        NodeRecord menu;
        menu.kind = "refpoint";
        menu.name = "Debug";
        menu.className = CDebugWorldSelectionMenu::kClassName;
        menu.transformKind = 1;
        menu.children = {holder, MenuText("Title", 100.0f, 700.0f)};
        menu.instance =
            PlayerRecord("DebugWorldSelectionMenu", "debug menu data", 1, [worlds](DesignerDataWriter& d) { d.String(worlds); });
        ArenaRecords records;
        records.extraNodes.push_back(menu);
        records.extraRecords.push_back({"debug menu data", RefdWriter(HashName("DebugWorldSelectionMenu"), 0)
                                                               .Field(HashName("m_Worlds"), kPropString, kWorldListCount)
                                                               .Build()});
        OpenArena(records);
        if (HasFatalFailure())
            return;
        CQBehaviour* behaviour = Named("Debug")->GetBehaviour(kBehaviourKindRefPoint);
        ASSERT_TRUE(behaviour != nullptr && behaviour->IsA(CDebugWorldSelectionMenu::GetTypeId()));
        menu_ = static_cast<CDebugWorldSelectionMenu*>(behaviour);
    }
    // One frame of the axis (a press) or of the accept button.
    void Move(float axis)
    {
        test_support::FakeController pad;
        pad.HoldValue(kDebugMenuVerticalChannel, axis);
        menu_->ReadInput(&pad);
    }
    void Accept()
    {
        test_support::FakeController pad;
        pad.Hold(kDebugMenuAcceptChannel, true);
        menu_->ReadInput(&pad);
    }

    test_support::ScopedInterpolatorPool pool_{256};
    CDebugWorldSelectionMenu* menu_ = nullptr;
    CMessageDispatcher listener_{nullptr, 0};
    char savedWorld_[kNextWorldNameLength] = {};
    bool hadPackage_ = false;
    std::string savedPackage_;
};

struct DebugBuildCase {
    const char* name;
    std::string worlds;
    // In designer order.
    std::vector<std::string> names;
};

void PrintTo(const DebugBuildCase& c, std::ostream* os)
{
    *os << c.name;
}

class DebugMenuBuild : public DebugMenuArena, public ::testing::WithParamInterface<DebugBuildCase> {};

TEST_P(DebugMenuBuild, OneClonePerNameAtTheHeadOfTheListBelowTheOneBefore)
{
    const DebugBuildCase& c = GetParam();
    Open(c.worlds);
    ASSERT_NE(menu_, nullptr);
    const auto& entries = menu_->Entries();
    ASSERT_EQ(entries.size(), c.names.size());
    const size_t count = entries.size();
    for (size_t made = 1; made <= count; ++made) {
        SCOPED_TRACE("entry made " + std::to_string(made));
        // The list's head is the entry made last.
        const auto& entry = entries[count - made];
        EXPECT_EQ(Narrow(entry.name), c.names[made - 1]);
        ASSERT_NE(entry.text, nullptr);
        EXPECT_EQ(ShownText(entry.text), c.names[made - 1]);
        EXPECT_NE(entry.node, Named("Template")) << "a clone, not the template";
        EXPECT_EQ(entry.node->NameHash(), HashName("Template-Copy"));
        EXPECT_FLOAT_EQ(entry.text->channels.channel[kOverlayPositionX].value, kTemplateX - 200.0f);
        EXPECT_FLOAT_EQ(entry.text->channels.channel[kOverlayPositionY].value,
                        kTemplateY - (float(made) * 50.0f + 50.0f));
    }
    const std::string title = "Debug Menu : World Choice\n" + std::to_string(c.names.size()) + " world(s)";
    EXPECT_EQ(ShownText(menu_->Title()), title);
    EXPECT_EQ(menu_->Title(), static_cast<BehaviourStringOverlay*>(korvex::overlay::NodeOverlay(Named("Title"))));
    EXPECT_EQ(ShownText(static_cast<BehaviourStringOverlay*>(korvex::overlay::NodeOverlay(Named("Template")))), "")
        << "the template keeps its own text";
}

const DebugBuildCase kDebugBuilds[] = {
    {"ThreeWorlds", "w_Forest w_Cave w_Sky", {"w_Forest", "w_Cave", "w_Sky"}},
    {"OneWorld", "w_Forest", {"w_Forest"}},
    {"EmptyString", "", {}},
    {"DoubleBlank", "w_Forest  w_Sky", {"w_Forest", "", "w_Sky"}},
    {"TrailingBlank", "w_Forest ", {"w_Forest", ""}},
};
INSTANTIATE_TEST_SUITE_P(Table, DebugMenuBuild, ::testing::ValuesIn(kDebugBuilds),
                         [](const ::testing::TestParamInfo<DebugBuildCase>& info) { return std::string(info.param.name); });

// The entry's red channel as the highlight left it: its animation's end and loop, or its value.
struct RedChannel {
    bool running;
    float end;
    float duration;
    uint8_t loop;
};

RedChannel RedOf(const BehaviourStringOverlay* text)
{
    const AnimatedFloat& red = text->channels.channel[kOverlayRed];
    const FloatInterpolator* running = GetFloatInterpolator(red.interpolator);
    if (red.interpolator == kNoInterpolator || running == nullptr)
        return {false, red.value, 0.0f, 0};
    return {true, running->end, running->duration, running->loop};
}

struct DebugMoveCase {
    const char* name;
    std::vector<float> moves;
    int32_t selected;
};

void PrintTo(const DebugMoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class DebugMenuMoves : public DebugMenuArena, public ::testing::WithParamInterface<DebugMoveCase> {};

TEST_P(DebugMenuMoves, TheAxisMovesTheHighlightRoundTheList)
{
    const DebugMoveCase& c = GetParam();
    Open("w_A w_B w_C");
    ASSERT_NE(menu_, nullptr);
    ASSERT_EQ(menu_->Entries().size(), 3u);
    int32_t before = menu_->Selected();
    for (float axis : c.moves) {
        before = menu_->Selected();
        Move(axis);
    }
    EXPECT_EQ(menu_->Selected(), c.selected);
    const RedChannel now = RedOf(menu_->Entries()[size_t(c.selected)].text);
    EXPECT_TRUE(now.running);
    EXPECT_FLOAT_EQ(now.end, 255.0f / 127.0f) << "towards red";
    // Out and back over the 0.5 s, each way in half of it.
    EXPECT_FLOAT_EQ(now.duration, 0.25f);
    EXPECT_EQ(now.loop, kLoopBackAndForth);
    if (before != c.selected) {
        const RedChannel left = RedOf(menu_->Entries()[size_t(before)].text);
        EXPECT_FLOAT_EQ(left.end, 1.0f) << "the entry left fades back to plain";
        EXPECT_FLOAT_EQ(left.duration, 0.5f);
    }
}

const DebugMoveCase kDebugMoves[] = {
    {"UpFromTheFirstSelectsTheLast", {-1.0f}, 2},
    {"DownOnce", {1.0f}, 1},
    {"DownPastTheLastWrapsToTheFirst", {1.0f, 1.0f, 1.0f}, 0},
    {"UpThenDown", {-1.0f, 1.0f}, 0},
    {"NoDeflection", {0.0f}, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, DebugMenuMoves, ::testing::ValuesIn(kDebugMoves),
                         [](const ::testing::TestParamInfo<DebugMoveCase>& info) { return std::string(info.param.name); });

TEST_F(DebugMenuArena, AcceptLoadsTheChosenWorldAsTheNextLevelOnce)
{
    Open("w_Forest w_Cave w_Sky");
    ASSERT_NE(menu_, nullptr);
    if (g_settings != nullptr)
        g_settings->Set(kLevelPackage, "pkg", 1);
    Move(1.0f);  // the second entry from the head: w_Cave
    Accept();
    EXPECT_STREQ(NextWorldName, "w_Cave");
    EXPECT_EQ(g_nextLevels, 1);
    if (g_settings != nullptr) {
        EXPECT_EQ(g_settings->Get(kLevelPackage), nullptr) << "the level package setting is dropped";
    }
    Move(-1.0f);
    Accept();
    EXPECT_STREQ(NextWorldName, "w_Sky");
    EXPECT_EQ(g_nextLevels, 2);
}

TEST_F(DebugMenuArena, AnEmptyListTakesNoInput)
{
    Open("");
    ASSERT_NE(menu_, nullptr);
    std::strcpy(NextWorldName, "kept");
    Move(-1.0f);
    Accept();
    menu_->Start();
    EXPECT_EQ(menu_->Selected(), 0);
    EXPECT_STREQ(NextWorldName, "kept");
    EXPECT_EQ(g_nextLevels, 0);
}

TEST_F(DebugMenuArena, AnEmptyNameIsChosenAsAnEmptyWorld)
{
    Open("w_Forest  w_Sky");
    ASSERT_NE(menu_, nullptr);
    Move(1.0f);  // from the head: w_Sky, then the empty name
    Accept();
    EXPECT_STREQ(NextWorldName, "");
    EXPECT_EQ(g_nextLevels, 1);
}

TEST_F(DebugMenuArena, ALongNameIsCutToTheNextWorldsLength)
{
    const std::string longName(100, 'w');
    Open(longName);
    ASSERT_NE(menu_, nullptr);
    Accept();
    EXPECT_EQ(std::string(NextWorldName), longName.substr(0, kNextWorldNameLength - 1));
}

TEST_F(DebugMenuArena, TheStringIsReadUpToItsFieldEvenWithoutATerminator)
{
    Open("w_Forest");
    ASSERT_NE(menu_, nullptr);
    CQEntityClass* record = menu_->GetEntityInstance(true);
    ASSERT_NE(record, nullptr);
    PropertyRef ref = PropertyRef::Init();
    ASSERT_NE(record->FindProperty(HashName("m_Worlds"), &ref), 0);
    ASSERT_EQ(ref.count, kWorldListCount);
    // The designer's bytes fill the whole field: nothing ends them.
    std::vector<char> saved(static_cast<char*>(ref.address), static_cast<char*>(ref.address) + ref.count);
    std::memset(ref.address, 'x', ref.count);
    char out[kDebugWorldListLength + 1];
    std::memset(out, '#', sizeof out);
    const int32_t kept = ReadDebugWorldList(record, out);
    std::memcpy(ref.address, saved.data(), saved.size());
    EXPECT_EQ(kept, int32_t(kWorldListCount));
    EXPECT_EQ(std::string(out), std::string(kWorldListCount, 'x'));
    EXPECT_EQ(ReadDebugWorldList(nullptr, out), 0);
    EXPECT_STREQ(out, "");
}

struct DebugSplitCase {
    const char* name;
    const char* text;
    std::vector<std::string> names;
};

void PrintTo(const DebugSplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class DebugWorldSplit : public ::testing::TestWithParam<DebugSplitCase> {};

TEST_P(DebugWorldSplit, SplitsAtEveryBlank)
{
    const DebugSplitCase& c = GetParam();
    std::vector<std::string> names;
    for (const std::u16string& name : SplitDebugWorldNames(c.text))
        names.push_back(Narrow(name));
    EXPECT_EQ(names, c.names);
}

const DebugSplitCase kDebugSplits[] = {
    {"Empty", "", {}},
    {"Null", nullptr, {}},
    {"One", "a", {"a"}},
    {"Two", "a b", {"a", "b"}},
    {"DoubleBlank", "a  b", {"a", "", "b"}},
    {"LeadingBlank", " a", {"", "a"}},
    {"OnlyABlank", " ", {"", ""}},
};
INSTANTIATE_TEST_SUITE_P(Table, DebugWorldSplit, ::testing::ValuesIn(kDebugSplits),
                         [](const ::testing::TestParamInfo<DebugSplitCase>& info) { return std::string(info.param.name); });

// A change of modes asked for holds the menu until it is done.
TEST_F(DebugMenuArena, APendingModeChangeHoldsTheMenu)
{
    EXPECT_FALSE(CDebugWorldSelectionMenu::FrameworkBusy()) << "no transition system, no mode change system";
    auto* changes = dynamic_cast<ModeChangeSystem*>(CreateHeldSystem(kSystemModeChange, nullptr));
    ASSERT_NE(changes, nullptr);
    EXPECT_FALSE(CDebugWorldSelectionMenu::FrameworkBusy()) << "no change asked for";
    constexpr int32_t kNextLevelChange = 3;
    EXPECT_EQ(changes->RequestChange(kNextLevelChange, 0), 1);
    EXPECT_TRUE(CDebugWorldSelectionMenu::FrameworkBusy()) << "a change is pending";
    DeleteHeldSystem(kSystemModeChange);
    EXPECT_FALSE(CDebugWorldSelectionMenu::FrameworkBusy());
}

} // namespace
} // namespace resource_tests
