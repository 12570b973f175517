// The menu highlight's construction and type identity: a texture overlay (kind 23, accepting
// the base and texture kinds) with no item, no runner and no flag, answering for its own class
// and the three above it, and for nothing beside it. Its placement on an item by its anchor,
// and the highlight manager over a page of a menu scene on a clock the test moves: the
// highlights it gathers and binds, the page's own before the common ones, shown on the page's
// item when it becomes current, moved by its move list, hidden half a second after the page
// stops highlighting (a new highlight cancels it), all hidden when a change starts or the menus
// stop, pages that place their highlight themselves left alone, pages added and removed.

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/world_node.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_system.h"
#include "framework/menu/highlight_manager.h"
#include "framework/menu/menu_highlight.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/users/users.h"
#include "maths/animated_float.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/framework_data_record.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/menu_fixture.h"
#include "support/test_ticks.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using korvex::framework::menu::HighLight;

TEST(MenuHighLight, ConstructsAsATextureOverlayWithNothingBound)
{
    test_support::ScopedInterpolatorPool pool{16};
    test_support::BehaviourFixture fixture{16};
    test_support::TestWorld world{"HighLightWorld"};
    CQSector* sector = world.MakeSector("World", 7);
    CQWorldNode* node = test_support::AddPlacedNode(sector);
    // Storage filled with a pattern first: the constructor itself must clear the fields.
    alignas(HighLight) unsigned char storage[sizeof(HighLight)];
    std::memset(storage, 0xa5, sizeof storage);
    auto* highlight = new (storage) HighLight(node);
    EXPECT_EQ(highlight->targetItem, nullptr);
    EXPECT_EQ(highlight->runner, nullptr);
    EXPECT_EQ(highlight->highlightFlags, 0);
    EXPECT_EQ(highlight->kind, kBehaviourKindOverlay);
    EXPECT_EQ(highlight->GetOverlayKind(), korvex::overlay::kOverlayKindTexture);
    EXPECT_TRUE(highlight->AcceptsKind(korvex::overlay::kOverlayKindBase));
    EXPECT_TRUE(highlight->AcceptsKind(korvex::overlay::kOverlayKindTexture));
    EXPECT_FALSE(highlight->AcceptsKind(korvex::overlay::kOverlayKindString));

    EXPECT_EQ(HighLight::GetTypeId(), HashName("korvex::framework::menu::HighLight"));
    EXPECT_TRUE(highlight->IsA(HighLight::GetTypeId()));
    EXPECT_TRUE(highlight->IsA(korvex::overlay::BehaviourTextureOverlay::GetTypeId()));
    EXPECT_TRUE(highlight->IsA(korvex::overlay::BehaviourOverlay::GetTypeId()));
    EXPECT_TRUE(highlight->IsA(CQBehaviour::GetTypeId()));
    EXPECT_FALSE(highlight->IsA(korvex::overlay::BehaviourStringOverlay::GetTypeId()));
    EXPECT_FALSE(highlight->IsA(HashName("korvex::framework::menu::MenuItem")));
    highlight->~HighLight();
    node->Release();
}


using korvex::framework::actions::MenuSlotKind;
using korvex::framework::menu::HighLightManager;
using korvex::framework::menu::MenuItem;
using korvex::framework::menu::MenuPage;
using korvex::framework::menu::kMenuPointerCursor;
using korvex::framework::menu::kMenuPointerPad;
using test_support::MenuScene;
using test_support::Tag;
using test_support::TheMenuTestLog;

using HighLightTags = std::vector<int32_t>;

constexpr int32_t kHighLightHeap = kFrameworkAllocMainMenu;
constexpr uint64_t kHighLightTicksPerSecond = 1000;
// Lists of a highlight fire its tag base plus the slot: bind, move, hide, show.
constexpr int32_t kBind = 0;
constexpr int32_t kMove = 1;
constexpr int32_t kHide = 2;
constexpr int32_t kShow = 3;

// The tween's end of a position channel, or its value when it does not tween.
float PositionTarget(const korvex::overlay::BehaviourOverlay* overlay, int channel)
{
    const AnimatedFloat& value = overlay->channels.channel[channel];
    if (value.interpolator == kNoInterpolator)
        return value.value;
    return GetFloatInterpolator(value.interpolator)->end;
}

