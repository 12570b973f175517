// The PC online mode on the real mode stack with the online menu world loaded through the
// package handler: the menu sector's references bound to the data slots, the text table handed
// to the state block, the match-type list shown as cloned string overlays, dimming, the
// selected list's input (dead zone, actions, null callbacks), its action buttons, TOBack and
// the menus' use, the wrappers, and the mode's end.

#include "online_menu_world_fixture.h"

#include "engine/behaviours/control_behaviours.h"
#include "program/online_layer_port.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace online_menu_world;

TEST_F(OnlineMenuWorldRun, TheMenuSectorsReferencesAreBoundAndTheTextTableHandedOver)
{
    CQMode_PCOnline* mode = Load();
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mode->LoadState(), kWorldLoadRunning) << "reader flags 0x" << std::hex << mode->reader.flags;
    ASSERT_EQ(mode->onlineActive, 1);
    ASSERT_EQ(mode->menusBound, 1);
    EXPECT_STREQ(mode->Name(), "CQMode_Online");

    struct Bound {
        int index;
        const char* node;
        bool list;
    };
    const Bound bound[] = {{1, "MainMenu", true}, {2, "ErrorMsg", true}, {13, "Button1", false}};
    for (int i = 0; i < kOnlineMenuNodeCount; ++i) {
        SCOPED_TRACE(i);
        const Bound* expected = nullptr;
        for (const Bound& b : bound)
            expected = b.index == i ? &b : expected;
        if (expected == nullptr) {
            EXPECT_EQ(mode->menuNodes[i], nullptr);
            continue;
        }
        ASSERT_NE(mode->menuNodes[i], nullptr);
        EXPECT_EQ(mode->menuNodes[i]->node->NameHashField(), HashName(expected->node));
        EXPECT_EQ(mode->menuNodes[i]->IsA(CQWorldNodeOnlineMenu::GetTypeId()), expected->list);
        EXPECT_TRUE(mode->menuNodes[i]->IsA(CQBehaviourRefPoint::GetTypeId()));
        if (expected->list) {
            EXPECT_EQ(block_->dataSlots[i].bound, 1u);
        }
    }
    CQSector* sector = mode->FindSectorByName("OnlineMenus");
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(sector->sectorFlags & kOnlineMenuSectorFlags, kOnlineMenuSectorFlags);
    ASSERT_NE(mode->toBackBehaviour, nullptr);
    EXPECT_EQ(mode->toBackBehaviour->node->NameHashField(), HashName("TOBack"));

    // The list's one child button (the plain child is not one), its parts hidden; the template
    // and the frame hidden until the list shows.
    CQWorldNodeOnlineMenu* list = List(mode, 1);
    ASSERT_NE(list->controller, nullptr);
    ASSERT_EQ(list->childButtonCount, 1);
    EXPECT_EQ(list->childButtons[0]->node->NameHashField(), HashName("MainMenuSelect"));
    for (const char* hidden : {"MainMenuSelectLabel", "MainMenuSelectBack", "MainMenuItem", "MainMenuFrame"}) {
        CQWorldNode* node = mode->FindNodeByHash(HashName(hidden));
        ASSERT_NE(node, nullptr) << hidden;
        EXPECT_EQ(node->Flags() & kNodeEnabled, 0u) << hidden;
    }
    EXPECT_FLOAT_EQ(list->templateY, 100.0f);

    // The sector's designer asset was kept at binding, before its table loaded.
    // The text table: its two entries, the indices 0 and 1.
    ASSERT_NE(block_->menuTextTable, nullptr);
    ASSERT_NE(block_->menuTextIndices, nullptr);
    EXPECT_EQ(block_->menuTextIndices[0], 0);
    EXPECT_EQ(block_->menuTextIndices[1], 1);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(OnlineMenuText_Get(0xe35a2a84))), u"Back");
}

struct UnboundCase {
    const char* name;
    test_support::OnlineMenuWorldPlan plan;
    bool bound;
};

