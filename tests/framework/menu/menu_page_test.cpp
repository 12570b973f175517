// The menu page base on a page node with its Framework_MenuPage record, items and components:
// its identity and the fields it caches at binding, where the designer tools placed the fields
// it reads, the lists each step of its life runs and the state it leaves, the highlight kept
// under a transient page, the current-page message, highlights without a controller by pointer
// mode, the item and input-mode messages, and a shutdown that withdraws every list it owns.

#include "framework/menu/menu_page.h"

#include "engine/designer/entity_class.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_schema.h"
#include "framework/input/cursor_nodes.h"
#include "framework/menu/menu_component.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::framework::actions::kPageSlots;
using korvex::framework::actions::MenuSlotKind;
using korvex::framework::user::CUserLocal;
using test_support::MenuChannelProbe;
using test_support::MenuScene;
using test_support::Tag;
using test_support::TheMenuTestLog;

using PageTags = std::vector<int32_t>;

constexpr int32_t kPageHeap = kFrameworkAllocMainMenu;
// Each slot's own list fires 100 + its slot number.
constexpr int32_t kPageTagBase = 100;

// Keeps the shared pointer mode as the test found it.
struct PointerModeScope {
    PointerModeScope() : saved(MenuPointerMode()) {}
    ~PointerModeScope() { MenuPointerMode() = saved; }
    int32_t saved;
};

class MenuPageTest : public ::testing::Test {
protected:
    MenuPageTest() : pageNode_(scene_.Page("Page")), page_(new MenuPage(pageNode_))
    {
        pageNode_->AddBehaviour(page_);
        probe_.Watch<MenuPageCurrentMessage>("current");
    }
    ~MenuPageTest() override
    {
        if (started_)
            page_->Shutdown();
    }

    CQEntityClass* Data() const { return pageNode_->EntityInstance(); }
    // An item on a column at y, linked to the one above and below.
    MenuItem* Add(const char* name, float y)
    {
        MenuItem* item = scene_.Item(pageNode_, name, 0.0f, y);
        MenuScene::Set<uint8_t>(item->node->EntityInstance(), kMenuItemAutoLinkKey, 1);
        return item;
    }
    void WithSlotLists(uint32_t delayFrames = 0)
    {
        for (uint32_t s = 0; s < kPageSlots; ++s)
            MenuScene::SetList(Data(), MenuSlotKind::Page, s, {Tag(kPageTagBase + int32_t(s), delayFrames)});
    }
    void Start()
    {
        page_->Notify(nullptr, 0);
        page_->Init(nullptr, &scene_.runner, &scene_.eventSource, nullptr, kPageHeap);
        page_->ApplyDefaults(nullptr);
        started_ = true;
    }
    static PageTags Fired()
    {
        PageTags tags = TheMenuTestLog().Tags();
        TheMenuTestLog().fires.clear();
        return tags;
    }

    MenuScene scene_;
    MenuChannelProbe probe_{&scene_.eventSource};
    CQWorldNode* pageNode_;
    MenuPage* page_;
    CUserLocal controller_;
    bool started_ = false;
};

// Where the designer tools placed the field at width 4; -1 when the class has none.
int32_t PageFieldAt4(uint32_t key)
{
    const FixedSchema& schema = PreparedFrameworkSchema();
    for (uint32_t c = 0; c < schema.classCount; ++c) {
        if (std::string(schema.classes[c].name) != "Framework_MenuPage")
            continue;
        for (uint32_t f = 0; f < schema.classes[c].fieldCount; ++f)
            if (schema.fields[schema.classes[c].firstField + f].key == key)
                return schema.fields[schema.classes[c].firstField + f].at4;
    }
    return -1;
}

