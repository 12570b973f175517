// The party menu monitor on a page: the mode 2 list on activation but not on the alternate
// enter, once when its page is current while in another mode, and the two button mappings
// merged into and removed from the page's button display (only when its data asks), each
// change announced on the menu's event source. Also the re-enrolment page's type.

#include "framework/menu/party_menu_monitor.h"

#include "engine/designer/action_list.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/reenrolment_page.h"
#include "framework/menu/title_page.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using test_support::MenuChannelProbe;
using test_support::MenuScene;
using test_support::Tag;
using test_support::TheMenuTestLog;

// The lists' tags: mode 0, 1, 2.
constexpr int32_t kPartyTags[3] = {20, 21, 22};
// Slots the mappings use: mode 1 slot 3, mode 0 slot 4.
constexpr uint32_t kPartySlot1 = 3;
constexpr uint32_t kPartySlot0 = 4;
constexpr AssetAttributeValue kPartyPrompt1{0x1111, 0x11};
constexpr AssetAttributeValue kPartyPrompt0{0x2222, 0x22};

class PartyMonitorScene : public ::testing::Test {
protected:
    PartyMonitorScene()
    {
        CQWorldNode* pageNode = scene_.Page("Page");
        page_ = new MenuPage(pageNode);
        pageNode->AddBehaviour(page_);
        CQWorldNode* node = scene_.Node(pageNode, "Monitor", 0.0f, 0.0f, "Framework_MenuComponent_PartyMenuMonitor");
        monitor_ = new MenuComponent_PartyMenuMonitor(node);
        node->AddBehaviour(monitor_);
        const uint32_t keys[3] = {kPartyMode0ListKey, kPartyMode1ListKey, kPartyMode2ListKey};
        for (int i = 0; i < 3; ++i)
            SetList(keys[i], kPartyTags[i]);
        Use(Mapping(kPartyMode1MappingKey), kPartySlot1, kPartyPrompt1, 5);
        Use(Mapping(kPartyMode0MappingKey), kPartySlot0, kPartyPrompt0, 6);
        monitor_->Init(nullptr, &scene_.runner, &scene_.eventSource, kFrameworkAllocMainMenu);
        probe_.Watch<ButtonDisplayChangedMessage>("display");
        TheMenuTestLog().fires.clear();
    }
    ~PartyMonitorScene() override
    {
        monitor_->Shutdown();
        for (CQActionListEntry* list : lists_)
            DestroyActionList(list);
    }

    void SetList(uint32_t key, int32_t tag)
    {
        CQActionListEntry* list = test_support::MakeMenuTestList({Tag(tag)});
        lists_.push_back(list);
        uint8_t* field = FindFrameworkField(monitor_->Data(), key);
        ASSERT_NE(field, nullptr);
        std::memcpy(field, &list, sizeof list);
    }
    ButtonDisplayRecord* Mapping(uint32_t key)
    {
        return reinterpret_cast<ButtonDisplayRecord*>(FindFrameworkField(monitor_->Data(), key));
    }
    ButtonDisplayRecord* PageDisplay() { return FindButtonDisplayRecord(page_); }
    static void Use(ButtonDisplayRecord* record, uint32_t slot, AssetAttributeValue prompt, uint32_t value)
    {
        ASSERT_NE(record, nullptr);
        record->used[slot] = 1;
        record->prompt[slot] = prompt;
        record->value[slot] = value;
    }
    void UseMappings(bool on)
    {
        MenuScene::Set<uint8_t>(monitor_->Data(), kPartyUseMappingsKey, on ? 1 : 0);
    }
    // The tags fired since the last call, after the runner's frame.
    std::vector<int32_t> Fired()
    {
        scene_.Frame();
        std::vector<int32_t> tags = TheMenuTestLog().Tags();
        TheMenuTestLog().fires.clear();
        return tags;
    }
    size_t Announced()
    {
        const size_t n = probe_.posts.size();
        probe_.Clear();
        return n;
    }
    // Which of the two mapping slots the page's display uses: {slot 1's, slot 0's}.
    std::vector<int> PageUses()
    {
        return {int(PageDisplay()->used[kPartySlot1]), int(PageDisplay()->used[kPartySlot0])};
    }

    MenuScene scene_;
    MenuChannelProbe probe_{&scene_.eventSource};
    MenuPage* page_ = nullptr;
    MenuComponent_PartyMenuMonitor* monitor_ = nullptr;
    std::vector<CQActionListEntry*> lists_;
};