class OnlineMenuWorldUnbound : public OnlineMenuWorldRun, public testing::WithParamInterface<UnboundCase> {};

TEST_P(OnlineMenuWorldUnbound, NothingOfTheSectorIsBound)
{
    CQMode_PCOnline* mode = Load(GetParam().plan);
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mode->LoadState(), kWorldLoadRunning);
    EXPECT_EQ(mode->menusBound, GetParam().bound ? 1 : 0);
    EXPECT_EQ(mode->menuNodes[1], nullptr);
    for (int i = 0; i < kOnlineMenuNodeCount && !GetParam().bound; ++i) {
        EXPECT_EQ(mode->menuNodes[i], nullptr) << i;
    }
}

test_support::OnlineMenuWorldPlan TwoSectors()
{
    test_support::OnlineMenuWorldPlan plan;
    plan.menuSectors = 2;
    return plan;
}

test_support::OnlineMenuWorldPlan PlainReferencePoint()
{
    test_support::OnlineMenuWorldPlan plan;
    plan.mainMenuClass = CQBehaviourRefPoint::kClassName;
    return plan;
}

INSTANTIATE_TEST_SUITE_P(Sectors, OnlineMenuWorldUnbound,
                         testing::Values(UnboundCase{"TwoMenuSectors", TwoSectors(), false},
                                         UnboundCase{"ReferenceToAnotherClass", PlainReferencePoint(), true}),
                         [](const testing::TestParamInfo<UnboundCase>& info) { return std::string(info.param.name); });

TEST_F(OnlineMenuWorldRun, TwentyTextsShowAsSixteenClonesStackedDownwards)
{
    CQMode_PCOnline* mode = Load();
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mode->menusBound, 1);
    std::vector<std::u16string> texts;
    for (int i = 0; i < 20; ++i)
        texts.push_back(u"Match " + std::u16string(1, char16_t(u'A' + i)));
    std::vector<const uint16_t*> pointers;
    for (const std::u16string& text : texts)
        pointers.push_back(reinterpret_cast<const uint16_t*>(text.c_str()));
    ShowMainMenu(mode, pointers, 0);
    CQWorldNodeOnlineMenu* list = List(mode, 1);
    EXPECT_EQ(block_->dataSlots[1].count, 16);
    ASSERT_EQ(list->ItemCount(), 16);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(list->items[i], nullptr);
        // "CopyOf%s" continues the source's name hash, whose text is not known: the clone keeps it.
        EXPECT_EQ(list->items[i]->NameHashField(), HashName("MainMenuItem"));
        EXPECT_NE(list->items[i], list->itemTemplate);
        BehaviourStringOverlay* overlay = list->ItemOverlay(i);
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(TextOf(overlay), texts[i]);
        EXPECT_FLOAT_EQ(overlay->channels.channel[kOverlayPositionY].value, 100.0f - 20.0f * float(i));
        EXPECT_NE(list->items[i]->Flags() & kNodeEnabled, 0u);
    }
    EXPECT_NE(mode->FindNodeByHash(HashName("MainMenuFrame"))->Flags() & kNodeEnabled, 0u);
    EXPECT_NE(block_->dataSlots[1].changeFlags & kOnlineSlotShown, 0u);

    // Frames without a change build nothing.
    CQWorldNode* first = list->items[0];
    Frame();
    Frame();
    EXPECT_EQ(list->items[0], first);

    // The slot cleared hides the list and deletes the clones.
    OnlineMenu_SetSlotWideList(kOnlineSlotMatchTypes, kOnlineFillClear, 0, nullptr, 0, 0);
    Frame();
    EXPECT_EQ(list->ItemCount(), 0);
    EXPECT_EQ(list->selected, 0);
    EXPECT_EQ(list->shown, 0);
}

