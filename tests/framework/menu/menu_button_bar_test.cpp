// The button bar over a bar node of two Framework_MenuButton slots (0 and 3) and a banner, with a
// page and its items carrying button display records, and a request queue that records what the
// bar asks of it: slots found by their slot value, a page's prompts, an item that uses only slot 3
// keeping the page's other slots, literal texts where a slot has no prompt, the image list's
// textures by index, and a stop clearing every slot.

#include "framework/menu/menu_button_bar.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_set.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_system_messages.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourOverlay;
using test_support::MenuScene;

struct BarRequest {
    const BehaviourOverlay* overlay;
    std::string what;
    bool operator==(const BarRequest&) const = default;
};
void PrintTo(const BarRequest& r, std::ostream* os) { *os << r.what; }

std::vector<BarRequest>& BarRequests()
{
    static std::vector<BarRequest> requests;
    return requests;
}

class RecordingButtonRequests : public MenuButtonRequests {
public:
    void QueueTexture(BehaviourOverlay* overlay, CQResource* texture, float fade, int32_t alpha) override
    {
        Check(fade, alpha);
        BarRequests().push_back({overlay, texture != nullptr ? "texture" : "no texture"});
    }
    void QueueText(BehaviourOverlay* overlay, uint32_t tableHash, uint32_t stringId, float fade,
                   int32_t alpha) override
    {
        Check(fade, alpha);
        BarRequests().push_back({overlay, "text " + std::to_string(tableHash) + ":" + std::to_string(stringId)});
    }
    void QueueLiteralText(BehaviourOverlay* overlay, const char* text, float fade, int32_t alpha) override
    {
        Check(fade, alpha);
        BarRequests().push_back({overlay, std::string("literal ") + (text != nullptr ? text : "(none)")});
    }
    void Process() override { BarRequests().push_back({nullptr, "process"}); }

private:
    static void Check(float fade, int32_t alpha)
    {
        EXPECT_EQ(fade, 0.2f);
        EXPECT_EQ(alpha, 127);
    }
};

MenuButtonRequests* MakeRecordingRequests(int32_t, uint32_t fades, uint32_t texts, uint32_t textures)
{
    EXPECT_EQ(fades, 16u);
    EXPECT_EQ(texts, 8u);
    EXPECT_EQ(textures, 8u);
    return new RecordingButtonRequests();
}

class ButtonBarScene {
public:
    ButtonBarScene()
    {
        previousMaker_ = SetMenuButtonRequestsMaker(&MakeRecordingRequests);
        BarRequests().clear();
        CQWorldNode* barNode = scene.Node(nullptr, "Bar");
        set = new korvex::overlay::BehaviourOverlaySet(barNode);
        barNode->AddBehaviour(set);
        for (uint32_t slot : {3u, 0u}) {
            const std::string n = std::to_string(slot);
            CQWorldNode* button = scene.Node(barNode, ("Button" + n).c_str(), 0.0f, 0.0f, "Framework_MenuButton");
            MenuScene::Set<uint32_t>(button->EntityInstance(), kMenuButtonSlotKey, slot);
            text[slot] = Overlay(button, "Text" + n);
            image[slot] = Overlay(button, "Image" + n);
            MenuScene::SetNode(button->EntityInstance(), kMenuButtonTextNodeKey, text[slot]->node);
            MenuScene::SetNode(button->EntityInstance(), kMenuButtonImageNodeKey, image[slot]->node);
        }
        CQWorldNode* stray = scene.Node(barNode, "Stray", 0.0f, 0.0f, "Framework_MenuButton");
        MenuScene::Set<uint32_t>(stray->EntityInstance(), kMenuButtonSlotKey, 9);
        CQWorldNode* bannerNode = scene.Node(barNode, "Banner", 0.0f, 0.0f, "Framework_MenuButton_Banner");
        banner = new BehaviourOverlay(bannerNode);
        bannerNode->AddBehaviour(banner);

        CQWorldNode* pageNode = scene.Page("Page");
        page = new MenuPage(pageNode);
        pageNode->AddBehaviour(page);
        item = scene.Item(pageNode, "Item", 0.0f, 0.0f);
        page->Notify(nullptr, 0);
        page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
        page->ApplyDefaults(nullptr);
        page->Enter(0);
        page->MakeCurrent(kMenuPointerPad);
        bar = std::make_unique<MenuButtonBar>(set, nullptr, &scene.eventSource, kFrameworkAllocMainMenu);
    }
    ~ButtonBarScene()
    {
        bar.reset();
        page->Shutdown();
        SetMenuButtonRequestsMaker(previousMaker_);
        BarRequests().clear();
    }
    BehaviourOverlay* Overlay(CQWorldNode* parent, const std::string& name)
    {
        CQWorldNode* node = scene.Node(parent, name.c_str());
        auto* overlay = new BehaviourOverlay(node);
        node->AddBehaviour(overlay);
        return overlay;
    }
    static void Use(CQEntityClass* record, uint32_t slot, uint32_t table, uint32_t id, uint32_t imageIndex)
    {
        ButtonDisplayRecord* display = FindButtonDisplayRecord(record);
        ASSERT_NE(display, nullptr);
        display->used[slot] = 1;
        display->prompt[slot] = {table, id};
        display->value[slot] = imageIndex;
    }
    void Post(const Delegate& message) { scene.eventSource.Broadcast(&message, 1); }