TEST_F(MenuPageTest, IsAnOverlaySetOfItsOwnTypeAndReadsItsFieldsByKeyWhereTheToolsPutThem)
{
    EXPECT_EQ(MenuPage::GetTypeId(), HashName("korvex::framework::menu::MenuPage"));
    EXPECT_TRUE(page_->IsA(MenuPage::GetTypeId()));
    EXPECT_TRUE(page_->IsA(korvex::overlay::BehaviourOverlaySet::GetTypeId()));
    EXPECT_TRUE(page_->IsA(CQBehaviour::GetTypeId()));
    EXPECT_FALSE(page_->IsA(MenuItem::GetTypeId()));
    EXPECT_EQ(page_->allocId, MenuPage::kUnsetAllocId);
    EXPECT_EQ(page_->State(), MenuPage::kStateClosed);

    // The 32-bit layout of the record, as the designer tools wrote it.
    struct Placed {
        uint32_t key;
        int32_t at4;
    };
    const Placed placed[] = {{kPageIdKey, 336},
                             {kPageCloseWhenLeftKey, 340},
                             {kPageInputModeKey, 344},
                             {kPageDefaultItemNodeKey, 348},
                             {kPageItemsKeepLockedSelectableKey, 360},
                             {kPageLayoutItemsKey, 361},
                             {kPageLayoutStartNodeKey, 364},
                             {kPageLayoutStepXKey, 376},
                             {kPageLayoutStepYKey, 380},
                             {kPageUseCommonItemsKey, 720},
                             {kPageItemDefaultsNodeKey, 724}};
    for (const Placed& p : placed)
        EXPECT_EQ(PageFieldAt4(p.key), p.at4) << std::hex << p.key;
    const FixedSchema& schema = PreparedFrameworkSchema();
    bool found = false;
    for (uint32_t c = 0; c < schema.classCount; ++c)
        if (std::string(schema.classes[c].name) == "Framework_MenuPage") {
            EXPECT_EQ(schema.classes[c].size4, 736);
            found = true;
        }
    EXPECT_TRUE(found);

    // Binding caches the id and the transient flag; later changes of the data leave them.
    struct Bound {
        uint32_t id;
        uint8_t closeWhenLeft;
    };
    for (const Bound& b : {Bound{7, 0}, Bound{12, 1}, Bound{3, 0}}) {
        MenuScene::Set<uint32_t>(Data(), kPageIdKey, b.id);
        MenuScene::Set<uint8_t>(Data(), kPageCloseWhenLeftKey, b.closeWhenLeft);
        page_->Notify(nullptr, 0);
        MenuScene::Set<uint32_t>(Data(), kPageIdKey, 99);
        EXPECT_EQ(page_->PageId(), b.id);
        EXPECT_EQ(page_->IsTransient(), b.closeWhenLeft == 1);
    }
}

TEST_F(MenuPageTest, EachStepRunsItsOwnListAndLeavesItsState)
{
    WithSlotLists();
    Start();
    struct Step {
        const char* name;
        void (*act)(MenuPage*);
        int32_t tag;  // -1: no list
        int32_t state;
    };
    const Step steps[] = {
        {"enter", [](MenuPage* p) { p->Enter(0); }, kPageTagBase + kPageOnEnter, MenuPage::kStateEntered},
        {"current", [](MenuPage* p) { p->MakeCurrent(0); }, -1, MenuPage::kStateCurrent},
        {"cover", [](MenuPage* p) { p->Exit(1); }, kPageTagBase + kPageOnCover, MenuPage::kStateExited},
        {"keep", [](MenuPage* p) { p->Suspend(1, 0); }, -1, MenuPage::kStateSuspended},
        {"return", [](MenuPage* p) { p->Enter(1); }, kPageTagBase + kPageOnReturn, MenuPage::kStateEntered},
        {"enter-bit-1", [](MenuPage* p) { p->Enter(2); }, kPageTagBase + kPageOnEnter, MenuPage::kStateEntered},
        {"exit", [](MenuPage* p) { p->Exit(0); }, kPageTagBase + kPageOnExit, MenuPage::kStateExited},
        {"forward", [](MenuPage* p) { p->OnLeaveForward(); }, kPageTagBase + kPageOnLeaveForward, MenuPage::kStateExited},
        {"back", [](MenuPage* p) { p->OnLeaveBack(); }, kPageTagBase + kPageOnLeaveBack, MenuPage::kStateExited},
        {"close", [](MenuPage* p) { p->Suspend(0, 1); }, kPageTagBase + kPageOnClose, MenuPage::kStateClosed},
        {"menu-start", [](MenuPage* p) { p->RunMenuStartList(); }, kPageTagBase + kPageOnMenuStart, MenuPage::kStateClosed},
        {"menu-stop", [](MenuPage* p) { p->RunMenuStopList(); }, kPageTagBase + kPageOnMenuStop, MenuPage::kStateClosed},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act(page_);
        EXPECT_EQ(Fired(), s.tag < 0 ? PageTags{} : PageTags{s.tag});
        EXPECT_EQ(page_->State(), s.state);
        scene_.Frame();
    }
}