TEST_F(OnlineMenuWorldRun, AnIdListShowsItsTextsAndDotsWhereTheIdIsZero)
{
    CQMode_PCOnline* mode = Load();
    ASSERT_NE(mode, nullptr);
    const uint32_t ids[] = {0xead811ea, 0, 0xe35a2a84};
    OnlineMenu_SetSlotList(kOnlineSlotMatchTypes, kOnlineFillSet, 3, ids, 0, 0);
    Frame();
    CQWorldNodeOnlineMenu* list = List(mode, 1);
    ASSERT_EQ(list->ItemCount(), 3);
    EXPECT_EQ(list->ItemOverlay(0)->stringId, 0xead811eau);
    EXPECT_EQ(TextOf(list->ItemOverlay(1)), u"..");
    EXPECT_EQ(list->ItemOverlay(2)->stringId, 0xe35a2a84u);
}

TEST_F(OnlineMenuWorldRun, UnderKeepSelectionTheOtherItemsAreDimmedToThreeQuarters)
{
    CQMode_PCOnline* mode = Load();
    ASSERT_NE(mode, nullptr);
    const std::u16string a = u"Quick", b = u"Custom", c = u"Create";
    ShowMainMenu(mode, {reinterpret_cast<const uint16_t*>(a.c_str()), reinterpret_cast<const uint16_t*>(b.c_str()),
                        reinterpret_cast<const uint16_t*>(c.c_str())},
                 1);
    CQWorldNodeOnlineMenu* list = List(mode, 1);
    ASSERT_EQ(block_->dataSlots[1].keepSelection, 1u);
    ASSERT_EQ(list->ItemCount(), 3);
    // 127 * 0.75 truncated is 95; alpha stays.
    const float expected[] = {95.0f, 127.0f, 95.0f};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& channel = list->ItemOverlay(i)->channels.channel;
        for (int rgb = 0; rgb < 3; ++rgb)
            EXPECT_FLOAT_EQ(channel[kOverlayRed + rgb].value * 127.0f, expected[i]);
        EXPECT_FLOAT_EQ(channel[kOverlayAlpha].value * 127.0f, 127.0f);
    }
    EXPECT_EQ(block_->dataSlots[1].changeFlags & kOnlineSlotSelection, 0u);
}

// Navigation by the up-down axis: the dead zone is exclusive and each side moves by one.
struct AxisCase {
    const char* name;
    int32_t value;  // of 100
    int32_t selection;
    int32_t start = 2;
};

class OnlineMenuAxis : public OnlineMenuWorldRun, public testing::WithParamInterface<AxisCase> {};

TEST_P(OnlineMenuAxis, MovesThePageSelectionOnlyBeyondTheDeadZone)
{
    CQMode_PCOnline* mode = Load();
    ASSERT_NE(mode, nullptr);
    const std::u16string t = u"x";
    const auto* p = reinterpret_cast<const uint16_t*>(t.c_str());
    ShowMainMenu(mode, {p, p, p, p, p}, 2);
    OnlineMenuPage page{};
    page.itemCount = 5;
    page.selection = GetParam().start;
    OnlineMenu_SetPage(&page);
    SetChannel(List(mode, 1), 0, 1, GetParam().value, 100);
    Frame();
    EXPECT_EQ(page.selection, GetParam().selection);
    EXPECT_EQ(OnlineGetMenuState()->selection, GetParam().selection);
    EXPECT_EQ(OnlineGetMenuState()->actionController, 0);
}

INSTANTIATE_TEST_SUITE_P(DeadZone, OnlineMenuAxis,
                         testing::Values(AxisCase{"ExactlyPointSixStays", 60, 2}, AxisCase{"PointSixOneMovesDown", 61, 3},
                                         AxisCase{"MinusPointSixStays", -60, 2},
                                         AxisCase{"MinusPointSixOneMovesUp", -61, 1}, AxisCase{"FullDown", 100, 3},
                                         AxisCase{"DownAtTheLastItemStays", 100, 4, 4},
                                         AxisCase{"UpAtTheFirstItemStays", -100, 0, 0}),
                         [](const testing::TestParamInfo<AxisCase>& info) { return std::string(info.param.name); });