// The point of an item-sized rectangle for a grid cell, about its centre (y up), in the
// reference size when the display has another.
void ExpectedAnchorPoint(int32_t cell, float width, float height, float out[2])
{
    // Row by row from the top left; every other cell is the centre.
    const float dx[] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
    const float dy[] = {1, 1, 1, 0, 0, 0, -1, -1, -1};
    const bool inGrid = cell >= 0 && cell < 9;
    out[0] = inGrid ? dx[cell] * width / 2 : 0.0f;
    out[1] = inGrid ? dy[cell] * height / 2 : 0.0f;
    float xres = 0.0f, yres = 0.0f;
    korvex::overlay::OverlayRenderResolution(&xres, &yres);
    if (xres > 0.0f && yres > 0.0f) {
        out[0] *= 1280.0f / xres;
        out[1] *= 720.0f / yres;
    }
}

class HighLightScene : public ::testing::Test {
protected:
    HighLightScene()
    {
        test_support::g_testTicks = 0;
        bSetTickSource(&test_support::TestTicks, kHighLightTicksPerSecond);
        root_ = scene_.Node(nullptr, "HighLightRoot");
        pageNode_ = scene_.Page("Page");
        page_ = AddPage(pageNode_);
        first_ = AddItem(pageNode_, "First", 0.0f);
        second_ = AddItem(pageNode_, "Second", 100.0f);
        sectors_.sectors[0] = scene_.Sector();
        sectors_.count = 1;
    }
    ~HighLightScene() override
    {
        manager_.reset();
        // Back where each was made, so that the scene releases children before their parents.
        for (auto& [highlight, parent] : highlights_)
            highlight->node->Reparent(parent, nullptr, 0, nullptr);
        for (MenuPage* page : started_)
            page->Shutdown();
        bSetTickSource(nullptr, 0);
    }

    MenuPage* AddPage(CQWorldNode* node)
    {
        auto* page = new MenuPage(node);
        node->AddBehaviour(page);
        return page;
    }
    MenuItem* AddItem(CQWorldNode* parent, const char* name, float y)
    {
        MenuItem* item = scene_.Item(parent, name, 0.0f, y);
        MenuScene::Set<uint8_t>(item->node->EntityInstance(), korvex::framework::menu::kMenuItemAutoLinkKey, 1);
        return item;
    }
    // A highlight whose lists fire tagBase + slot.
    HighLight* AddHighLight(CQWorldNode* parent, const char* name, int32_t tagBase, float x = 0.0f, float y = 0.0f,
                            bool withBindList = true)
    {
        CQWorldNode* node = scene_.Node(parent, name, x, y, "Framework_Menu_HighLight");
        auto* highlight = new HighLight(node);
        node->AddBehaviour(highlight);
        SetAnimatedFloat(&highlight->channels.channel[kOverlayPositionX], x, 0);
        SetAnimatedFloat(&highlight->channels.channel[kOverlayPositionY], y, 0);
        for (uint32_t slot = 0; slot < korvex::framework::actions::kHighlightSlots; ++slot)
            if (withBindList || slot != kBind)
                MenuScene::SetList(node->EntityInstance(), MenuSlotKind::Highlight, slot,
                                   {Tag(tagBase + int32_t(slot))});
        highlight->Notify(nullptr, 0);
        highlights_.emplace_back(highlight, parent);
        return highlight;
    }
    void StartPage(MenuPage* page)
    {
        page->Notify(nullptr, 0);
        page->Init(nullptr, &scene_.runner, &scene_.eventSource, nullptr, kHighLightHeap);
        page->ApplyDefaults(nullptr);
        page->Enter(0);
        started_.push_back(page);
    }
    void StartManager(const korvex::framework::actions::MenuDefaultActions* defaults = nullptr)
    {
        manager_ = std::make_unique<HighLightManager>(&sectors_, defaults, root_, &scene_.runner, &scene_.eventSource,
                                                      kHighLightHeap);
    }
    static HighLightTags Fired()
    {
        HighLightTags tags = TheMenuTestLog().Tags();
        TheMenuTestLog().fires.clear();
        return tags;
    }
    // The clock moves on by the milliseconds; the runner steps and the manager updates.
    void Wait(uint64_t ms)
    {
        test_support::g_testTicks += ms;
        scene_.Frame();
        manager_->Update();
    }
    template <class M>
    void Post(const M& message)
    {
        scene_.eventSource.Broadcast(&message, 1);
    }

    MenuScene scene_;
    FrameworkSectorList sectors_{};
    CQWorldNode* root_;
    CQWorldNode* pageNode_;
    MenuPage* page_;
    MenuItem* first_;
    MenuItem* second_;
    korvex::framework::user::CUserLocal controller_;
    std::unique_ptr<HighLightManager> manager_;
    std::vector<std::pair<HighLight*, CQWorldNode*>> highlights_;
    std::vector<MenuPage*> started_;
};

