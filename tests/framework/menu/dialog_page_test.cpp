// The dialog page in a menu scene: a title and a body text overlay, four button items each
// with a text overlay below it (or four plain overlays), read at Init; then filled with a
// dialog's texts: the buttons without text hidden, the shown ones linked in order, the default
// (else the first shown) one highlighted for the user, none in pointer mode or without a user;
// and texts from tables found by name hash, empty when the table is not loaded.

#include "framework/menu/dialog_page.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/menu/dialog_text.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/users/users.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourStringOverlay;
using test_support::MenuScene;

constexpr uint32_t kPageTableA = 0x5101;
constexpr uint32_t kPageTableB = 0x5102;
constexpr uint32_t kPageMissingTable = 0x5199;

class PageTableHooks : public MenuUserHooks {
public:
    ~PageTableHooks() override
    {
        for (auto& [hash, table] : tables)
            table->Release();
    }
    CQResource* StringTable(uint32_t nameHash) override
    {
        auto found = tables.find(nameHash);
        return found != tables.end() ? found->second : nullptr;
    }
    std::map<uint32_t, StringTableResource*> tables;
};

struct PagePointerKeeper {
    PagePointerKeeper() : saved(MenuPointerMode()) {}
    ~PagePointerKeeper() { MenuPointerMode() = saved; }
    int32_t saved;
};

class DialogPageScene {
public:
    explicit DialogPageScene(bool buttonsAreItems = true, int32_t pointerMode = kMenuPointerPad)
    {
        MenuPointerMode() = pointerMode;
        for (uint32_t hash : {kPageTableA, kPageTableB})
            hooks.tables[hash] = new StringTableResource(0, hash);
        previousHooks_ = SetMenuUserHooks(&hooks);
        CQWorldNode* pageNode = scene.Node(nullptr, "Dialog", 0.0f, 0.0f, "Framework_MenuPage_DialogPage");
        page = new MenuPage_DialogPage(pageNode);
        pageNode->AddBehaviour(page);
        CQEntityClass* data = pageNode->EntityInstance();
        MenuScene::Set<uint8_t>(data, kDialogPageButtonsAreItemsKey, buttonsAreItems ? 1 : 0);
        title = scene.StringOverlay(pageNode, "Title");
        body = scene.StringOverlay(pageNode, "Body");
        MenuScene::SetNode(data, kDialogPageTitleNodeKey, title->node);
        MenuScene::SetNode(data, kDialogPageBodyNodeKey, body->node);
        for (uint32_t b = 0; b < kDialogButtonCount; ++b) {
            const std::string name = "Button" + std::to_string(b + 1);
            if (buttonsAreItems) {
                items[b] = scene.Item(pageNode, name.c_str(), 0.0f, 60.0f * float(b));
                MenuScene::Set<uint8_t>(items[b]->node->EntityInstance(), kMenuItemAutoLinkKey, 1);
                // The text sits one level further down, under a holder node.
                CQWorldNode* holder = scene.Node(items[b]->node, (name + "Holder").c_str());
                texts[b] = scene.StringOverlay(holder, (name + "Text").c_str());
                MenuScene::SetNode(data, kDialogPageButtonItemKeys[b], items[b]->node);
            } else {
                plain[b] = scene.TextureOverlay(pageNode, (name + "Plate").c_str());
                texts[b] = scene.StringOverlay(plain[b]->node, (name + "Text").c_str());
                MenuScene::SetNode(data, kDialogPageButtonOverlayKeys[b], plain[b]->node);
            }
        }
        page->Notify(nullptr, 0);
        page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocDialogs);
        page->ApplyDefaults(nullptr);
        page->Enter(0);
        page->MakeCurrent(pointerMode);
    }
    ~DialogPageScene()
    {
        page->Shutdown();
        SetMenuUserHooks(previousHooks_);
    }
    // Buttons with texts in table A where `shown` says so, title and body in table B.
    static DialogContents Contents(std::vector<bool> shown)
    {
        DialogContents contents;
        contents.title = {kPageTableB, 11};
        contents.body = {kPageTableB, 12};
        for (uint32_t b = 0; b < kDialogButtonCount; ++b)
            contents.buttons[b] = shown[b] ? DialogTextRef{kPageTableA, 20 + b} : DialogTextRef{};
        return contents;
    }

    PageTableHooks hooks;
    PagePointerKeeper keep;
    MenuScene scene;
    korvex::framework::user::CUserLocal user;
    MenuPage_DialogPage* page = nullptr;
    BehaviourStringOverlay* title = nullptr;
    BehaviourStringOverlay* body = nullptr;
    MenuItem* items[kDialogButtonCount] = {};
    korvex::overlay::BehaviourTextureOverlay* plain[kDialogButtonCount] = {};
    BehaviourStringOverlay* texts[kDialogButtonCount] = {};

private:
    MenuUserHooks* previousHooks_ = nullptr;
};