// With the up-down axis at rest, the left-right axis beyond the dead zone is the extra action:
// the page's extra callback, the direction in the menu record.
TEST_F(OnlineMenuWorldRun, TheLeftRightAxisIsTheExtraActionWithItsDirection)
{
    CQMode_PCOnline* mode = Load();
    ASSERT_NE(mode, nullptr);
    const std::u16string t = u"x";
    const auto* p = reinterpret_cast<const uint16_t*>(t.c_str());
    ShowMainMenu(mode, {p, p}, 0);
    OnlineMenuPage page{};
    page.itemCount = 2;
    page.extra = KeepPageCall;
    OnlineMenu_SetPage(&page);
    SetChannel(List(mode, 1), 0, 1, 30, 100);
    SetChannel(List(mode, 1), 1, 1, -70, 100);
    Frame();
    ASSERT_EQ(g_pageCalls.size(), 1u);
    EXPECT_EQ(g_pageCalls[0], &page);
    EXPECT_EQ(page.selection, 0) << "no navigation";
    EXPECT_EQ(OnlineGetMenuState()->actionPulses[4], -1);
    EXPECT_EQ(List(mode, 1)->extraDirection, -1);
    EXPECT_EQ(List(mode, 1)->selectedAction, kOnlineActionExtra);
}

TEST_F(OnlineMenuWorldRun, TheForwardChannelCallsThePrimarySelectWithControllerZero)
{
    CQMode_PCOnline* mode = Load();
    ASSERT_NE(mode, nullptr);
    const std::u16string t = u"x";
    const auto* p = reinterpret_cast<const uint16_t*>(t.c_str());
    ShowMainMenu(mode, {p, p}, 0);
    OnlineMenuPage page{};
    page.itemCount = 2;
    page.callbacks[0] = KeepPageCall;
    page.labels[0] = 0xead811ea;
    page.buttonSlots[0] = 1;
    OnlineMenu_SetPage(&page);
    OnlineGetMenuState()->actionController = 3;
    SetChannel(List(mode, 1), 2, 1, 1, 1);
    Frame();
    ASSERT_EQ(g_pageCalls.size(), 1u);
    EXPECT_EQ(g_pageCalls[0], &page);
    EXPECT_EQ(OnlineGetMenuState()->actionController, 0);
    EXPECT_EQ(OnlineGetMenuState()->actionPulses[0], 1);
    // The action button of the page's select slot is the list's own child, labelled.
    CQWorldNodeOnlineButton* select = List(mode, 1)->actionButtons[1];
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->node->NameHashField(), HashName("MainMenuSelect"));
    EXPECT_EQ(select->shown, 1);
    EXPECT_EQ(TextOf(select->label), u"Select");
    EXPECT_NE(select->label->node->Flags() & kNodeEnabled, 0u);
    // The pulse is cleared in the next frame, and a channel no longer pressed calls nothing.
    SetChannel(List(mode, 1), 2, 0, 0, 1);
    Frame();
    EXPECT_EQ(g_pageCalls.size(), 1u);
    EXPECT_EQ(OnlineGetMenuState()->actionPulses[0], 0);
}

TEST_F(OnlineMenuWorldRun, AButtonSlotWithoutItsCallbackDoesNothingAndWithItCallsOnce)
{
    CQMode_PCOnline* mode = Load();
    ASSERT_NE(mode, nullptr);
    const std::u16string t = u"x";
    const auto* p = reinterpret_cast<const uint16_t*>(t.c_str());
    ShowMainMenu(mode, {p}, 0);
    OnlineMenuPage page{};
    page.itemCount = 1;
    OnlineMenu_SetPage(&page);
    OnlineMenuState* menu = OnlineGetMenuState();
    // Slot 12 (the invite channel) enabled without a callback, then with one.
    menu->buttonEnabled[12] = 1;
    menu->buttonCallback[12] = nullptr;
    SetChannel(List(mode, 1), 4, 1, 1, 1);
    Frame();
    EXPECT_EQ(g_buttonCalls, 0);
    menu->buttonCallback[12] = CountButtonCall;
    Frame();
    EXPECT_EQ(g_buttonCalls, 1);
    // A disabled slot's channel is not an action.
    menu->buttonEnabled[12] = 0;
    Frame();
    EXPECT_EQ(g_buttonCalls, 1);
}