TEST_F(HighLightScene, PlacementMovesBelowTheItemInPlaceThenTweensToTheAnchorOfItsCell)
{
    HighLight* highlight = AddHighLight(pageNode_, "Frame", 10, 30.0f, 10.0f);
    highlight->UpdatePlacement(0.5f, 0);
    EXPECT_EQ(highlight->node->Parent().Resolve(), pageNode_) << "no item: nothing happens";

    highlight->SetTarget(second_);
    highlight->SetTarget(nullptr);
    EXPECT_EQ(highlight->targetItem, second_) << "a null item keeps the one it has";
    highlight->UpdatePlacement(0.5f, 0);
    EXPECT_EQ(highlight->node->Parent().Resolve(), second_->node);
    // Where it was, now in the item's space: (30, 10) plus the page node's (0, 0) minus the
    // item's (0, 100), while the tween to the cell's point starts.
    EXPECT_FLOAT_EQ(highlight->channels.channel[kOverlayPositionX].value, 30.0f);
    EXPECT_FLOAT_EQ(highlight->channels.channel[kOverlayPositionY].value, -90.0f);

    for (int32_t cell : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, -3}) {
        SCOPED_TRACE(cell);
        MenuScene::Set<int32_t>(highlight->Data(), korvex::framework::menu::kHighLightAnchorKey, cell);
        highlight->UpdatePlacement(0.25f, 0);
        float expected[2];
        ExpectedAnchorPoint(cell, 100.0f, 40.0f, expected);
        EXPECT_FLOAT_EQ(PositionTarget(highlight, kOverlayPositionX), expected[0]);
        EXPECT_FLOAT_EQ(PositionTarget(highlight, kOverlayPositionY), expected[1]);
    }
    // At time 0 it stands there at once.
    MenuScene::Set<int32_t>(highlight->Data(), korvex::framework::menu::kHighLightAnchorKey, 8);
    highlight->UpdatePlacement(0.0f, 0);
    float expected[2];
    ExpectedAnchorPoint(8, 100.0f, 40.0f, expected);
    EXPECT_FLOAT_EQ(highlight->channels.channel[kOverlayPositionX].value, expected[0]);
    EXPECT_FLOAT_EQ(highlight->channels.channel[kOverlayPositionY].value, expected[1]);
}

TEST_F(HighLightScene, GathersAndBindsEveryHighLightAndAPageUsesItsOwnBeforeTheCommonOnes)
{
    HighLight* own = AddHighLight(pageNode_, "Own", 10);
    HighLight* ownSecond = AddHighLight(scene_.Node(pageNode_, "Group"), "OwnSecond", 30);
    HighLight* common = AddHighLight(root_, "Common", 20);
    CQWorldNode* plainNode = scene_.Page("Plain");
    MenuPage* plain = AddPage(plainNode);
    Fired();
    StartManager();
    EXPECT_EQ(Fired(), (HighLightTags{20 + kBind, 10 + kBind, 30 + kBind}));
    EXPECT_EQ(own->runner, &scene_.runner);
    EXPECT_EQ(common->runner, &scene_.runner);
    ASSERT_EQ(manager_->CommonCount(), 1u);
    EXPECT_EQ(manager_->CommonAt(0), common);
    EXPECT_EQ(manager_->PageHighLightCount(), 2u);
    EXPECT_EQ(manager_->FirstHighLightOf(page_), own);
    EXPECT_EQ(manager_->FirstHighLightOf(plain), common) << "a page without its own";
    EXPECT_FALSE(ownSecond->IsShown());
}

TEST_F(HighLightScene, DefaultListsAreMergedIntoEachHighLightBeforeItsBindList)
{
    CQEntityClass* record = test_support::NewFrameworkDataRecord("Framework_MenuDefaultActions");
    ASSERT_NE(record, nullptr);
    MenuScene::SetList(record, MenuSlotKind::Highlight, kBind, {Tag(77)});
    *korvex::framework::actions::FindMenuActionSlot(record, MenuSlotKind::Highlight, kBind).useOwn = 1;
    korvex::framework::actions::MenuDefaultActions defaults;
    ASSERT_EQ(defaults.Read(record), 1);
    // Without a list of its own the highlight takes the default.
    AddHighLight(pageNode_, "Bare", 10, 0.0f, 0.0f, false);
    Fired();
    StartManager(&defaults);
    EXPECT_EQ(Fired(), HighLightTags{77});
    manager_.reset();
    defaults.Clear();
    MenuScene::DestroyLists(record);
    record->Release();
}