TEST_F(MenuPageTest, ACoveredPageKeepsItsHighlightAndALeftOneComesBackToIt)
{
    MenuItem* top = Add("Top", 0.0f);
    MenuItem* below = Add("Below", 100.0f);
    Start();
    page_->Enter(0);
    page_->MakeCurrent(kMenuPointerPad);
    EXPECT_TRUE(page_->IsHighlighted(top));
    page_->MoveSelection(1, nullptr);
    EXPECT_TRUE(page_->IsHighlighted(top)) << "no move without a controller";
    page_->MoveSelection(1, &controller_);
    ASSERT_TRUE(page_->IsHighlighted(below));
    EXPECT_EQ(page_->GetHighlightedItem(&controller_), below);
    EXPECT_EQ(page_->GetHighlightedItem(nullptr), nullptr);

    page_->Exit(1);
    EXPECT_TRUE(below->IsSelected()) << "covered: the highlight stays shown";
    page_->Enter(1);
    page_->MakeCurrent(kMenuPointerPad);
    EXPECT_TRUE(below->IsSelected());

    page_->Exit(0);
    EXPECT_FALSE(below->IsSelected()) << "left: the highlight goes";
    EXPECT_FALSE(top->IsSelected());
    page_->Enter(0);
    page_->MakeCurrent(kMenuPointerPad);
    EXPECT_TRUE(below->IsSelected()) << "but the page remembers it";
    EXPECT_FALSE(top->IsSelected());

    // A current page posts itself with the pointer mode; with a pointer nothing stays highlighted.
    probe_.Clear();
    page_->MakeCurrent(kMenuPointerCursor);
    ASSERT_EQ(probe_.Names(), std::vector<std::string>{"current"});
    EXPECT_EQ(page_->GetHighlightedItem(&controller_), nullptr);
    EXPECT_FALSE(below->IsSelected());
}

TEST_F(MenuPageTest, AHighlightWithoutAControllerTakesOnlyWithThePadPointerMode)
{
    PointerModeScope scope;
    MenuItem* top = Add("Top", 0.0f);
    MenuItem* below = Add("Below", 100.0f);
    Start();
    page_->Enter(0);
    page_->MakeCurrent(kMenuPointerPad);
    struct Case {
        int32_t mode;
        bool moves;
    };
    for (const Case& c : {Case{kMenuPointerCursor, false}, Case{kMenuPointerUndecided, false}, Case{kMenuPointerPad, true}}) {
        SCOPED_TRACE(c.mode);
        MenuPointerMode() = c.mode;
        page_->SetHighlightedItem(top, &controller_, kHighlightNoMove);
        ASSERT_TRUE(page_->IsHighlighted(top));
        page_->SetHighlightedItem(below, nullptr, kHighlightNoMove);
        EXPECT_EQ(page_->IsHighlighted(below), c.moves);
        EXPECT_EQ(page_->IsHighlighted(top), !c.moves);
    }
}

