// Menu items of each kind inside their page's overlay set, over frames: the set's per-frame
// refresh advances the item's own tweens, and the item's designer refresh lists (unlocked and
// locked) run only when the page refreshes its items, never from a frame.

#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_list_box.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_single_index_item.h"
#include "framework/menu/menu_value_items.h"
#include "maths/animated_float.h"
#include "support/frame_step.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::framework::actions::MenuSlotKind;
using test_support::MenuScene;
using test_support::Tag;
using test_support::TheMenuTestLog;

constexpr int32_t kItemFramesHeap = kFrameworkAllocMainMenu;
constexpr int32_t kItemFramesRefreshTag = 411;
constexpr int32_t kItemFramesLockedRefreshTag = 414;
constexpr float kItemFramesStep = 0.25f;
constexpr float kItemFramesTweenSeconds = 1.0f;

struct ItemFramesKind {
    const char* name;
    const char* designerClass;
    MenuItem* (*make)(CQWorldNode* node);
};
void PrintTo(const ItemFramesKind& kind, std::ostream* out)
{
    *out << kind.name;
}

template <class Item>
MenuItem* MakeItemFramesItem(CQWorldNode* node)
{
    return new Item(node);
}

const ItemFramesKind kItemFramesKinds[] = {
    {"PlainItem", "Framework_MenuItem", &MakeItemFramesItem<MenuItem>},
    {"StateItem", "Framework_MenuItem_StateItem", &MakeItemFramesItem<MenuItem_StateItem>},
    {"ValueItem", "Framework_MenuItem_ValueItem", &MakeItemFramesItem<MenuItem_ValueItem>},
    {"SingleIndexItem", "Framework_MenuItem_SingleIndexItem", &MakeItemFramesItem<MenuItem_SingleIndexItem>},
    {"ListBox", "Framework_MenuItem_ListBox", &MakeItemFramesItem<MenuItem_ListBox>},
};

class ItemFramesInPageSet : public ::testing::TestWithParam<ItemFramesKind> {
protected:
    ItemFramesInPageSet() : pageNode_(scene_.Page("Page"))
    {
        page_ = new MenuPage(pageNode_);
        pageNode_->AddBehaviour(page_);
        const ItemFramesKind& kind = GetParam();
        CQWorldNode* node = scene_.Node(pageNode_, "Item", 0.0f, 0.0f, kind.designerClass);
        item_ = kind.make(node);
        MenuScene::PlaceItem(item_, 0.0f, 0.0f, 100.0f, 40.0f);
        beside_ = scene_.TextureOverlay(pageNode_, "Beside");
        CQEntityClass* data = node->EntityInstance();
        MenuScene::SetList(data, MenuSlotKind::Item, kGroupRefresh, {Tag(kItemFramesRefreshTag)});
        MenuScene::SetList(data, MenuSlotKind::Item, kGroupLockedRefresh, {Tag(kItemFramesLockedRefreshTag)});
        // Joined: the set takes in the item's node; placed: the set's own placement.
        page_->Notify(&scene_.World(), 0);
        page_->Init(nullptr, &scene_.runner, &scene_.eventSource, nullptr, kItemFramesHeap);
        page_->Notify(&scene_.World(), 2);
        TheMenuTestLog().fires.clear();
    }
    ~ItemFramesInPageSet() override
    {
        page_->Shutdown();
        TheMenuTestLog().fires.clear();
    }
    // How often each refresh list ran since the last call: {unlocked, locked}.
    std::vector<int> RefreshRuns()
    {
        std::vector<int> runs{0, 0};
        for (int32_t tag : TheMenuTestLog().Tags()) {
            if (tag == kItemFramesRefreshTag)
                ++runs[0];
            else if (tag == kItemFramesLockedRefreshTag)
                ++runs[1];
        }
        TheMenuTestLog().fires.clear();
        return runs;
    }
    static float Alpha(const korvex::overlay::BehaviourOverlay* o) { return o->channels.channel[kOverlayAlpha].value; }

    MenuScene scene_;
    CQWorldNode* pageNode_;
    MenuPage* page_ = nullptr;
    MenuItem* item_ = nullptr;
    // A plain overlay of the same set: the item's tween must keep step with its.
    korvex::overlay::BehaviourTextureOverlay* beside_ = nullptr;
};

TEST_P(ItemFramesInPageSet, TheSetsFramesAdvanceTheItemsTweenAndRunNoDesignerRefresh)
{
    ASSERT_EQ(page_->Items()->Count(), 1u) << "the page took the item in";
    // A fade from transparent to opaque (alpha in colour units, 127 opaque).
    for (korvex::overlay::BehaviourOverlay* o : {static_cast<korvex::overlay::BehaviourOverlay*>(item_),
                                                 static_cast<korvex::overlay::BehaviourOverlay*>(beside_)})
        o->AlterAlpha(0.0f, 127.0f, kItemFramesTweenSeconds, 0.0f, kCurveLinear, kLoopOnce, 0);
    test_support::ScopedTimeDelta step{kItemFramesStep};
    // Enough frames for the whole fade and one more.
    const int frames = int(kItemFramesTweenSeconds / kItemFramesStep) + 2;
    float last = Alpha(item_);
    int rises = 0;
    for (int frame = 1; frame <= frames; ++frame) {
        page_->OnSectorRefresh();
        EXPECT_EQ(Alpha(item_), Alpha(beside_)) << "frame " << frame;
        rises += Alpha(item_) > last ? 1 : 0;
        last = Alpha(item_);
    }
    EXPECT_GE(rises, int(kItemFramesTweenSeconds / kItemFramesStep) - 1) << "the fade rose frame by frame";
    EXPECT_FLOAT_EQ(Alpha(item_), 1.0f) << "the fade reached opaque";
    EXPECT_EQ(RefreshRuns(), (std::vector<int>{0, 0})) << "frames are no designer refresh";
}

TEST_P(ItemFramesInPageSet, TheDesignerRefreshRunsOnceEachTimeThePageRefreshesItsItems)
{
    test_support::ScopedTimeDelta step{kItemFramesStep};
    struct Round {
        const char* what;
        int locked;
        std::vector<int> runs;
    };
    const Round rounds[] = {
        {"unlocked", 0, {1, 0}},
        {"locked", 1, {0, 1}},
        {"unlocked again", 0, {1, 0}},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        item_->SetLockedState(round.locked);
        RefreshRuns();
        for (int frame = 0; frame < 3; ++frame)
            page_->OnSectorRefresh();
        EXPECT_EQ(RefreshRuns(), (std::vector<int>{0, 0})) << "frames alone";
        page_->Suspend(0, 0);
        EXPECT_EQ(RefreshRuns(), round.runs) << "the page's refresh of its items";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ItemFramesInPageSet, ::testing::ValuesIn(kItemFramesKinds),
                         [](const ::testing::TestParamInfo<ItemFramesKind>& info) { return std::string(info.param.name); });

} // namespace