TEST_F(HighLightScene, ShownOnTheItemWhenThePageIsCurrentThenMovedByItsMoveList)
{
    HighLight* own = AddHighLight(pageNode_, "Own", 10);
    HighLight* ownSecond = AddHighLight(pageNode_, "OwnSecond", 30);
    StartManager();
    StartPage(page_);
    Fired();
    page_->MakeCurrent(kMenuPointerPad);
    EXPECT_EQ(Fired(), HighLightTags{10 + kShow}) << "only the first highlight serves the slot";
    EXPECT_EQ(manager_->CurrentPage(), page_);
    EXPECT_TRUE(own->IsShown());
    EXPECT_FALSE(ownSecond->IsShown());
    EXPECT_EQ(own->targetItem, first_);
    EXPECT_EQ(own->node->Parent().Resolve(), first_->node) << "placed on the item at once";

    page_->MoveSelection(1, &controller_);
    ASSERT_TRUE(page_->IsHighlighted(second_));
    EXPECT_EQ(Fired(), HighLightTags{10 + kMove}) << "the move list does the motion";
    EXPECT_EQ(own->targetItem, second_);
    EXPECT_EQ(own->node->Parent().Resolve(), first_->node) << "no placement of its own";

    // A page that becomes current again is placed anew and shown again.
    page_->MakeCurrent(kMenuPointerPad);
    EXPECT_EQ(Fired(), HighLightTags{10 + kShow});
    EXPECT_EQ(own->node->Parent().Resolve(), second_->node);
}

struct HideCase {
    const char* name;
    int64_t highlightAgainAtMs;  // -1: never
    int64_t hiddenAtMs;          // -1: never hidden
    bool shownAtEnd;
};
void PrintTo(const HideCase& c, std::ostream* os)
{
    *os << c.name;
}

class HighLightHides : public HighLightScene, public ::testing::WithParamInterface<HideCase> {};

TEST_P(HighLightHides, HalfASecondAfterThePageStopsHighlightingUnlessItHighlightsAgain)
{
    const HideCase& c = GetParam();
    HighLight* own = AddHighLight(pageNode_, "Own", 10);
    StartManager();
    StartPage(page_);
    page_->MakeCurrent(kMenuPointerPad);
    ASSERT_TRUE(own->IsShown());
    Fired();
    // With the pointer nothing stays highlighted.
    page_->MakeCurrent(kMenuPointerCursor);
    EXPECT_EQ(manager_->PendingHideCount(), 1u);
    bool hidden = false;
    for (int64_t ms = 100; ms <= 1000; ms += 100) {
        SCOPED_TRACE(ms);
        Wait(100);
        if (ms == c.hiddenAtMs) {
            EXPECT_EQ(Fired(), HighLightTags{10 + kHide});
            hidden = true;
        }
        if (ms == c.highlightAgainAtMs) {
            page_->SetHighlightedItem(second_, &controller_, korvex::framework::menu::kHighlightNoMove);
            // Still shown it moves with its list; hidden it is placed and shown again.
            EXPECT_EQ(Fired(), HighLightTags{10 + (hidden ? kShow : kMove)});
            EXPECT_EQ(manager_->PendingHideCount(), 0u);
            hidden = false;
        }
        EXPECT_EQ(own->IsShown(), !hidden);
    }
    EXPECT_TRUE(Fired().empty());
    EXPECT_EQ(own->IsShown(), c.shownAtEnd);
}

INSTANTIATE_TEST_SUITE_P(Table, HighLightHides,
                         ::testing::Values(HideCase{"HiddenAfterHalfASecond", -1, 500, false},
                                           HideCase{"ANewHighlightCancelsTheHide", 300, -1, true},
                                           HideCase{"AHighlightAfterTheHideShowsItAgain", 600, 500, true}),
                         [](const ::testing::TestParamInfo<HideCase>& info) { return std::string(info.param.name); });