TEST_F(MenuPageTest, ItemMessagesCountOnlyWhileCurrentAndTheInputModeChangesByPageId)
{
    MenuScene::Set<uint32_t>(Data(), kPageIdKey, 5);
    MenuItem* top = Add("Top", 0.0f);
    MenuItem* below = Add("Below", 100.0f);
    Start();
    page_->Enter(0);
    page_->MakeCurrent(kMenuPointerPad);
    ASSERT_TRUE(page_->IsHighlighted(top));

    // Not current: a hidden highlighted item keeps the highlight until the page is current.
    page_->Exit(1);
    top->SetHidden(1);
    const MenuItemHiddenMessage hidden(top);
    scene_.eventSource.Broadcast(&hidden, 1);
    EXPECT_TRUE(page_->IsHighlighted(top));
    page_->Enter(1);
    page_->MakeCurrent(kMenuPointerPad);
    scene_.eventSource.Broadcast(&hidden, 1);
    EXPECT_TRUE(page_->IsHighlighted(below)) << "current: the highlight leaves the hidden item";

    // The input mode follows the page id whatever the page's state.
    struct ModeCase {
        uint32_t pageId;
        int32_t mode;
        int32_t expected;
    };
    page_->Suspend(0, 0);
    for (const ModeCase& c : {ModeCase{5, 3, 3}, ModeCase{6, 9, 3}, ModeCase{5, 0, 0}}) {
        const SetPageInputModeMessage change(c.pageId, c.mode);
        scene_.eventSource.Broadcast(&change, 1);
        EXPECT_EQ(MenuScene::Get<int32_t>(Data(), kPageInputModeKey), c.expected) << c.pageId << " " << c.mode;
    }
}

TEST_F(MenuPageTest, AShutDownPageLeavesNoneOfItsListsOnTheRunner)
{
    // Lists that run for many frames: every one started must go with the page, the return,
    // cover and input lists too.
    WithSlotLists(50);
    Start();
    page_->Enter(0);
    page_->Exit(1);
    page_->Enter(1);
    for (uint32_t s = kPageFirstInputSlot; s <= kPageLastInputSlot; ++s)
        page_->RunSlot(s);
    page_->OnLeaveForward();
    scene_.runner.Enqueue(page_->SlotList(kPageOnReturn), pageNode_, nullptr);
    scene_.runner.Enqueue(page_->SlotList(kPageLastInputSlot), pageNode_, nullptr);
    scene_.Frame();
    ASSERT_GT(scene_.runner.RunningCount(), 8u);
    page_->Shutdown();
    started_ = false;
    EXPECT_EQ(scene_.runner.RunningCount(), 0u);
    EXPECT_EQ(scene_.runner.QueuedCount(), 0u);
    EXPECT_EQ(page_->Listener(), nullptr);
    Fired();
    for (int f = 0; f < 3; ++f)
        scene_.Frame();
    EXPECT_TRUE(Fired().empty());
}

// A drag starting or ending on an item, as a slider or the input router announces it: the page
// keeps the dragging flag and the controller as the item's state value and tells the cursors
// of the press, or leaves both alone.
struct PageDragCase {
    const char* name;
    int32_t dragging;
    bool current;        // else the page is covered
    bool onHighlighted;  // else the item below the highlighted one
    bool otherPage;      // an item of another page
    bool validController;
    bool taken;
};

void PrintTo(const PageDragCase& c, std::ostream* os)
{
    *os << c.name;
}

const PageDragCase kPageDragCases[] = {
    {"AStartOnTheHighlightedItemIsKept", 1, true, true, false, true, true},
    {"AnEndOnTheHighlightedItemIsKept", 0, true, true, false, true, true},
    {"AStartOnAnItemNotHighlightedIsIgnored", 1, true, false, false, true, false},
    {"AnEndOnAnItemNotHighlightedIsKept", 0, true, false, false, true, true},
    {"NotWhileThePageIsNotCurrent", 1, false, true, false, true, false},
    {"NotForAnotherPagesItem", 0, true, true, true, true, false},
    {"NotForAControllerNoLongerValid", 1, true, true, false, false, false},
};

// Refuses every controller.
class PageDragNoControllers : public MenuUserHooks {
public:
    CUser* ValidOrNull(CUser*) override { return nullptr; }
};

