// The online menu interface: events, pages and buttons, data slots and their change flags,
// messages, the delayed status line, menu texts and the text pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "engine/online/menu/online_menu.h"
#include "engine/online/session/online_page_actions.h"
#include "engine/resources/string_table_data.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/online_layer_scope.h"
#include "support/package_writer.h"
#include "support/test_ticks.h"

namespace {

using test_support::OnlineLayerScope;

constexpr uint32_t kHelloId = 0x11110001;
constexpr uint32_t kStatusId = 0x11110002;

int g_pressed = 0;
void Press(OnlineMenuPage*)
{
    ++g_pressed;
}

// A menu text table of two entries, attached to the block while it exists.
class MenuTexts {
public:
    explicit MenuTexts(OnlineStateBlock& block)
    {
        const test_support::Bytes bytes =
            test_support::StringTableRecord({{kHelloId, u"Hello", "hello", {}}, {kStatusId, u"Searching", "status", {}}});
        bytes_ = bytes;
        made_ = FixupStringTableResource(nullptr, "", 1, nullptr, bytes_.data(), uint32_t(bytes_.size()));
        table_.strings = reinterpret_cast<const StringTableData*>(made_);
        block.menuTextTable = &table_;
        block_ = &block;
    }
    ~MenuTexts()
    {
        block_->menuTextTable = nullptr;
        if (made_ != nullptr)
            bkFreeResource(made_);
    }
    bool Made() const { return made_ != nullptr; }

private:
    test_support::Bytes bytes_;
    bkResource* made_ = nullptr;
    OnlineMenuTextTable table_{};
    OnlineStateBlock* block_ = nullptr;
};

std::u16string Text(const uint16_t* text)
{
    std::u16string out;
    for (; text != nullptr && *text != 0; ++text)
        out += char16_t(*text);
    return out;
}

TEST(OnlineMenuBeforeStart, EveryCallDoesNothingWithoutTheRecords)
{
    OnlineMenu_PostEvent(5, 7, 1, 24);
    OnlineMenu_SetSlotText(3, kOnlineFillForce, nullptr);
    OnlineMenu_ShowMessage(kHelloId, 1, 2, 3, 4, 5, 6, 1);
    OnlineStatus_Set(10, kStatusId);
    OnlineStatus_Update();
    OnlineMenu_SetPage(OnlineMenu_Page(OnlinePage::HostLobby));
    EXPECT_EQ(OnlineMenu_CurrentPage(), nullptr);
    EXPECT_EQ(OnlineMenuText_Find(kHelloId), nullptr);
    const uint16_t text[] = {'a', 0};
    EXPECT_EQ(OnlineTextPool_Add(text), nullptr);
    EXPECT_EQ(OnlineGetSession(), nullptr);
}

TEST(OnlineMenuEvents, PostEventSetsOnlyTheNonZeroWordsAndTheModeEightFlag)
{
    OnlineLayerScope layer;
    const struct {
        int32_t state;
        int32_t mode;
        int32_t expectState;
        int32_t expectMode;
        int32_t expectModeEight;
    } cases[] = {
        {0, 7, 220, 7, 0},    // only the mode
        {175, 0, 175, 7, 0},  // only the state
        {0, 8, 175, 8, 1},    // mode 8 raises the flag
        {30, 0, 30, 8, 1},    // the flag follows the mode word, not the argument
        {40, 3, 40, 3, 0},
    };
    for (const auto& c : cases) {
        OnlineMenu_PostEvent(c.state, c.mode, 0);
        EXPECT_EQ(layer.Session().state, c.expectState) << c.state << "," << c.mode;
        EXPECT_EQ(layer.Session().mode, c.expectMode) << c.state << "," << c.mode;
        EXPECT_EQ(layer.Block().modeEight, c.expectModeEight) << c.state << "," << c.mode;
    }
    layer.Block().refresh = 1;
    OnlineMenu_PostEvent(219, 0, 0);
    EXPECT_EQ(layer.Block().refresh, 1);
    OnlineMenu_PostEvent(220, 0, 0);
    EXPECT_EQ(layer.Block().refresh, 0) << "220 clears the refresh flag";
}

TEST(OnlineMenuEvents, ReleasingTwentyFourClearsSlotsOneToTwentyTwoAndTheStatusLine)
{
    OnlineLayerScope layer;
    for (OnlineMenuSlot& slot : layer.Block().dataSlots)
        slot.changeFlags = kOnlineSlotChanged | kOnlineSlotContents;
    layer.Block().dataSlots[5].changeFlags |= kOnlineSlotShown;
    OnlineStatus_Set(0, kStatusId);
    ASSERT_EQ(layer.Session().statusLine.textId, kStatusId);
    OnlineMenu_PostEvent(0, 0, 1, kOnlineSlotAll);
    EXPECT_EQ(layer.Block().dataSlots[0].changeFlags, kOnlineSlotChanged | kOnlineSlotContents) << "never slot 0";
    for (int i = 1; i <= 22; ++i) {
        if (i == 5)
            continue;
        EXPECT_EQ(layer.Block().dataSlots[i].changeFlags, 0u) << "slot " << i;
    }
    // A slot the menus have shown is filled again as cleared.
    EXPECT_EQ(layer.Block().dataSlots[5].changeFlags,
              kOnlineSlotChanged | kOnlineSlotContents | kOnlineSlotShown | kOnlineSlotCleared);
    EXPECT_EQ(layer.Block().dataSlots[5].selection, -1);
    EXPECT_EQ(layer.Session().statusLine.textId, 0u);
    // Slot 3 alone clears the status line too; another slot does not.
    OnlineStatus_Set(0, kStatusId);
    OnlineMenu_PostEvent(0, 0, 1, 4);
    EXPECT_EQ(layer.Session().statusLine.textId, kStatusId);
    OnlineMenu_PostEvent(0, 0, 2, 4, 3);
    EXPECT_EQ(layer.Session().statusLine.textId, 0u);
}

TEST(OnlineMenuSlots, ClearingSetsKeepSelectionAndMarkableWhereListed)
{
    OnlineLayerScope layer;
    const std::vector<int> keep = {1, 4, 6, 11, 12, 17, 18, 20, 21};
    const std::vector<int> markable = {1, 2, 3, 4, 6, 7, 8, 11, 12, 17, 18, 20, 21, 22};
    for (int i = 0; i < kOnlineDataSlotCount; ++i) {
        const bool k = std::find(keep.begin(), keep.end(), i) != keep.end();
        const bool m = std::find(markable.begin(), markable.end(), i) != markable.end();
        EXPECT_EQ(layer.Block().dataSlots[i].keepSelection, uint32_t(k)) << i;
        EXPECT_EQ(layer.Block().dataSlots[i].markable, uint32_t(m)) << i;
    }
}

// One fill after another on one slot, with the flags each must leave (worked out by hand from
// the fill rules; the flags are cleared before every step but the first of each sequence).
struct FillStep {
    const char* what;
    enum Kind { List, Wide, Text, Clear } kind;
    int type;
    int32_t count;
    int items;  // which of three item arrays (0 = null)
    int32_t selection;
    bool shown;
    uint32_t flags;
};

void PrintTo(const FillStep& step, std::ostream* out)
{
    *out << step.what;
}

class OnlineMenuFills : public testing::TestWithParam<std::vector<FillStep>> {};

TEST_P(OnlineMenuFills, LeaveTheChangeFlagsOfTheirRules)
{
    OnlineLayerScope layer;
    static const uint32_t lists[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}};
    static const uint16_t word[] = {'x', 0};
    static const uint16_t* const wide[3][2] = {{word, word}, {word, word}, {word, word}};
    const uint8_t entries[3][24] = {};
    const int slotNumber = 4;  // keeps its selection
    OnlineMenuSlot& slot = layer.Block().dataSlots[slotNumber];
    for (const FillStep& step : GetParam()) {
        slot.changeFlags = step.shown ? kOnlineSlotShown : 0;
        OnlineGetMenuState()->changed = 0;
        const void* items = step.items == 0 ? nullptr : lists[step.items - 1];
        switch (step.kind) {
        case FillStep::List:
            OnlineMenu_SetSlotList(slotNumber, step.type, step.count, items, step.selection, 0);
            break;
        case FillStep::Wide:
            OnlineMenu_SetSlotWideList(slotNumber, step.type, step.count, step.items == 0 ? nullptr : wide[step.items - 1],
                                       step.selection, 0);
            break;
        case FillStep::Text:
            OnlineMenu_SetSlotText(slotNumber, step.type, step.items == 0 ? nullptr : entries[step.items - 1]);
            break;
        case FillStep::Clear:
            OnlineMenu_SetSlotList(slotNumber, kOnlineFillClear, 0, nullptr, 0, 0);
            break;
        }
        EXPECT_EQ(slot.changeFlags, step.flags) << step.what;
        EXPECT_EQ(slot.status, 0u) << step.what;
        const bool menuChanged = !step.shown || step.kind == FillStep::Clear;
        EXPECT_EQ(OnlineGetMenuState()->changed, uint32_t(menuChanged)) << step.what;
    }
}