TEST_F(HighLightScene, AChangeOrTheMenusStoppingHideThePageHighLightsAtOnce)
{
    HighLight* own = AddHighLight(pageNode_, "Own", 10);
    HighLight* ownSecond = AddHighLight(pageNode_, "OwnSecond", 30);
    StartManager();
    StartPage(page_);
    page_->MakeCurrent(kMenuPointerPad);
    Fired();
    Post(korvex::framework::menu::MenuPageChangeStartedMessage(nullptr, nullptr));
    EXPECT_EQ(Fired(), (HighLightTags{10 + kHide, 30 + kHide})) << "every highlight of the page";
    EXPECT_FALSE(own->IsShown());
    EXPECT_FALSE(ownSecond->IsShown());

    page_->MakeCurrent(kMenuPointerPad);
    page_->MakeCurrent(kMenuPointerCursor);
    ASSERT_EQ(manager_->PendingHideCount(), 1u);
    Fired();
    Post(korvex::framework::menu::MenuStoppedNotice());
    EXPECT_EQ(Fired(), (HighLightTags{10 + kHide, 30 + kHide}));
    EXPECT_EQ(manager_->PendingHideCount(), 0u) << "pending hides are dropped";

    // Once the page stops being current the manager has no page to hide.
    page_->MakeCurrent(kMenuPointerPad);
    Post(korvex::framework::menu::PageBecameCurrentMessage(nullptr, nullptr));
    EXPECT_EQ(manager_->CurrentPage(), nullptr);
    Fired();
    Post(korvex::framework::menu::MenuStoppedNotice());
    EXPECT_TRUE(Fired().empty());
    EXPECT_TRUE(own->IsShown());
}

TEST_F(HighLightScene, APageThatPlacesItsHighLightItselfIsNeverTouched)
{
    HighLight* own = AddHighLight(pageNode_, "Own", 10);
    MenuScene::Set<uint8_t>(pageNode_->EntityInstance(), korvex::framework::menu::kPageManualHighLightKey, 1);
    StartManager();
    StartPage(page_);
    Fired();
    page_->MakeCurrent(kMenuPointerPad);
    page_->MoveSelection(1, &controller_);
    Post(korvex::framework::menu::MenuPageChangeStartedMessage(nullptr, nullptr));
    EXPECT_TRUE(Fired().empty());
    EXPECT_FALSE(own->IsShown());
    EXPECT_EQ(own->targetItem, nullptr);
    EXPECT_EQ(own->node->Parent().Resolve(), pageNode_);
}

TEST_F(HighLightScene, PagesOfAddedSectorsAreBoundAndThoseOfRemovedOnesLetGo)
{
    HighLight* common = AddHighLight(root_, "Common", 20);
    StartManager();
    StartPage(page_);
    page_->MakeCurrent(kMenuPointerPad);
    ASSERT_EQ(common->node->Parent().Resolve(), first_->node) << "the page has none of its own";
    Fired();

    CQSector* later = scene_.World().MakeSector("Later", 6);
    CQWorldNode* laterPage = scene_.Node(nullptr, "LaterPage", 0.0f, 0.0f, "Framework_MenuPage");
    HighLight* laterOwn = AddHighLight(laterPage, "LaterOwn", 40);
    laterPage->Reparent(nullptr, nullptr, 0, later);
    ASSERT_EQ(laterOwn->node->Sector(), later);
    FrameworkSectorList added{};
    added.sectors[0] = later;
    added.count = 1;
    manager_->PagesAdded(&added);
    EXPECT_EQ(Fired(), HighLightTags{40 + kBind}) << "only the new page's highlight";
    EXPECT_EQ(manager_->PageHighLightCount(), 1u);
    EXPECT_EQ(laterOwn->runner, &scene_.runner);

    // A sector's going takes its pages' highlights; a common highlight on one of its items
    // goes back to the root.
    FrameworkSectorList removed{};
    removed.sectors[0] = later;
    removed.sectors[1] = scene_.Sector();
    removed.count = 2;
    manager_->PagesRemoved(&removed);
    EXPECT_EQ(manager_->PageHighLightCount(), 0u);
    EXPECT_EQ(common->node->Parent().Resolve(), root_);
    EXPECT_EQ(manager_->CurrentPage(), nullptr);
}

TEST_F(HighLightScene, GoingPutsTheCommonHighLightsBackBelowTheRoot)
{
    HighLight* common = AddHighLight(root_, "Common", 20);
    StartManager();
    StartPage(page_);
    page_->MakeCurrent(kMenuPointerPad);
    ASSERT_EQ(common->node->Parent().Resolve(), first_->node);
    const uint32_t listeners = scene_.eventSource.GetListenerCount();
    manager_.reset();
    EXPECT_EQ(common->node->Parent().Resolve(), root_);
    EXPECT_EQ(scene_.eventSource.GetListenerCount(), listeners - 1);
}

} // namespace