TEST_F(PartyMonitorScene, ActivatingSelectsMode2AndRemovesBothMappings)
{
    UseMappings(true);
    Use(PageDisplay(), kPartySlot1, kPartyPrompt1, 5);
    Use(PageDisplay(), kPartySlot0, kPartyPrompt0, 6);
    monitor_->Activate(0);
    EXPECT_EQ(monitor_->Mode(), 2);
    EXPECT_EQ(Fired(), std::vector<int32_t>{kPartyTags[2]});
    EXPECT_EQ(PageUses(), (std::vector<int>{0, 0}));
    EXPECT_EQ(Announced(), 2u);
}

TEST_F(PartyMonitorScene, TheAlternateEnterChangesNothing)
{
    UseMappings(true);
    Use(PageDisplay(), kPartySlot1, kPartyPrompt1, 5);
    monitor_->Activate(1);
    EXPECT_EQ(monitor_->Mode(), 0);
    EXPECT_EQ(Fired(), std::vector<int32_t>{});
    EXPECT_EQ(PageUses(), (std::vector<int>{1, 0}));
    EXPECT_EQ(Announced(), 0u);
}

TEST_F(PartyMonitorScene, ACurrentPageBeforeAnyActivationRunsTheMode2ListOnce)
{
    page_->state = MenuPage::kStateEntered;
    monitor_->OnSectorUpdate();
    EXPECT_EQ(Fired(), std::vector<int32_t>{}) << "the page is not current yet";
    page_->state = MenuPage::kStateCurrent;
    monitor_->OnSectorUpdate();
    monitor_->OnSectorUpdate();
    EXPECT_EQ(Fired(), std::vector<int32_t>{kPartyTags[2]});
    EXPECT_EQ(monitor_->Mode(), 2);
    // Another mode on a current page goes back to 2 at the next update.
    monitor_->SetMode(1);
    EXPECT_EQ(Fired(), std::vector<int32_t>{kPartyTags[1]});
    monitor_->OnSectorUpdate();
    EXPECT_EQ(Fired(), std::vector<int32_t>{kPartyTags[2]});
}

struct PartyModeCase {
    const char* name;
    int32_t mode;
    bool mappings;
    std::vector<int> uses;  // page slots after the change, from {1, 1}
    size_t announced;
};

TEST_F(PartyMonitorScene, EachModeMergesItsMappingAndRemovesTheOtherOnlyWithTheFlag)
{
    const PartyModeCase cases[] = {
        {"Mode1", 1, true, {1, 0}, 2},
        {"Mode0", 0, true, {0, 1}, 2},
        {"Mode2", 2, true, {0, 0}, 2},
        {"Mode1WithoutFlag", 1, false, {1, 1}, 0},
        {"Mode2WithoutFlag", 2, false, {1, 1}, 0},
    };
    for (const PartyModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        UseMappings(c.mappings);
        Use(PageDisplay(), kPartySlot1, kPartyPrompt1, 5);
        Use(PageDisplay(), kPartySlot0, kPartyPrompt0, 6);
        Announced();
        monitor_->SetMode(c.mode);
        EXPECT_EQ(Fired(), std::vector<int32_t>{kPartyTags[c.mode]});
        EXPECT_EQ(PageUses(), c.uses);
        EXPECT_EQ(Announced(), c.announced);
        EXPECT_EQ(monitor_->Mode(), c.mode);
    }
    // A merge fills only a free slot, with the mapping's prompt.
    UseMappings(true);
    PageDisplay()->used[kPartySlot1] = 0;
    monitor_->SetMode(1);
    EXPECT_EQ(PageDisplay()->prompt[kPartySlot1].attributeHash, kPartyPrompt1.attributeHash);
    EXPECT_EQ(PageDisplay()->value[kPartySlot1], 5u);
}

TEST(ReenrolmentPageType, IsItsOwnTypeAndAPageButNoOtherPage)
{
    MenuScene scene;
    auto* page = new MenuPage_Reenrolment(scene.Page("Reenrolment"));
    page->node->AddBehaviour(page);
    EXPECT_TRUE(page->IsA(MenuPage_Reenrolment::GetTypeId()));
    EXPECT_TRUE(page->IsA(MenuPage::GetTypeId()));
    EXPECT_FALSE(page->IsA(MenuPage_TitlePage::GetTypeId()));
    EXPECT_NE(MenuPage_Reenrolment::GetTypeId(), MenuPage::GetTypeId());
    EXPECT_EQ(AsMenuPage(page->node->GetBehaviour(kBehaviourKindOverlaySet)), page);
}

} // namespace