const uint32_t kNew = kOnlineSlotChanged;
const uint32_t kContents = kOnlineSlotContents;
const uint32_t kSelection = kOnlineSlotSelection;
const uint32_t kWide = kOnlineSlotWide;
const uint32_t kShown = kOnlineSlotShown;

std::string SequenceName(const testing::TestParamInfo<std::vector<FillStep>>& info)
{
    static const char* const names[] = {"Lists", "WideThenList", "TextEntries"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, OnlineMenuFills,
    testing::Values(
        std::vector<FillStep>{
            {"a first list is new, with new contents and a new selection", FillStep::List, 0, 4, 1, 2, false,
             kNew | kContents | kSelection},
            {"the same list and selection again changes nothing but the new flag", FillStep::List, 0, 4, 1, 2, false,
             kNew},
            {"another selection", FillStep::List, 0, 4, 1, 3, false, kNew | kSelection},
            {"type 2 forces the contents flag", FillStep::List, 2, 4, 1, 3, false, kNew | kContents},
            {"another count", FillStep::List, 0, 3, 1, 3, false, kNew | kContents},
            {"another list, shown by the menus", FillStep::List, 0, 3, 2, 3, true, kShown | kContents},
            {"a clear sets only the cleared flag", FillStep::Clear, 1, 0, 0, 0, true, kShown | kOnlineSlotCleared}},
        std::vector<FillStep>{
            {"a wide list carries 0x10", FillStep::Wide, 0, 2, 1, -1, false, kNew | kContents | kSelection | kWide},
            {"a list after it drops 0x10", FillStep::List, 0, 2, 1, -1, false, kNew | kContents}},
        std::vector<FillStep>{
            {"a text entry is new with new contents, never a selection", FillStep::Text, 0, 1, 1, 0, false,
             kNew | kContents},
            {"the same entry again", FillStep::Text, 0, 1, 1, 0, false, kNew},
            {"another entry", FillStep::Text, 0, 1, 2, 0, false, kNew | kContents},
            {"no entry", FillStep::Text, 0, 0, 0, 0, false, kNew | kContents}}),
    SequenceName);

TEST(OnlineMenuSlots, ATextEntryNamesTheRecordsIdAndANullListItemsTheValuesId)
{
    OnlineLayerScope layer;
    uint8_t entry[24] = {};
    OnlineMenu_SetSlotText(2, kOnlineFillForce, entry);
    const OnlineMenuSlot& text = layer.Block().dataSlots[2];
    EXPECT_EQ(text.items, entry + 16);
    EXPECT_EQ(text.count, 1);
    EXPECT_EQ(text.value, reinterpret_cast<uintptr_t>(entry));
    EXPECT_EQ(text.selection, -1);
    EXPECT_EQ(text.askedSelection, -1);
    OnlineMenu_SetSlotList(7, kOnlineFillSet, 1, nullptr, 0, reinterpret_cast<uintptr_t>(entry));
    EXPECT_EQ(layer.Block().dataSlots[7].items, entry + kStringEntryId);
    OnlineMenu_SetSlotText(2, kOnlineFillSet, nullptr);
    EXPECT_EQ(text.count, 0);
    EXPECT_EQ(text.items, nullptr);
    // Numbers outside the 23 slots are ignored.
    OnlineMenu_SetSlotText(23, kOnlineFillForce, entry);
    OnlineMenu_SetSlotText(-1, kOnlineFillForce, entry);
}

TEST(OnlineMenuPages, SettingAPageEnablesItsButtonSlotsAndMarksItsSlotOnce)
{
    OnlineLayerScope layer;
    OnlineMenuState* menu = OnlineGetMenuState();
    OnlineMenuPage* results = OnlineMenu_Page(OnlinePage::CustomSearchResults);
    results->selection = 3;
    OnlineMenu_SetPage(results);
    EXPECT_EQ(OnlineMenu_CurrentPage(), results);
    const uint32_t labels[4] = {0xf50401e3, 0xe35a2a84, 0, 0xccd0fc52};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(menu->buttonLabels[i], labels[i]) << i;
    for (int b = 0; b < kOnlineButtonSlots; ++b)
        EXPECT_EQ(menu->buttonEnabled[b], uint32_t(b == 1 || b == 2 || b == 8)) << "slot " << b;
    EXPECT_EQ(menu->buttonLabel[8], 0xccd0fc52u);
    EXPECT_EQ(menu->buttonCallback[1], &OnlineMatchListPage_Join);
    EXPECT_EQ(menu->selection, 3);
    EXPECT_EQ(layer.Block().dataSlots[4].marked, 1u);
    // Again: nothing moves, the mark is not touched.
    layer.Block().dataSlots[4].marked = 0;
    menu->changed = 0;
    OnlineMenu_SetPage(results);
    EXPECT_EQ(layer.Block().dataSlots[4].marked, 0u);
    EXPECT_EQ(menu->changed, 0u);
    EXPECT_EQ(menu->buttonEnabled[8], 1u);
    // A page whose only secondary button is the invite overlay in slot 12.
    OnlineMenu_SetPage(OnlineMenu_Page(OnlinePage::ClientLobby));
    for (int b = 0; b < kOnlineButtonSlots; ++b)
        EXPECT_EQ(menu->buttonEnabled[b], uint32_t(b == 2 || b == 12)) << "slot " << b;
    EXPECT_EQ(menu->buttonCallback[12], &OnlineInviteButton);
    // Reset forgets the page.
    OnlineMenu_ResetButtons();
    EXPECT_EQ(OnlineMenu_CurrentPage(), nullptr);
    for (int b = 0; b < kOnlineButtonSlots; ++b)
        EXPECT_EQ(menu->buttonEnabled[b], 0u);
    EXPECT_EQ(menu->changed, 1u);
}

TEST(OnlineMenuPages, AMarkSlotThatIsNotMarkableStaysUnmarked)
{
    OnlineLayerScope layer;
    layer.Block().dataSlots[3].markable = 0;
    OnlineMenu_SetPage(OnlineMenu_Page(OnlinePage::Searching));
    EXPECT_EQ(layer.Block().dataSlots[3].marked, 0u);
    OnlineMenuPage* page = OnlineMenu_Page(OnlinePage::MatchType);
    page->itemCount = 5;
    page->selection = 2;
    OnlineMenu_ResetPage(page);
    EXPECT_EQ(page->itemCount, 0);
    EXPECT_EQ(OnlineGetMenuState()->selection, 0);
    EXPECT_EQ(OnlineMenu_CurrentPage(), page);
}

TEST(OnlineMenuMessages, AMessageWithoutAnAcceptButtonKeepsItselfOnAccept)
{
    OnlineLayerScope layer;
    MenuTexts texts(layer.Block());
    ASSERT_TRUE(texts.Made());
    OnlineMenu_PostEvent(40, 3, 0);
    OnlineStatus_Set(0, kStatusId);
    OnlineMenu_ShowMessage(kHelloId, 0, 0, 0, 0xaf4aca09, 3, 32, 1);
    EXPECT_EQ(layer.Session().state, kOnlineStateMessage);
    EXPECT_EQ(layer.Session().stateBeforeMessage, 40);
    EXPECT_EQ(layer.Session().statusLine.textId, 0u) << "showing a message clears the status line";
    EXPECT_EQ(layer.Block().refresh, 1);
    EXPECT_EQ(OnlineMenu_CurrentPage(), OnlineMenu_Page(OnlinePage::Message));
    EXPECT_EQ(OnlineGetMenuState()->buttonLabels[0], 0u);
    EXPECT_EQ(OnlineGetMenuState()->buttonLabels[1], 0xaf4aca09u);
    const OnlineMenuSlot& slot = layer.Block().dataSlots[kOnlineSlotMessage];
    ASSERT_NE(layer.Block().messageTextEntry, nullptr);
    EXPECT_EQ(slot.value, reinterpret_cast<uintptr_t>(layer.Block().messageTextEntry));
    EXPECT_EQ(Text(OnlineMenuText_Get(kHelloId)), u"Hello");

    OnlineMenu_ErrorAccept(nullptr);
    EXPECT_EQ(layer.Session().state, kOnlineStateMessage);
    EXPECT_EQ(layer.Session().mode, 3);
    EXPECT_EQ(OnlineMenu_CurrentPage(), OnlineMenu_Page(OnlinePage::Message));
    OnlineMenu_ErrorCancel(nullptr);
    EXPECT_EQ(layer.Session().state, 32);
    EXPECT_EQ(layer.Session().mode, 3);
    EXPECT_EQ(OnlineMenu_CurrentPage(), nullptr);
    // Outside state 2 the message buttons do nothing.
    OnlineMenu_ErrorCancel(nullptr);
    EXPECT_EQ(layer.Session().state, 32);
}

TEST(OnlineMenuMessages, ErrorMessagesPickTheirTextsByCodeAndReshowKeepsTheText)
{
    OnlineLayerScope layer;
    const struct {
        bool search;
        int32_t code;
        uint32_t text;
    } cases[] = {{false, 5, 0x86bc7d51}, {false, 0, 0xe28c50dc}, {true, -1, 0xd780cbb8}, {true, 0, 0x12387829}};
    for (const auto& c : cases) {
        OnlineMenu_PostEvent(12, 3, 0);
        if (c.search)
            OnlineMessage_SearchError(c.code, 9, 77);
        else
            OnlineMessage_LobbyError(c.code, 9, 77);
        const OnlineMessage& m = layer.Session().message;
        EXPECT_EQ(m.textId, c.text);
        EXPECT_EQ(m.acceptLabel, 0u);
        EXPECT_EQ(m.cancelLabel, 0xaf4aca09u);
        EXPECT_EQ(m.cancelMode, 9);
        EXPECT_EQ(m.cancelState, 77);
        EXPECT_EQ(layer.Session().state, kOnlineStateMessage);
    }
    OnlineMessage_Reshow(0xa6c8f167, 3, 11, 0, 0, 0);
    EXPECT_EQ(layer.Session().message.textId, 0x12387829u);
    EXPECT_EQ(OnlineGetMenuState()->buttonLabels[0], 0xa6c8f167u);
    EXPECT_EQ(OnlineGetMenuState()->buttonLabels[1], 0u);
    OnlineMenu_ErrorAccept(nullptr);
    EXPECT_EQ(layer.Session().state, 11);
    // A message stored without the show flag changes no page or state.
    OnlineMenu_ShowMessage(0x1234, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(layer.Session().state, 11);
    EXPECT_EQ(layer.Session().message.textId, 0x1234u);
}

TEST(OnlineMenuStatus, TheLineShowsOnTheFirstFrameItsDelayHasPassed)
{
    OnlineLayerScope layer;
    MenuTexts texts(layer.Block());
    test_support::g_testTicks = 1000;
    bSetTickSource(test_support::TestTicks, 1000);
    const OnlineMenuSlot& slot = layer.Block().dataSlots[kOnlineSlotStatus];
    OnlineStatus_Set(500, kStatusId);
    const struct {
        uint64_t at;
        bool shown;
    } frames[] = {{1000, false}, {1250, false}, {1499, false}, {1500, true}, {1520, true}};
    for (const auto& frame : frames) {
        test_support::g_testTicks = frame.at;
        OnlineStatus_Update();
        EXPECT_EQ(slot.count == 1, frame.shown) << "at " << frame.at;
    }
    EXPECT_EQ(slot.value, reinterpret_cast<uintptr_t>(OnlineMenuText_Find(kStatusId)));
    // Cleared: the slot is released on the next frame.
    OnlineStatus_Set(0, 0);
    OnlineStatus_Update();
    EXPECT_EQ(slot.changeFlags, 0u);
    // An id that is in no table fills the slot with no entry.
    OnlineStatus_Set(0, 0x0BADBEEF);
    OnlineStatus_Update();
    EXPECT_EQ(slot.count, 0);
    EXPECT_NE(slot.changeFlags & kOnlineSlotContents, 0u);
    bSetTickSource(nullptr, 0);
}

TEST(OnlineMenuTexts, ThePoolTakesAtMost128TextsAnd1023Units)
{
    OnlineLayerScope layer;
    const uint16_t one[] = {'a', 0};
    for (int i = 0; i < kOnlineTextPointers; ++i)
        ASSERT_NE(OnlineTextPool_Add(one), nullptr) << i;
    EXPECT_EQ(OnlineTextPool_Add(one), nullptr) << "text 129";
    EXPECT_EQ(layer.Block().textCount, 128);
    EXPECT_EQ(layer.Block().textPoolUsed, 256);

    layer.Block().textCount = 0;
    layer.Block().textPoolUsed = 0;
    std::vector<uint16_t> long1(1000, 'b');
    long1.push_back(0);
    const uint16_t* pooled = OnlineTextPool_Add(long1.data());
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(pooled[999], 'b');
    EXPECT_EQ(pooled[1000], 0);
    EXPECT_EQ(layer.Block().textPoolUsed, 1001);
    // 1001 + 22 + 1 = 1024: refused; 21 units fit.
    std::vector<uint16_t> rest(22, 'c');
    rest.push_back(0);
    EXPECT_EQ(OnlineTextPool_Add(rest.data()), nullptr);
    rest.erase(rest.begin());
    EXPECT_NE(OnlineTextPool_Add(rest.data()), nullptr);
    EXPECT_EQ(layer.Block().textPoolUsed, 1023);
    EXPECT_EQ(layer.Block().texts[1], &layer.Block().textPool[1001]);
}

TEST(OnlineMenuTexts, MenuTextsAreFoundByIdOnly)
{
    OnlineLayerScope layer;
    EXPECT_EQ(OnlineMenuText_Find(kHelloId), nullptr) << "no table";
    MenuTexts texts(layer.Block());
    EXPECT_NE(OnlineMenuText_Find(kHelloId), nullptr);
    EXPECT_EQ(OnlineMenuText_Find(0), nullptr);
    EXPECT_EQ(OnlineMenuText_Find(0x12345678), nullptr);
    EXPECT_EQ(Text(OnlineMenuText_Get(kStatusId)), u"Searching");
    EXPECT_EQ(OnlineMenuText_Get(0x12345678), nullptr);
}

TEST(OnlineMenuEvents, StoppingASearchGoesIdleAndClearsItsWords)
{
    OnlineLayerScope layer;
    layer.Block().searchRunning = 1;
    layer.Session().quickMatchPlayersAsked = 4;
    layer.Session().quickMatchPlayersInUse = 4;
    layer.Block().dataSlots[1].changeFlags = kOnlineSlotChanged;
    OnlineMenu_PostEvent(52, 3, 0);
    OnlineStopSearch();
    EXPECT_EQ(layer.Session().state, 220);
    EXPECT_EQ(layer.Session().mode, 1);
    EXPECT_EQ(layer.Block().searchRunning, 0);
    EXPECT_EQ(layer.Session().quickMatchPlayersAsked, 0);
    EXPECT_EQ(layer.Block().dataSlots[1].changeFlags, 0u);
}

TEST(OnlineMenuPages, ThePagesCarryTheirButtonsLabelsAndMarks)
{
    const struct {
        OnlinePage page;
        OnlineButtonCallback callbacks[4];
        uint32_t labels[4];
        int slots[4];
        int mark;
    } pages[] = {
        {OnlinePage::HostLobby,
         {OnlineLobbyPage_Start, OnlineLobbyPage_Leave, nullptr, OnlineInviteButton},
         {0xe2c16a88, 0xef824c51, 0, 0x0ec31fb9},
         {1, 2, 0, 12},
         0},
        {OnlinePage::HostGame, {nullptr, OnlineGamePage_HostBack, nullptr, nullptr}, {0, 0xef824c51, 0, 0}, {0, 2, 0, 0}, 0},
        {OnlinePage::ClientGame, {nullptr, OnlineGamePage_ClientBack, nullptr, nullptr}, {0, 0xef824c51, 0, 0}, {0, 2, 0, 0}, 0},
        {OnlinePage::MatchType,
         {OnlineMatchTypePage_Select, OnlineMatchTypePage_Back, nullptr, nullptr},
         {0xead811ea, 0xe35a2a84, 0, 0},
         {1, 2, 0, 0},
         0},
        {OnlinePage::CustomSearchEmpty,
         {nullptr, OnlineMatchPage_Back, OnlineMatchPage_Create, OnlineMatchPage_Refresh},
         {0, 0xe35a2a84, 0x10c18268, 0xccd0fc52},
         {0, 2, 9, 8},
         0},
        {OnlinePage::Searching, {nullptr, OnlineSearchPage_Cancel, nullptr, nullptr}, {0, 0xe35a2a84, 0, 0}, {0, 2, 0, 0}, 3},
        {OnlinePage::QuickMatchAny,
         {nullptr, OnlineMatchPage_Back, OnlineMatchPage_Create, OnlineMatchPage_Refresh},
         {0, 0xe35a2a84, 0x10c18268, 0xf9dc6736},
         {0, 2, 9, 8},
         0},
        {OnlinePage::QuickMatchCount,
         {nullptr, OnlineMatchPage_Back, nullptr, OnlineMatchPage_Refresh},
         {0, 0xe35a2a84, 0, 0xf9dc6736},
         {0, 2, 0, 8},
         0},
        {OnlinePage::Joining, {nullptr, OnlineMatchPage_Back, nullptr, nullptr}, {0, 0xe35a2a84, 0, 0}, {0, 2, 0, 0}, 0},
        {OnlinePage::Creating, {nullptr, OnlineCreatePage_Cancel, nullptr, nullptr}, {0, 0xe35a2a84, 0, 0}, {0, 2, 0, 0}, 0},
        {OnlinePage::Message, {OnlineMenu_ErrorAccept, OnlineMenu_ErrorCancel, nullptr, nullptr}, {0, 0, 0, 0}, {1, 2, 0, 0}, 2},
    };
    for (const auto& p : pages) {
        const OnlineMenuPage* page = OnlineMenu_Page(p.page);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(page->callbacks[i], p.callbacks[i]) << int(p.page) << ":" << i;
            if (p.callbacks[i] != nullptr) {
                EXPECT_EQ(page->labels[i], p.labels[i]) << int(p.page) << ":" << i;
                EXPECT_EQ(page->buttonSlots[i], p.slots[i]) << int(p.page) << ":" << i;
            }
        }
        EXPECT_EQ(page->markSlot, p.mark) << int(p.page);
        EXPECT_EQ(page->extra, nullptr);
    }
}

TEST(OnlineMenuPages, AnEnabledButtonRunsThroughItsSlotsCallback)
{
    OnlineLayerScope layer;
    OnlineMenuPage page{0, 0, {nullptr, nullptr, nullptr, Press}, {0, 0, 0, 42}, {0, 0, 0, 14}, 0, nullptr};
    g_pressed = 0;
    OnlineMenu_SetPage(&page);
    ASSERT_EQ(OnlineGetMenuState()->buttonEnabled[14], 1u);
    OnlineGetMenuState()->buttonCallback[14](&page);
    EXPECT_EQ(g_pressed, 1);
    EXPECT_EQ(OnlineGetMenuState()->buttonLabels[3], 42u);
    OnlineMenu_ResetButtons();
}

// The slot's twelve fields in their order, with its pointer-holding words of width P.
template <typename P>
struct SlotAtWidth {
    uint32_t status;
    P items;
    P texts;
    P value;
    int32_t count;
    int32_t selection;
    int32_t askedSelection;
    uint32_t changeFlags;
    uint32_t keepSelection;
    uint32_t markable;
    uint32_t marked;
    uint32_t bound;
};

TEST(OnlineMenuSlotLayout, TwelveWordsAtWidthFourInTheirOrder)
{
    EXPECT_EQ(sizeof(SlotAtWidth<uint32_t>), 12u * 4u);
    using Native = SlotAtWidth<const void*>;
    EXPECT_EQ(sizeof(OnlineMenuSlot), sizeof(Native));
    EXPECT_EQ(offsetof(OnlineMenuSlot, items), offsetof(Native, items));
    EXPECT_EQ(offsetof(OnlineMenuSlot, texts), offsetof(Native, texts));
    EXPECT_EQ(offsetof(OnlineMenuSlot, value), offsetof(Native, value));
    EXPECT_EQ(offsetof(OnlineMenuSlot, count), offsetof(Native, count));
    EXPECT_EQ(offsetof(OnlineMenuSlot, changeFlags), offsetof(Native, changeFlags));
    EXPECT_EQ(offsetof(OnlineMenuSlot, bound), offsetof(Native, bound));
}

} // namespace