TEST(DialogPageInit, FindsEachButtonsItemAndTheFirstTextOverlayBelowIt)
{
    DialogPageScene s;
    EXPECT_EQ(s.page->DialogKey(), 37);
    EXPECT_EQ(s.page->CustomId(), 0);
    for (uint32_t b = 0; b < kDialogButtonCount; ++b) {
        EXPECT_EQ(s.page->ButtonAt(b).item, s.items[b]) << b;
        EXPECT_EQ(s.page->ButtonAt(b).textOverlay, s.texts[b]) << b;
        EXPECT_EQ(s.page->ButtonAt(b).plainOverlay, nullptr) << b;
        EXPECT_EQ(s.page->IsButtonShown(int32_t(b)), 0) << "nothing shown before a dialog";
    }
    s.page->SetDialogKey(12, 99);
    EXPECT_EQ(s.page->DialogKey(), 12);
    EXPECT_EQ(s.page->CustomId(), 99);
    EXPECT_EQ(s.page->IsButtonShown(-1), 0);
    EXPECT_EQ(s.page->IsButtonShown(4), 0);
}

TEST(DialogPageInit, TextNodesWhenAskedForThemWinOverTheSearch)
{
    DialogPageScene s;
    CQEntityClass* data = s.page->Data();
    BehaviourStringOverlay* own = s.scene.StringOverlay(s.page->node, "OwnText");
    MenuScene::Set<uint8_t>(data, kDialogPageUseButtonTextNodesKey, 1);
    MenuScene::SetNode(data, kDialogPageButtonTextKeys[2], own->node);
    s.page->Shutdown();
    s.page->Init(nullptr, &s.scene.runner, &s.scene.eventSource, nullptr, kFrameworkAllocDialogs);
    EXPECT_EQ(s.page->ButtonAt(2).textOverlay, own);
    EXPECT_EQ(s.page->ButtonAt(1).textOverlay, s.texts[1]) << "no node named: the search below the item";
}

TEST(DialogPageContents, ButtonsOneAndThreeAreShownLinkedInOrderAndTheDefaultHighlighted)
{
    DialogPageScene s;
    s.page->SetContents(DialogPageScene::Contents({true, false, true, false}), nullptr, nullptr, 2, &s.user);
    const int32_t shown[4] = {1, 0, 1, 0};
    for (uint32_t b = 0; b < kDialogButtonCount; ++b) {
        EXPECT_EQ(s.page->IsButtonShown(int32_t(b)), shown[b]) << b;
        EXPECT_EQ(s.items[b]->IsHidden(), shown[b] == 0) << b;
    }
    MenuItemContainer* container = s.page->Items();
    ASSERT_NE(container, nullptr);
    // Direction kind 2 inserts along link 1.
    EXPECT_EQ(container->Link(s.items[0], 1), s.items[2]);
    EXPECT_EQ(container->Link(s.items[2], 0), s.items[0]);
    EXPECT_TRUE(s.page->IsHighlighted(s.items[2])) << "the default button, shown";
    container->MoveSelection(&s.user, 1);
    EXPECT_TRUE(s.page->IsHighlighted(s.items[0])) << "navigation skips the hidden second button";
    EXPECT_EQ(s.texts[0]->table, s.hooks.tables.at(kPageTableA));
    EXPECT_EQ(s.texts[0]->stringId, 20u);
    EXPECT_EQ(s.texts[2]->stringId, 22u);
    EXPECT_EQ(s.title->table, s.hooks.tables.at(kPageTableB));
    EXPECT_EQ(s.title->stringId, 11u);
    EXPECT_EQ(s.body->stringId, 12u);
}

TEST(DialogPageContents, AHiddenOrMissingDefaultHighlightsTheFirstShownButton)
{
    for (int32_t defaultButton : {1, -1, 9}) {
        SCOPED_TRACE(defaultButton);
        DialogPageScene s;
        s.page->SetContents(DialogPageScene::Contents({false, false, true, true}), nullptr, nullptr, defaultButton,
                            &s.user);
        EXPECT_TRUE(s.page->IsHighlighted(s.items[2]));
    }
}

TEST(DialogPageContents, NoButtonIsHighlightedInPointerModeOrWithoutAUser)
{
    {
        DialogPageScene s(true, kMenuPointerCursor);
        s.page->SetContents(DialogPageScene::Contents({true, true, false, false}), nullptr, nullptr, 0, &s.user);
        EXPECT_EQ(s.page->Items()->Selected(), nullptr);
        EXPECT_EQ(s.page->IsButtonShown(1), 1);
    }
    {
        DialogPageScene s;
        MenuItem* before = s.page->Items()->Selected();
        s.page->SetContents(DialogPageScene::Contents({true, true, false, false}), nullptr, nullptr, 1, nullptr);
        EXPECT_FALSE(before != s.items[1] && s.page->IsHighlighted(s.items[1])) << "not moved to the default";
    }
}