class PageDragPresses {
public:
    PageDragPresses()
    {
        if (GetFrameworkEventSource(EventSourceCursors) == nullptr) {
            CreateFrameworkEventSource(EventSourceCursors);
            made_ = true;
        }
        listener_.AddHandler(korvex::framework::cursor::CursorPressMessage::TypeId(), &On, this);
        AddFrameworkEventListener(EventSourceCursors, &listener_, 0);
    }
    ~PageDragPresses()
    {
        RemoveFrameworkEventListener(EventSourceCursors, &listener_);
        if (made_)
            DestroyFrameworkEventSource(EventSourceCursors);
    }
    struct Press {
        CUser* user;
        int32_t pressed;
        bool operator==(const Press&) const = default;
    };
    std::vector<Press> seen;

private:
    static void On(const Delegate* message, void* context)
    {
        const auto* press = static_cast<const korvex::framework::cursor::CursorPressMessage*>(message);
        static_cast<PageDragPresses*>(context)->seen.push_back({press->user, press->pressed});
    }
    CMessageDispatcher listener_{2u, nullptr, 0};
    bool made_ = false;
};

class MenuPageDrag : public MenuPageTest, public ::testing::WithParamInterface<PageDragCase> {};

TEST_P(MenuPageDrag, KeepsTheDragAsTheItemsStateValueOnlyWhenItMay)
{
    const PageDragCase& c = GetParam();
    PointerModeScope pointerMode;
    MenuItem* top = Add("Top", 0.0f);
    MenuItem* below = Add("Below", 100.0f);
    CQWorldNode* otherPage = scene_.Page("OtherPage");
    MenuItem* stranger = scene_.Item(otherPage, "Stranger", 0.0f, 0.0f);
    Start();
    stranger->Init(nullptr, &scene_.runner, &scene_.eventSource, kPageHeap);
    page_->Enter(0);
    page_->MakeCurrent(kMenuPointerPad);
    ASSERT_TRUE(page_->IsHighlighted(top));
    if (!c.current)
        page_->Exit(1);
    MenuItem* item = c.otherPage ? stranger : c.onHighlighted ? top : below;
    // An end finds the drag under way; a start finds none.
    CUserLocal earlier;
    if (c.dragging == 0)
        item->SetStateValue(1, reinterpret_cast<uintptr_t>(&earlier));
    PageDragPresses presses;
    PageDragNoControllers refusing;
    MenuUserHooks* previous = c.validController ? nullptr : SetMenuUserHooks(&refusing);
    const MenuItemDragMessage drag(item, c.dragging, &controller_);
    scene_.eventSource.Broadcast(&drag, 1);
    if (!c.validController)
        SetMenuUserHooks(previous);

    uintptr_t word = 0;
    const bool pending = item->GetStateValue(&word);
    if (c.taken) {
        EXPECT_EQ(pending, c.dragging == 1);
        EXPECT_EQ(word, reinterpret_cast<uintptr_t>(&controller_));
        EXPECT_EQ(presses.seen, (std::vector<PageDragPresses::Press>{{&controller_, c.dragging}}));
    } else {
        EXPECT_EQ(pending, c.dragging == 0) << "as it was";
        EXPECT_EQ(word, c.dragging == 0 ? reinterpret_cast<uintptr_t>(&earlier) : 0u);
        EXPECT_TRUE(presses.seen.empty());
    }
    stranger->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuPageDrag, ::testing::ValuesIn(kPageDragCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuPageTest, InputGoesToTheHighlightedItemElseToTheComponents)
{
    class CountingComponent : public MenuComponent {
    public:
        using MenuComponent::MenuComponent;
        void HandleInput(CUser*, int32_t, float) override { ++inputs; }
        int inputs = 0;
    };
    CQWorldNode* componentNode = scene_.Node(pageNode_, "Panel", 0.0f, 0.0f, "Framework_MenuComponent");
    auto* component = new CountingComponent(componentNode);
    componentNode->AddBehaviour(component);
    Add("Only", 0.0f);
    Start();
    page_->Enter(0);
    page_->MakeCurrent(kMenuPointerCursor);  // nothing highlighted
    EXPECT_EQ(page_->HandleInput(&controller_, 3, 1.0f), 0);
    EXPECT_EQ(component->inputs, 1);
    EXPECT_EQ(page_->HandleInput(nullptr, 3, 1.0f), 0);
    EXPECT_EQ(component->inputs, 1) << "no controller, no input";
}

TEST_F(MenuPageTest, ABehaviourBelongsToTheNearestPageAbove)
{
    CQWorldNode* group = scene_.Node(pageNode_, "Group");
    MenuItem* deep = scene_.Item(group, "Deep", 0.0f, 0.0f);
    MenuItem* loose = scene_.Item(nullptr, "Loose", 0.0f, 0.0f);
    EXPECT_EQ(FindOwningMenuPage(deep), page_);
    EXPECT_TRUE(page_->OwnsBehaviour(deep));
    EXPECT_EQ(FindOwningMenuPage(loose), nullptr);
    EXPECT_FALSE(page_->OwnsBehaviour(loose));
    EXPECT_EQ(FindOwningMenuPage(page_), nullptr) << "a page is not inside itself";
    EXPECT_EQ(FindOwningMenuPage(nullptr), nullptr);
}

// The common items are copies of the source node's item children, made under the page when
// its data asks for them; each copy is an item of the page, marked common once the container
// has given it its state. Items are made by their class factory here, as the world makes them,
// since a copy's behaviour comes from the factory its original was made by.
TEST_F(MenuPageTest, CommonItemsAreCopiedUnderThePageAndMarkedOnceInitialised)
{
    RegisterBehaviourClass<MenuItem>(MenuItem::kClassName, 0);
    auto factoryItem = [&](CQWorldNode* parent, const char* name, float y) {
        CQWorldNode* node = scene_.Node(parent, name, 0.0f, y, "Framework_MenuItem");
        auto* item = AsMenuItem(CQBehaviour::Create(HashName(MenuItem::kClassName), node, "Unknown", nullptr, nullptr));
        EXPECT_NE(item, nullptr);
        MenuScene::PlaceItem(item, 0.0f, y, 100.0f, 40.0f);
        return item;
    };
    CQWorldNode* common = scene_.Node(nullptr, "Common");
    MenuItem* back = factoryItem(common, "Back", 200.0f);
    MenuItem* help = factoryItem(common, "Help", 300.0f);
    scene_.Node(common, "DataOnly", 0.0f, 0.0f, "Framework_MenuItem");  // no item behaviour
    scene_.Component(common, "NotAnItem");                               // an overlay, but no item data
    MenuItem* own = factoryItem(pageNode_, "Play", 0.0f);

    struct Case {
        const char* name;
        uint8_t useCommonItems;
        bool withSource;
        uint32_t copies;
    };
    for (const Case& c : {Case{"NotAsked", 0, true, 0}, Case{"NoSource", 1, false, 0}, Case{"Copied", 1, true, 2}}) {
        SCOPED_TRACE(c.name);
        MenuPage* page = page_;
        CQWorldNode* pageNode = pageNode_;
        if (std::string(c.name) != "NotAsked") {
            pageNode = scene_.Page(c.name);
            page = new MenuPage(pageNode);
            pageNode->AddBehaviour(page);
            factoryItem(pageNode, "Play", 0.0f);
        }
        MenuScene::Set<uint8_t>(pageNode->EntityInstance(), kPageUseCommonItemsKey, c.useCommonItems);
        page->Notify(nullptr, 0);
        page->Init(nullptr, &scene_.runner, &scene_.eventSource, c.withSource ? common : nullptr, kPageHeap);
        ASSERT_EQ(page->GetItemCount(), 1 + c.copies);
        uint32_t copies = 0;
        for (uint32_t i = 0; i < page->GetItemCount(); ++i) {
            MenuItem* item = page->GetItem(i);
            ASSERT_NE(item->state, nullptr);
            const bool copy = item->node->NameHash() == HashName("CommonItem");
            EXPECT_EQ((item->state->flag & kItemCommon) != 0, copy) << i;
            if (!copy)
                continue;
            ++copies;
            EXPECT_NE(item, back);
            EXPECT_NE(item, help);
            EXPECT_EQ(item->node->Parent().Resolve(), pageNode) << "the copy lies under the page";
            EXPECT_EQ(FindOwningMenuPage(item), page);
        }
        EXPECT_EQ(copies, c.copies);
        if (page != page_)
            page->Shutdown();
        else
            started_ = true;
    }
    EXPECT_EQ(back->state, nullptr) << "the originals are not the page's";
    EXPECT_EQ(own->state != nullptr && (own->state->flag & kItemCommon) != 0, false);
}

} // namespace
