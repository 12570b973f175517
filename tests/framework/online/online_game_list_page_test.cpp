// The game list page: the list shows only when a session state is there whose second word is
// not the gathering one, the count is above 0 and no match is pending; the ready matches'
// lines fill the list box in order, else the none-found overlay shows; each moment copies its
// style's legends onto the page keeping the page's locked slot; a refresh acts only while the
// list is shown, and leaving the page takes the entries from the list box.

#include "framework/online/online_game_list_page.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "engine/registry/value_layout.h"
#include "framework/base/framework_schema.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_list_box.h"
#include "framework/online/online_messages.h"
#include "framework/online/online_system.h"
#include "framework/overlays/list_sources.h"
#include "maths/animated_float.h"
#include "maths/dispatcher.h"
#include "support/menu_fixture.h"
#include "support/online_layer_recorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using korvex::framework::menu::ButtonDisplayRecord;
using korvex::framework::menu::FindButtonDisplayRecord;
using korvex::framework::menu::MenuIndexSource;
using korvex::framework::menu::MenuItem_ListBox;
using korvex::framework::menu::MenuPage;
using korvex::framework::menu::MenuPage_OnlineGameList;
using korvex::overlay::BehaviourOverlay;
using test_support::MenuScene;

constexpr int32_t kGameListHeap = kFrameworkAllocMainMenu;
constexpr uint32_t kPageLockedSlot = 2;
constexpr uint32_t kPageLockedValue = 999;
// Each style's slot i carries this base plus i.
constexpr uint32_t kSearchingBase = 100;
constexpr uint32_t kFoundBase = 200;
constexpr uint32_t kNoneFoundBase = 300;

class GameListPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        madeSource_ = GetFrameworkEventSource(EventSourceSpare) == nullptr;
        if (madeSource_)
            CreateFrameworkEventSource(EventSourceSpare);
        savedList_ = CurrentOnlineMatchList();
        CurrentOnlineMatchList() = &list_;
        online_.matchBlock = block_.get();

        pageNode_ = scene_.Node(nullptr, "GameList", 0.0f, 0.0f, "Framework_MenuPage_OnlineGameList");
        CQEntityClass* data = pageNode_->EntityInstance();
        CQWorldNode* parts = scene_.Node(nullptr, "Parts", 0.0f, 0.0f, "Framework_MenuPage");
        CQWorldNode* boxNode = scene_.Node(parts, "Box", 0.0f, 0.0f, "Framework_MenuItem_ListBox");
        box_ = new MenuItem_ListBox(boxNode);
        MenuScene::PlaceItem(box_, 0.0f, 0.0f, 200.0f, 100.0f);
        box_->Init(nullptr, &scene_.runner, &scene_.eventSource, kGameListHeap);
        searching_ = scene_.StringOverlay(parts, "Searching");
        noneFound_ = scene_.StringOverlay(parts, "NoneFound");
        MenuScene::SetNode(data, MenuPage_OnlineGameList::kListBoxKey, boxNode);
        MenuScene::SetNode(data, MenuPage_OnlineGameList::kSearchingOverlayKey, searching_->node);
        MenuScene::SetNode(data, MenuPage_OnlineGameList::kNoneFoundOverlayKey, noneFound_->node);
        MenuScene::SetNode(data, MenuPage_OnlineGameList::kSearchingStyleKey, Style("SearchingStyle", kSearchingBase));
        MenuScene::SetNode(data, MenuPage_OnlineGameList::kFoundStyleKey, Style("FoundStyle", kFoundBase));
        MenuScene::SetNode(data, MenuPage_OnlineGameList::kNoneFoundStyleKey, Style("NoneFoundStyle", kNoneFoundBase));
        ButtonDisplayRecord* own = FindButtonDisplayRecord(data);
        ASSERT_NE(own, nullptr);
        own->locked[kPageLockedSlot] = 1;
        own->used[kPageLockedSlot] = 1;
        own->value[kPageLockedSlot] = kPageLockedValue;

        page_ = new MenuPage_OnlineGameList(pageNode_);
        pageNode_->AddBehaviour(page_);
        page_->Notify(nullptr, 0);
        page_->Init(nullptr, &scene_.runner, &scene_.eventSource, nullptr, kGameListHeap);
    }
    void TearDown() override
    {
        page_->Shutdown();
        box_->Shutdown();
        CurrentOnlineMatchList() = savedList_;
        if (madeSource_)
            DestroyFrameworkEventSource(EventSourceSpare);
    }
    CQWorldNode* Style(const char* name, uint32_t base)
    {
        CQWorldNode* node = scene_.Node(nullptr, name, 0.0f, 0.0f, "Framework_MenuPage");
        ButtonDisplayRecord* style = FindButtonDisplayRecord(node->EntityInstance());
        if (style != nullptr)
            for (uint32_t i = 0; i < korvex::framework::menu::kButtonDisplaySlots; ++i) {
                style->used[i] = 1;
                style->value[i] = base + i;
                style->locked[i] = 0;
            }
        return node;
    }
    // Matches of the given states, each ready one named "Match <i>".
    void Matches(const std::vector<uint32_t>& states)
    {
        entries_.clear();
        block_->matchCount = 0;
        for (uint32_t status : states) {
            entries_.push_back(std::make_unique<OnlineMatchEntry>());
            OnlineMatchEntry* entry = entries_.back().get();
            entry->status = status;
            std::snprintf(entry->name, sizeof entry->name, "Match %d", block_->matchCount);
            entry->nameValid = 1;
            block_->matchEntries[block_->matchCount++] = entry;
        }
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        if (const StringListSource* entries = page_->Entries())
            for (uint32_t i = 0; i < entries->Count(); ++i) {
                const char* text = entries->EntryAt(i).literal;
                lines.emplace_back(text != nullptr ? text : "");
            }
        return lines;
    }
    // Where the alpha's fade ends, and over how long (0 when nothing fades).
    static float AlphaTarget(const BehaviourOverlay* overlay)
    {
        const AnimatedFloat& value = overlay->channels.channel[kOverlayAlpha];
        if (const FloatInterpolator* move = GetFloatInterpolator(value.interpolator))
            return move->end * kOverlayColourUnit;
        return value.value * kOverlayColourUnit;
    }
    static float AlphaDuration(const BehaviourOverlay* overlay)
    {
        const FloatInterpolator* move = GetFloatInterpolator(overlay->channels.channel[kOverlayAlpha].interpolator);
        return move != nullptr ? move->duration : 0.0f;
    }
    // Which style the page's legends show (its base), checking the locked slot stayed.
    uint32_t ShownStyle() const
    {
        const ButtonDisplayRecord* own = FindButtonDisplayRecord(pageNode_->EntityInstance());
        EXPECT_EQ(own->value[kPageLockedSlot], kPageLockedValue) << "the page's locked slot stays";
        const uint32_t base = own->value[0];
        for (uint32_t i = 0; i < korvex::framework::menu::kButtonDisplaySlots; ++i)
            if (i != kPageLockedSlot) {
                EXPECT_EQ(own->value[i], base + i) << "slot " << i;
            }
        return base;
    }
    void Frame(int32_t pageState)
    {
        page_->SetState(pageState);
        page_->OnSectorUpdate();
    }

    MenuScene scene_;
    test_support::OnlineLayerRecorder online_;
    std::unique_ptr<OnlineStateBlock> block_ = std::make_unique<OnlineStateBlock>();
    std::vector<std::unique_ptr<OnlineMatchEntry>> entries_;
    OnlineMatchList list_{block_.get()};
    OnlineMatchList* savedList_ = nullptr;
    CQWorldNode* pageNode_ = nullptr;
    MenuPage_OnlineGameList* page_ = nullptr;
    MenuItem_ListBox* box_ = nullptr;
    korvex::overlay::BehaviourStringOverlay* searching_ = nullptr;
    korvex::overlay::BehaviourStringOverlay* noneFound_ = nullptr;
    bool madeSource_ = false;
};