    MenuScene scene;
    korvex::overlay::BehaviourOverlaySet* set = nullptr;
    BehaviourOverlay* text[kButtonBarSlots] = {};
    BehaviourOverlay* image[kButtonBarSlots] = {};
    BehaviourOverlay* banner = nullptr;
    MenuPage* page = nullptr;
    MenuItem* item = nullptr;
    std::unique_ptr<MenuButtonBar> bar;

private:
    MenuButtonRequestsMaker previousMaker_ = nullptr;
};

TEST(MenuButtonBar, SlotsComeFromTheButtonNodesByTheirSlotValue)
{
    ButtonBarScene s;
    for (uint32_t slot = 0; slot < kButtonBarSlots; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(s.bar->SlotAt(slot).text, s.text[slot]);
        EXPECT_EQ(s.bar->SlotAt(slot).image, s.image[slot]);
        EXPECT_EQ(s.bar->EntryAt(slot).image, kButtonImageNone);
    }
    EXPECT_EQ(s.bar->Banner(), s.banner);
    EXPECT_EQ(s.bar->ImageTexture(kButtonImageNone), nullptr);
    EXPECT_EQ(s.bar->ImageTexture(3), nullptr) << "no image list";
}

TEST(MenuButtonBar, TheItemsSlotsReplaceOnlyThoseOfThePage)
{
    ButtonBarScene s;
    ASSERT_TRUE(s.page->IsHighlighted(s.item));
    ButtonBarScene::Use(s.page->Data(), 0, 11, 1, 4);
    ButtonBarScene::Use(s.page->Data(), 3, 12, 2, 5);
    ButtonBarScene::Use(s.item->Data(), 3, 13, 3, kButtonImageNone);
    s.Post(PageBecameCurrentMessage(s.page, nullptr));
    EXPECT_EQ(s.bar->CurrentPage(), s.page);
    EXPECT_EQ(s.bar->EntryAt(0).tableHash, 11u);
    EXPECT_EQ(s.bar->EntryAt(0).image, 4u);
    EXPECT_EQ(s.bar->EntryAt(0).flags, 0);
    EXPECT_EQ(s.bar->EntryAt(3).tableHash, 13u) << "the item's";
    EXPECT_EQ(s.bar->EntryAt(3).stringId, 3u);
    EXPECT_EQ(s.bar->EntryAt(3).image, kButtonImageNone);
    EXPECT_EQ(s.bar->EntryAt(3).flags, MenuButtonBar::kFromItem);
    EXPECT_EQ(s.bar->EntryAt(5).tableHash, 0u) << "unused";
    const std::vector<BarRequest> expected = {
        {s.image[0], "no texture"}, {s.text[0], "text 11:1"}, {s.image[3], "no texture"}, {s.text[3], "text 13:3"}};
    EXPECT_EQ(BarRequests(), expected);

    // The item's display changes: the page's prompt comes back in slot 3.
    BarRequests().clear();
    FindButtonDisplayRecord(s.item->Data())->used[3] = 0;
    s.Post(ButtonDisplayChangedMessage());
    EXPECT_EQ(s.bar->EntryAt(3).tableHash, 12u);
    EXPECT_EQ(BarRequests()[3], (BarRequest{s.text[3], "text 12:2"}));

    s.bar->Update();
    EXPECT_EQ(BarRequests().back().what, "process") << "the queue runs each frame";
}

TEST(MenuButtonBar, ALiteralStandsInForAMissingPromptAndAStopClearsEverySlot)
{
    ButtonBarScene s;
    ButtonBarScene::Use(s.page->Data(), 0, 11, 0, kButtonImageNone);  // no string id: not a prompt
    ASSERT_EQ(MenuScene::Field(s.page->Data(), kButtonLiteralKeys[1]) -
                  MenuScene::Field(s.page->Data(), kButtonLiteralKeys[0]),
              ptrdiff_t(sizeof(void*)))
        << "the literal texts are pointer-wide";
    char literal[] = "Press";
    const char* literalPointer = literal;
    std::memcpy(MenuScene::Field(s.page->Data(), kButtonLiteralKeys[0]), &literalPointer, sizeof literalPointer);
    s.Post(PageBecameCurrentMessage(s.page, nullptr));
    ASSERT_GE(BarRequests().size(), 2u);
    EXPECT_EQ(BarRequests()[1], (BarRequest{s.text[0], "literal Press"}));
    EXPECT_EQ(BarRequests()[3], (BarRequest{s.text[3], "literal (none)"}));

    BarRequests().clear();
    s.Post(MenuStoppedNotice());
    EXPECT_EQ(s.bar->CurrentPage(), nullptr);
    const std::vector<BarRequest> cleared = {{s.image[0], "no texture"},
                                             {s.text[0], "literal (none)"},
                                             {s.image[3], "no texture"},
                                             {s.text[3], "literal (none)"}};
    EXPECT_EQ(BarRequests(), cleared);
    EXPECT_EQ(s.bar->EntryAt(0).tableHash, 0u);
    const void* none = nullptr;
    std::memcpy(MenuScene::Field(s.page->Data(), kButtonLiteralKeys[0]), &none, sizeof none);
}

} // namespace