TEST_F(OnlineMenuWorldRun, TheCancelButtonIsFoundAmongTheSectorsButtons)
{
    CQMode_PCOnline* mode = Load();
    ASSERT_NE(mode, nullptr);
    const std::u16string t = u"x";
    const auto* p = reinterpret_cast<const uint16_t*>(t.c_str());
    ShowMainMenu(mode, {p}, 0);
    OnlineMenuPage page{};
    page.itemCount = 1;
    page.callbacks[1] = KeepPageCall;
    page.labels[1] = 0xe35a2a84;
    page.buttonSlots[1] = 2;
    OnlineMenu_SetPage(&page);
    Frame();
    CQWorldNodeOnlineButton* back = List(mode, 1)->actionButtons[2];
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back, mode->menuNodes[13]);
    EXPECT_EQ(TextOf(back->label), u"Back");
    EXPECT_EQ(List(mode, 1)->actionButtons[1], nullptr) << "the page has no select button";
    EXPECT_EQ(OnlineGetMenuState()->changed, 0u);
    // Hiding the list hides its buttons.
    List(mode, 1)->Hide();
    EXPECT_EQ(back->shown, 0);
    EXPECT_EQ(back->label->node->Flags() & kNodeEnabled, 0u);
}

TEST_F(OnlineMenuWorldRun, AClosedSessionStateEndsTheMenusUseAndHidesTOBackTheFrameAfter)
{
    CQMode_PCOnline* mode = Load();
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(OnlineGetSession(), nullptr);
    CQWorldNode* toBack = mode->toBackBehaviour->node;
    // The match menu opened: the menus are in use and TOBack shows.
    Frame();
    ASSERT_EQ(OnlineMode_OpenMatchMenu(0), 1);
    Frame();
    EXPECT_EQ(mode->menusInUse, 1);
    EXPECT_NE(toBack->Flags() & kNodeEnabled, 0u);
    // Back in the idle state (where the update answers idle).
    OnlineMenu_PostEvent(kOnlineStateIdle, kOnlineModeIdle, 0);
    Frame();
    EXPECT_EQ(mode->menusInUse, 0) << "in the same frame";
    EXPECT_NE(toBack->Flags() & kNodeEnabled, 0u);
    Frame();
    EXPECT_EQ(toBack->Flags() & kNodeEnabled, 0u) << "from the next frame on";
    EXPECT_FALSE(mode->IsMenuInUse());
}

// The program's port tells the front end when the online menus are up over it (their keys are
// theirs then): once the match menu opens and its lists are drawn, not while the layer is off
// (the mode counts as busy then), the menus are unbound or the block stops their drawing (as a
// game's start does), and no longer once the session is idle again.
TEST_F(OnlineMenuWorldRun, ThePortTellsTheFrontEndTheMenusAreUpOnlyWhileTheyAreInUseAndDrawn)
{
    CQMode_PCOnline* mode = Load();
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(OnlineGetSession(), nullptr);
    OnlineLayerAdapter port;
    Frame();
    EXPECT_FALSE(port.AreOnlineMenusUp()) << "nothing opened yet";
    ASSERT_EQ(OnlineMode_OpenMatchMenu(0), 1);
    Frame();
    Frame();
    ASSERT_TRUE(mode->IsMenuInUse());
    ASSERT_NE(block_->refresh, 0);
    EXPECT_TRUE(port.AreOnlineMenusUp());

    struct Off {
        const char* what;
        int32_t* field;
    };
    const Off offs[] = {{"the layer off", &mode->onlineActive},
                        {"the menus unbound", &mode->menusBound},
                        {"their drawing stopped", &block_->refresh}};
    for (const Off& off : offs) {
        const int32_t was = *off.field;
        *off.field = 0;
        EXPECT_TRUE(mode->IsMenuInUse()) << off.what;
        EXPECT_FALSE(port.AreOnlineMenusUp()) << off.what;
        *off.field = was;
        EXPECT_TRUE(port.AreOnlineMenusUp()) << off.what;
    }

    OnlineMenu_PostEvent(kOnlineStateIdle, kOnlineModeIdle, 0);
    Frame();
    Frame();
    EXPECT_FALSE(mode->IsMenuInUse());
    EXPECT_FALSE(port.AreOnlineMenusUp());
}