struct ShowCase {
    const char* name;
    bool session;
    int32_t subState;
    std::vector<uint32_t> states;
    bool shown;
    std::vector<std::string> lines;  // the list box's entries once shown
};

const ShowCase kShowCases[] = {
    {"NoSessionState", false, 0, {3, 3}, false, {}},
    {"StillGathering", true, 56, {3, 3}, false, {}},
    {"NoMatches", true, 0, {}, false, {}},
    {"OnePending", true, 0, {3, 1, 3}, false, {}},
    {"LastPending", true, 7, {3, 3, 1}, false, {}},
    {"AllReady", true, 0, {3, 3, 3}, true, {"Match 0", "Match 1", "Match 2"}},
    {"ReadyAmongNew", true, 55, {0, 3, 0, 3}, true, {"Match 1", "Match 3"}},
    {"NoneReady", true, 57, {0, 0}, true, {}},
};

class GameListShowing : public GameListPage, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(GameListShowing, TheListShowsOnlyOnceEveryMatchHasItsInformation)
{
    const ShowCase& c = GetParam();
    if (c.session)
        online_.SetSession(24, c.subState);
    Matches(c.states);
    page_->Enter(0);
    EXPECT_EQ(page_->IsListShown(), c.shown);
    EXPECT_EQ(Lines(), c.lines);
    const bool found = c.shown && !c.lines.empty();
    EXPECT_EQ(AlphaTarget(searching_), c.shown ? 0.0f : 127.0f);
    EXPECT_EQ(AlphaTarget(noneFound_), c.shown && !found ? 127.0f : 0.0f);
    EXPECT_FLOAT_EQ(AlphaDuration(searching_), 0.3f);
    EXPECT_EQ(box_->Source().strings, found ? page_->Entries() : nullptr);
    if (found) {
        EXPECT_EQ(box_->Model()->count, uint32_t(c.lines.size()));
        EXPECT_EQ(ShownStyle(), kFoundBase);
    } else if (c.shown) {
        EXPECT_EQ(ShownStyle(), kNoneFoundBase);
    }
    // Nothing more arrives: further frames change nothing.
    Frame(MenuPage::kStateCurrent);
    EXPECT_EQ(page_->IsListShown(), c.shown);
    EXPECT_EQ(Lines(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Framework, GameListShowing, ::testing::ValuesIn(kShowCases),
                         [](const ::testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

TEST_F(GameListPage, PendingMatchesShowOnTheFirstCurrentFrameAfterTheyArrive)
{
    online_.SetSession(24, 0);
    Matches({3, 1});
    page_->Enter(0);
    ASSERT_FALSE(page_->IsListShown());
    entries_[1]->status = 3;
    std::snprintf(entries_[1]->name, sizeof entries_[1]->name, "%s", "Late");
    Frame(MenuPage::kStateEntered);
    EXPECT_FALSE(page_->IsListShown()) << "only the current page looks again";
    Frame(MenuPage::kStateCurrent);
    EXPECT_TRUE(page_->IsListShown());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Match 0", "Late"}));
    EXPECT_EQ(ShownStyle(), kFoundBase);
}

TEST_F(GameListPage, ARefreshActsOnlyWhileTheListIsShown)
{
    online_.SetSession(24, 56);
    Matches({3, 3});
    page_->Enter(0);
    ASSERT_FALSE(page_->IsListShown());
    const std::vector<std::string> before = Lines();
    const uint32_t styleBefore = FindButtonDisplayRecord(pageNode_->EntityInstance())->value[0];
    SendFrameworkEvent(EventSourceSpare, RefreshMatchListMessage());
    EXPECT_FALSE(page_->IsListShown());
    EXPECT_EQ(Lines(), before);
    EXPECT_EQ(FindButtonDisplayRecord(pageNode_->EntityInstance())->value[0], styleBefore)
        << "a refresh of a hidden list applies no style";

    online_.SetSession(24, 0);
    Frame(MenuPage::kStateCurrent);
    ASSERT_TRUE(page_->IsListShown());
    ASSERT_EQ(box_->Source().strings, page_->Entries());
    SendFrameworkEvent(EventSourceSpare, RefreshMatchListMessage());
    EXPECT_FALSE(page_->IsListShown());
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(box_->Source().IsSet()) << "the list box gives up the entries";
    EXPECT_EQ(AlphaTarget(searching_), 127.0f);
    EXPECT_EQ(AlphaTarget(noneFound_), 0.0f);
    EXPECT_EQ(ShownStyle(), kSearchingBase);
    // The matches are all there still: the next current frame shows them again.
    Frame(MenuPage::kStateCurrent);
    EXPECT_TRUE(page_->IsListShown());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Match 0", "Match 1"}));
}

TEST_F(GameListPage, LeavingTakesTheEntriesAwayAndEnteringAgainShowsTheListAnew)
{
    online_.SetSession(24, 0);
    Matches({3});
    page_->Enter(0);
    ASSERT_TRUE(page_->IsListShown());
    page_->Exit(0);
    EXPECT_FALSE(page_->IsListShown());
    EXPECT_FALSE(box_->Source().IsSet());
    EXPECT_EQ(ShownStyle(), kSearchingBase);
    Matches({3, 0, 3});
    page_->Enter(0);
    EXPECT_TRUE(page_->IsListShown());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Match 0", "Match 2"}));
    EXPECT_EQ(box_->Source().strings, page_->Entries());
}

TEST_F(GameListPage, ACountPastTheListsEntriesReadsOnlyThem)
{
    online_.SetSession(24, 0);
    std::vector<uint32_t> states(kOnlineMatchEntryCount, 3);
    Matches(states);
    std::vector<std::string> expected;
    for (int i = 0; i < kOnlineMatchEntryCount; ++i)
        expected.push_back("Match " + std::to_string(i));
    for (int32_t count : {21, 255}) {
        block_->matchCount = count;
        page_->Enter(0);
        EXPECT_TRUE(page_->IsListShown()) << count;
        EXPECT_EQ(Lines(), expected) << count;
        page_->Exit(0);
    }
}

// The six designer Nodes are read by key: at width 4 they sit at 736 to 796, 12 bytes apart, and
// at this program's width the key finds each where the schema lays it out.
TEST_F(GameListPage, TheDesignerNodesAre736To796AtWidthFourAndFoundByKey)
{
    const uint32_t keys[] = {MenuPage_OnlineGameList::kListBoxKey,        MenuPage_OnlineGameList::kSearchingOverlayKey,
                             MenuPage_OnlineGameList::kNoneFoundOverlayKey, MenuPage_OnlineGameList::kSearchingStyleKey,
                             MenuPage_OnlineGameList::kFoundStyleKey,      MenuPage_OnlineGameList::kNoneFoundStyleKey};
    const FixedSchema& schema = PreparedFrameworkSchema();
    const FixedClass* gameList = nullptr;
    for (uint32_t c = 0; c < schema.classCount; ++c)
        if (std::string(schema.classes[c].name) == "Framework_MenuPage_OnlineGameList")
            gameList = &schema.classes[c];
    ASSERT_NE(gameList, nullptr);
    ASSERT_EQ(gameList->fieldCount, 6u);
    CQEntityClass* data = pageNode_->EntityInstance();
    const uint8_t* first = FindFrameworkField(data, keys[0]);
    ASSERT_NE(first, nullptr);
    for (uint32_t i = 0; i < 6; ++i) {
        const FixedField& field = schema.fields[gameList->firstField + i];
        EXPECT_EQ(field.key, keys[i]) << i;
        EXPECT_EQ(field.at4, 736u + 12u * i) << i;
        const uint8_t* found = FindFrameworkField(data, keys[i]);
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(found - first, FixedOffset(field, kNativePointerWidth) - FixedOffset(schema.fields[gameList->firstField],
                                                                                       kNativePointerWidth))
            << i;
    }
}

} // namespace