TEST(DialogPageContents, ThePageTakesSelectionOnlyWhileAButtonItemIsShown)
{
    DialogPageScene s;
    ASSERT_EQ(s.page->GetItemCount(), kDialogButtonCount) << "the four button items are the page's items";
    EXPECT_TRUE(s.page->HasSelectableItems()) << "before a dialog the page answers by its items";
    struct Step {
        std::vector<bool> shown;
        bool selectable;
    };
    s.page->pageFlags |= MenuPage::kCloseWhenLeft;
    // Each dialog follows the previous one on the same page, so a stale answer shows.
    const Step steps[] = {
        {{false, false, false, false}, false},
        {{false, false, true, false}, true},
        {{false, false, false, false}, false},
        {{true, true, true, true}, true},
    };
    for (const Step& step : steps) {
        s.page->SetContents(DialogPageScene::Contents(step.shown), nullptr, nullptr, 0, &s.user);
        EXPECT_EQ(s.page->HasSelectableItems(), step.selectable)
            << step.shown[0] << step.shown[1] << step.shown[2] << step.shown[3];
        EXPECT_EQ(s.page->GetItemCount(), kDialogButtonCount) << "hidden buttons stay items";
        EXPECT_TRUE(s.page->IsTransient()) << "the page's other flags are left alone";
    }
}

TEST(DialogPageContents, PlainButtonsLeaveTheAnswerToThePagesItems)
{
    DialogPageScene s(false);
    ASSERT_EQ(s.page->GetItemCount(), 0u);
    s.page->SetContents(DialogPageScene::Contents({true, true, true, true}), nullptr, nullptr, 0, &s.user);
    EXPECT_FALSE(s.page->HasSelectableItems()) << "shown plain buttons are no items to select";
}

TEST(DialogPageContents, ATextWhoseTableIsNotLoadedIsClearedNotKept)
{
    DialogPageScene s;
    s.page->SetContents(DialogPageScene::Contents({true, true, true, true}), nullptr, nullptr, 0, &s.user);
    ASSERT_EQ(s.title->table, s.hooks.tables.at(kPageTableB));
    DialogContents next = DialogPageScene::Contents({true, true, false, false});
    next.title = {kPageMissingTable, 11};
    s.page->SetContents(next, nullptr, nullptr, 0, &s.user);
    EXPECT_EQ(s.title->table, nullptr) << "the previous dialog's table is let go";
    EXPECT_TRUE(s.title->Text() == nullptr || s.title->Text()[0] == 0);
    EXPECT_EQ(s.page->IsButtonShown(2), 0);
    EXPECT_TRUE(s.items[2]->IsHidden()) << "a button shown before is hidden again";
    EXPECT_FALSE(s.items[0]->IsHidden());
}

TEST(DialogPageContents, PlainButtonsFadeInWhenShownAndOutWhenNot)
{
    DialogPageScene s(false);
    for (uint32_t b = 0; b < kDialogButtonCount; ++b) {
        EXPECT_EQ(s.page->ButtonAt(b).plainOverlay, s.plain[b]) << b;
        EXPECT_EQ(s.page->ButtonAt(b).textOverlay, s.texts[b]) << b;
        EXPECT_EQ(s.page->ButtonAt(b).item, nullptr) << b;
    }
    s.page->SetContents(DialogPageScene::Contents({false, true, false, true}), nullptr, nullptr, 0, &s.user);
    for (uint32_t b = 0; b < kDialogButtonCount; ++b) {
        AdvanceOverlayChannels(&s.plain[b]->channels, 0.1f);
        // 1 is 127 of 127.
        EXPECT_FLOAT_EQ(s.plain[b]->channels.channel[kOverlayAlpha].value, b % 2 == 1 ? 1.0f : 0.0f)
            << b;
    }
}

uint32_t PageNumberText(char16_t* out, uint32_t capacity, uint32_t property, const char16_t*, void* context)
{
    // Answers more than it may write: the binding must cut and terminate at the capacity.
    const char16_t fill = property == 0x77 ? u'7' : u'x';
    for (uint32_t i = 0; i + 1 < capacity; ++i)
        out[i] = fill;
    *static_cast<uint32_t*>(context) = capacity;
    return capacity + 100;
}

TEST(DialogPageContents, TheFormatterFillsPlaceholdersIntoABoundedTerminatedBuffer)
{
    DialogPageScene s;
    uint32_t capacity = 0;
    s.page->SetContents(DialogPageScene::Contents({true, false, false, false}), &PageNumberText, &capacity, 0,
                        &s.user);
    ASSERT_NE(s.title->insertionCallback, nullptr);
    EXPECT_EQ(s.texts[0]->insertionCallback, s.title->insertionCallback) << "every text shares the formatter";
    const char16_t* inserted =
        s.title->insertionCallback(s.title, 0x77, 5, u"arg", 3, s.title->insertionUser);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(std::u16string(inserted), u"77777");
    EXPECT_EQ(capacity, 6u) << "the limit and its terminator";
    inserted = s.title->insertionCallback(s.title, 0x10, 100000, u"", 0, s.title->insertionUser);
    EXPECT_EQ(std::u16string(inserted).size(), size_t(korvex::overlay::kStringInsertUnits));
    s.page->SetContents(DialogPageScene::Contents({true, false, false, false}), nullptr, nullptr, 0, &s.user);
    EXPECT_EQ(s.title->insertionCallback, nullptr) << "a dialog without a formatter unbinds it";
}

} // namespace