TEST_F(OnlineMenuWorldRun, OpeningTheMatchMenuWhileTheMenusAreInUsePostsNothing)
{
    CQMode_PCOnline* mode = Load();
    ASSERT_NE(mode, nullptr);
    OnlineSession* session = OnlineGetSession();
    ASSERT_NE(session, nullptr);
    mode->menusInUse = 1;
    const int32_t state = session->state;
    EXPECT_EQ(OnlineMode_OpenMatchMenu(7), 0);
    EXPECT_EQ(session->state, state);
    EXPECT_EQ(mode->frontEndValue, 7);
    mode->menusInUse = 0;
    mode->lastUpdateResult = kOnlineUpdateIdle;
    session->primaryLocalUser = 2;
    EXPECT_EQ(OnlineMode_OpenMatchMenu(8), 1);
    EXPECT_EQ(session->state, 29);
    EXPECT_EQ(session->mode, 3);
    EXPECT_EQ(session->primaryLocalUser, 0);
    EXPECT_EQ(mode->menusInUse, 1);
    EXPECT_EQ(OnlineMode_GetSessionState(), 29);
}

TEST_F(OnlineMenuWorldRun, TheModesEndDestroysTheBoardsAndShutsTheLayerDown)
{
    CQMode_PCOnline* mode = Load();
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(OnlineGetSession(), nullptr);
    EXPECT_EQ(CQMode_Online::Current(), mode);
    UnbindTable();
    ASSERT_EQ(modeStack_->QueueRemove(mode, 0), 1);
    modeStack_->Update(nullptr);
    EXPECT_EQ(GetPCOnlineMode(), nullptr);
    EXPECT_EQ(CQMode_Online::Current(), nullptr);
    EXPECT_EQ(OnlineGetSession(), nullptr);
    EXPECT_EQ(g_leaderboardsDestroyed, 1);
    EXPECT_EQ(OnlineMode_OpenMatchMenu(0), 0);
    EXPECT_EQ(OnlineMode_RequestEndGame(1), 0);
    EXPECT_EQ(OnlineMode_CloseMenus(), 0);
}

} // namespace
} // namespace resource_tests

