// The button bar over a bar node of two Framework_MenuButton slots (0 and 3), each a string and a
// texture overlay, and a banner, with a page and its items carrying button display records: slots
// found by their slot value, a page's prompts (their tables found by name hash through the menu
// hooks), an item that uses only slot 3 keeping the page's other slots, literal texts where a slot
// has no prompt, the image list's textures by index, and a stop clearing every slot, each change
// going through the bar's own request queue.

#include "framework/menu/menu_button_bar.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;
using test_support::MenuScene;

constexpr float kBarTestFrameSeconds = 0.05f;

// String tables by name hash, as the layers above would find them.
class BarTableHooks : public MenuUserHooks {
public:
    ~BarTableHooks() override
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

// A pending text request of the bar's queue, as the test reads it.
struct BarText {
    const BehaviourOverlay* overlay;
    const CQResource* table;
    uint32_t entry;
    std::u16string literal;
    bool operator==(const BarText&) const = default;
};
void PrintTo(const BarText& t, std::ostream* os)
{
    *os << "{" << t.overlay << ", table " << t.table << ", entry " << t.entry << ", literal of "
        << t.literal.size() << "}";
}

class ButtonBarScene {
public:
    ButtonBarScene()
    {
        for (uint32_t hash : {11u, 12u, 13u})
            hooks.tables[hash] = new StringTableResource(0, hash);
        previousHooks_ = SetMenuUserHooks(&hooks);
        CQWorldNode* barNode = scene.Node(nullptr, "Bar");
        set = new korvex::overlay::BehaviourOverlaySet(barNode);
        barNode->AddBehaviour(set);
        for (uint32_t slot : {3u, 0u}) {
            const std::string n = std::to_string(slot);
            CQWorldNode* button = scene.Node(barNode, ("Button" + n).c_str(), 0.0f, 0.0f, "Framework_MenuButton");
            MenuScene::Set<uint32_t>(button->EntityInstance(), kMenuButtonSlotKey, slot);
            text[slot] = scene.StringOverlay(button, ("Text" + n).c_str());
            image[slot] = scene.TextureOverlay(button, ("Image" + n).c_str());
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
        SetMenuUserHooks(previousHooks_);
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
    std::vector<BarText> Texts() const
    {
        std::vector<BarText> texts;
        const auto& pending = bar->Requests().TextRequests();
        for (uint32_t i = 0; i < pending.Count(); ++i)
            texts.push_back({pending[i].overlay, pending[i].table, pending[i].entry,
                             pending[i].literal != nullptr ? std::u16string(pending[i].literal) : std::u16string()});
        return texts;
    }
    std::vector<const BehaviourOverlay*> Textures() const
    {
        std::vector<const BehaviourOverlay*> overlays;
        const auto& pending = bar->Requests().TextureRequests();
        for (uint32_t i = 0; i < pending.Count(); ++i)
            overlays.push_back(pending[i].overlay);
        return overlays;
    }
    // Frames (the slots' tweens moved on, then the bar) until the queue is empty and no slot
    // fades, at most 40.
    bool Drain()
    {
        for (int i = 0; i < 40; ++i) {
            const auto& queue = bar->Requests();
            bool fading = false;
            for (uint32_t slot : {0u, 3u})
                for (BehaviourOverlay* overlay : {static_cast<BehaviourOverlay*>(text[slot]),
                                                  static_cast<BehaviourOverlay*>(image[slot])})
                    fading = fading || overlay->channels.channel[kOverlayAlpha].interpolator != kNoInterpolator;
            if (!fading && queue.Fades().Count() == 0 && queue.TextRequests().Count() == 0 &&
                queue.TextureRequests().Count() == 0)
                return true;
            for (uint32_t slot : {0u, 3u})
                for (BehaviourOverlay* overlay : {static_cast<BehaviourOverlay*>(text[slot]),
                                                  static_cast<BehaviourOverlay*>(image[slot])})
                    AdvanceOverlayChannels(&overlay->channels, kBarTestFrameSeconds);
            bar->Update();
        }
        return false;
    }
    StringTableResource* Table(uint32_t hash) { return hooks.tables.at(hash); }

    BarTableHooks hooks;
    MenuScene scene;
    korvex::overlay::BehaviourOverlaySet* set = nullptr;
    BehaviourStringOverlay* text[kButtonBarSlots] = {};
    BehaviourTextureOverlay* image[kButtonBarSlots] = {};
    BehaviourOverlay* banner = nullptr;
    MenuPage* page = nullptr;
    MenuItem* item = nullptr;
    std::unique_ptr<MenuButtonBar> bar;

private:
    MenuUserHooks* previousHooks_ = nullptr;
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
    EXPECT_EQ(s.Texts(), (std::vector<BarText>{{s.text[0], s.Table(11), 1, u""}, {s.text[3], s.Table(13), 3, u""}}))
        << "each prompt's table found by its name hash";
    EXPECT_EQ(s.Textures(), (std::vector<const BehaviourOverlay*>{s.image[0], s.image[3]}))
        << "no image list: both pictures cleared";
    EXPECT_EQ(s.bar->Requests().Fades().Count(), 4u) << "every changed slot fades out";

    ASSERT_TRUE(s.Drain());
    EXPECT_EQ(s.text[0]->table, s.Table(11));
    EXPECT_EQ(s.text[0]->stringId, 1u);
    EXPECT_EQ(s.text[3]->table, s.Table(13));
    EXPECT_EQ(s.text[3]->stringId, 3u);

    // The item's display changes: the page's prompt comes back in slot 3, and slot 0, which
    // shows its prompt already, is left alone.
    FindButtonDisplayRecord(s.item->Data())->used[3] = 0;
    s.Post(ButtonDisplayChangedMessage());
    EXPECT_EQ(s.bar->EntryAt(3).tableHash, 12u);
    EXPECT_EQ(s.Texts(), (std::vector<BarText>{{s.text[3], s.Table(12), 2, u""}}));
    EXPECT_FALSE(s.bar->Requests().HasFade(s.text[0]));
    ASSERT_TRUE(s.Drain());
    EXPECT_EQ(s.text[3]->table, s.Table(12));
    EXPECT_EQ(s.text[3]->stringId, 2u);
}

TEST(MenuButtonBar, ALiteralStandsInForAMissingPromptAndAStopClearsEverySlot)
{
    ButtonBarScene s;
    ButtonBarScene::Use(s.page->Data(), 0, 11, 0, kButtonImageNone);  // no string id: not a prompt
    ASSERT_EQ(MenuScene::Field(s.page->Data(), kButtonLiteralKeys[1]) -
                  MenuScene::Field(s.page->Data(), kButtonLiteralKeys[0]),
              ptrdiff_t(sizeof(void*)))
        << "the literal texts are pointer-wide";
    char literal[] = "Press\xe9";
    const char* literalPointer = literal;
    std::memcpy(MenuScene::Field(s.page->Data(), kButtonLiteralKeys[0]), &literalPointer, sizeof literalPointer);
    s.Post(PageBecameCurrentMessage(s.page, nullptr));
    EXPECT_EQ(s.Texts(), (std::vector<BarText>{{s.text[0], nullptr, 0, u"Press\u00e9"}, {s.text[3], nullptr, 0, u""}}))
        << "the literal widened byte for byte; slot 3 has nothing";
    ASSERT_TRUE(s.Drain());
    ASSERT_NE(s.text[0]->Text(), nullptr);
    EXPECT_EQ(std::u16string(s.text[0]->Text()), u"Press\u00e9");
    EXPECT_FLOAT_EQ(s.text[0]->channels.channel[kOverlayAlpha].value, 1.0f) << "faded back in to 127 of 127";
    EXPECT_EQ(s.text[3]->channels.channel[kOverlayAlpha].value, 0.0f) << "an empty slot stays faded out";

    s.Post(MenuStoppedNotice());
    EXPECT_EQ(s.bar->CurrentPage(), nullptr);
    EXPECT_EQ(s.Texts(), (std::vector<BarText>{{s.text[0], nullptr, 0, u""}, {s.text[3], nullptr, 0, u""}}));
    EXPECT_EQ(s.Textures(), (std::vector<const BehaviourOverlay*>{s.image[0], s.image[3]}));
    EXPECT_EQ(s.bar->EntryAt(0).tableHash, 0u);
    ASSERT_TRUE(s.Drain());
    ASSERT_NE(s.text[0]->Text(), nullptr);
    EXPECT_EQ(s.text[0]->Text()[0], u'\0') << "the stop cleared the literal";
    EXPECT_EQ(s.text[0]->channels.channel[kOverlayAlpha].value, 0.0f);
    const void* none = nullptr;
    std::memcpy(MenuScene::Field(s.page->Data(), kButtonLiteralKeys[0]), &none, sizeof none);
}

} // namespace