namespace resource_tests {
namespace {

// Without its world file the world stops loading: the layer never starts, and the step machine
// switches it off instead of waiting for a text table.
// The record taken away (the framework frees it next): no node keeps a slot of it, nor the
// record the mode's text table, and frames go on with the nodes left unbound.
TEST_F(OnlineMenuWorldRun, ANullBlockUnbindsTheNodesFromTheSlotsOfTheOneThatGoes)
{
    CQMode_PCOnline* mode = Load();
    ASSERT_NE(mode, nullptr);
    const std::u16string t = u"x";
    const auto* p = reinterpret_cast<const uint16_t*>(t.c_str());
    ShowMainMenu(mode, {p, p}, 0);
    ASSERT_EQ(block_->menuTextTable, &mode->textTable);
    mode->SetStateBlock(nullptr);
    for (int i = 0; i < kOnlineMenuNodeCount; ++i) {
        if (mode->menuNodes[i] != nullptr) {
            EXPECT_EQ(mode->menuNodes[i]->dataSlot, nullptr) << i;
        }
    }
    EXPECT_EQ(mode->stateBlock, nullptr);
    EXPECT_EQ(block_->menuTextTable, nullptr);
    EXPECT_EQ(block_->menuTextIndices, nullptr);
    EXPECT_EQ(mode->onlineActive, 0);
    // The block's bytes are no longer the mode's: spoiled, they change nothing it shows.
    std::memset(static_cast<void*>(block_.get()), 0xA5, sizeof(OnlineStateBlock));
    const int items = List(mode, 1)->ItemCount();
    Frame();
    Frame();
    EXPECT_EQ(List(mode, 1)->ItemCount(), items);
    std::memset(static_cast<void*>(block_.get()), 0, sizeof(OnlineStateBlock));
}

TEST_F(OnlineMenuWorldRun, AWorldThatStopsLoadingSwitchesTheLayerOff)
{
    SetPCOnlineStateBlock(block_.get());
    CQMode_PCOnline* mode = GetPCOnlineMode();
    ASSERT_NE(mode, nullptr);
    for (int frame = 0; frame < 60 && !(mode->LoadState() == kWorldLoadStopped && mode->stepState == kOnlineStepIdle);
         ++frame)
        Frame();
    EXPECT_EQ(mode->LoadState(), kWorldLoadStopped);
    EXPECT_EQ(mode->stepState, kOnlineStepIdle);
    EXPECT_EQ(mode->requestedState, kOnlineStepIdle);
    EXPECT_EQ(mode->onlineActive, 0);
    EXPECT_EQ(mode->menusBound, 0);
    EXPECT_EQ(block_->menuTextTable, nullptr);
    // A second hand-over of the block keeps the one mode.
    SetPCOnlineStateBlock(block_.get());
    EXPECT_EQ(GetPCOnlineMode(), mode);
}

// Only pads in the state block's controller mask (pad 0 while the layer runs) drive the menus:
// an action from another pad is dropped.
TEST_F(OnlineMenuWorldRun, AnActionFromAPadOutsideTheControllerMaskIsDropped)
{
    test_support::OnlineMenuWorldPlan plan;
    plan.allPads = 1;
    CQMode_PCOnline* mode = Load(plan);
    ASSERT_NE(mode, nullptr);
    const std::u16string t = u"x";
    ShowMainMenu(mode, {reinterpret_cast<const uint16_t*>(t.c_str())}, 0);
    CQWorldNodeOnlineMenu* list = List(mode, 1);
    ASSERT_EQ(list->controller->UsedControllers(), CQBehaviourController::kPadCount);
    OnlineMenuPage page{};
    page.itemCount = 1;
    page.callbacks[0] = KeepPageCall;
    page.buttonSlots[0] = 1;
    OnlineMenu_SetPage(&page);
    // The forward channel pressed on `pad`, the other pads long idle.
    const auto press = [&](int pad) {
        for (int p = 0; p < CQBehaviourController::kPadCount; ++p) {
            InputChannel* c = list->controller->controllers[p]->Channel(plan.forward);
            ASSERT_NE(c, nullptr);
            c->edgeCode = p == pad ? 1 : 0;
            c->releasedTime = p == pad ? 0.0f : 100.0f;
        }
    };
    press(1);
    Frame();
    EXPECT_EQ(block_->menuControllerMask, 1u);
    EXPECT_TRUE(g_pageCalls.empty()) << "pad 1 is not in the mask";
    EXPECT_EQ(OnlineGetMenuState()->actionController, 0);
    press(0);
    Frame();
    EXPECT_EQ(g_pageCalls.size(), 1u);
}

// Outside input from fixed seeds (RunDamage): damaged designer channels, slot contents and
// channel states keep the lists bounded.
class OnlineMenuWorldDamage : public OnlineMenuWorldRun, public testing::WithParamInterface<uint32_t> {};

TEST_P(OnlineMenuWorldDamage, DamagedChannelsAndSlotsKeepTheListsBounded)
{
    std::mt19937 random(GetParam());
    EXPECT_EQ(RunDamage(random), "");
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, OnlineMenuWorldDamage, testing::Values(1u, 7u, 1234u, 99991u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

} // namespace
} // namespace resource_tests
