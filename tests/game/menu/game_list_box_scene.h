#pragma once
// The animated list box on a menu scene with its own designer record, for the game menu items'
// tests and fuzz_worlds' menu-worlds case: the box "Box" on page "Page" with its row template,
// highlight and arrows, the row list tagged kGameMenuRowListTag, a hand-set clock.

#include "game/menu/game_menu_items.h"

#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/overlays/list_sources.h"
#include "game/menu/game_menu_fields.h"
#include "game/startup/game_type_module.h"
#include "maths/animated_float.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/menu_fixture.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace game_list_box_scene {

using korvex::framework::menu::MenuIndexSource;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using test_support::MenuScene;

constexpr int32_t kGameMenuHeap = kFrameworkAllocMainMenu;
constexpr float kGameMenuOriginX = 100.0f;
constexpr float kGameMenuOriginY = 200.0f;
constexpr float kGameMenuDistance = 30.0f;
constexpr uint16_t kGameMenuSideAlpha = 40;
constexpr float kGameMenuScaleX = 1.5f;
constexpr float kGameMenuScaleY = 1.25f;
constexpr int32_t kGameMenuRowListTag = 41;

// A designer record of one of the game's classes, with its defaults.
inline CQEntityClass* GameMenuRecord(const char* className)
{
    const TypeDescriptor* descriptor = FindTypeDescriptor(HashName(className), nullptr);
    EXPECT_NE(descriptor, nullptr) << className;
    return descriptor != nullptr ? CreateEntityClassInstance(descriptor, nullptr, 1, nullptr) : nullptr;
}

// Where a channel's animation ends (its value at rest).
inline float GameMenuTarget(const BehaviourOverlay* overlay, int channel)
{
    const AnimatedFloat& value = overlay->channels.channel[channel];
    if (const FloatInterpolator* move = GetFloatInterpolator(value.interpolator))
        return move->end;
    return value.value;
}

inline bool GameMenuShown(const CQWorldNode* node)
{
    return (node->Flags() & kNodeShown) != 0;
}

// A colour or alpha byte as its channel holds it.
inline float GameMenuByte(float byte)
{
    return byte / kOverlayColourUnit;
}

inline std::string GameMenuText(const BehaviourOverlay* overlay)
{
    const auto* text = static_cast<const BehaviourStringOverlay*>(overlay);
    std::string shown;
    for (const char16_t* at = text->Text(); at != nullptr && *at != 0; ++at)
        shown += char(*at);
    return shown;
}

class GameListBoxScene : public ::testing::Test {
public:
    // Driven outside GoogleTest too (fuzz_worlds).
    void TestBody() override {}
    // Hostile records and input drawn from the generator: visible-row counts from none to past
    // the most rows, distances of 0, below 0 and not a number, any side alpha, short and empty
    // lists, and a run of presses, jumps, flags, refreshes and waits. "" when every row stayed
    // on an entry of the list and no more rows were made than the item keeps.
    std::string RunHostile(std::mt19937& random)
    {
        const auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
        const uint32_t visibleChoices[] = {0, 1, 2, 3, 5, 31, 32, 33, 1000, 0xFFFFFFFFu};
        const float distanceChoices[] = {0.0f, -30.0f, 30.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f};
        const uint32_t visible = visibleChoices[pick(std::size(visibleChoices))];
        const bool horizontal = pick(2) == 1;
        MakeBox(visible, horizontal);
        CQEntityClass* data = box_->node->EntityInstance();
        MenuScene::Set<float>(data, HashName(kGameListRowDistanceField), distanceChoices[pick(std::size(distanceChoices))]);
        MenuScene::Set<uint16_t>(data, HashName(kGameListSideAlphaField), uint16_t(random()));
        if (box_->RowCount() > CWendral_MenuItem_ListBox::kMaxRows)
            return "the list box made " + std::to_string(box_->RowCount()) + " rows";
        const uint32_t entries = pick(6);
        Entries(strings_, entries);
        Feed(strings_);
        for (int step = 0; step < 300; ++step) {
            switch (pick(9)) {
            case 0: box_->HandleInput(nullptr, 2, float(int(pick(3)) - 1)); break;
            case 1: box_->HandleInput(nullptr, 3, float(int(pick(3)) - 1)); break;
            case 2: box_->SetIndex(pick(12)); break;
            case 3: box_->SetEntryFlag(pick(12), uint8_t(pick(3))); break;
            case 4: box_->RefreshDisplay(int(pick(2))); break;
            case 5: box_->RefreshItem(); break;
            case 6: box_->Select(0); break;
            case 7: box_->HandleInput(nullptr, int32_t(pick(12)), 1.0f); break;
            default: Wait(pick(400)); break;
            }
            const uint32_t bound = entries == 0 ? 1u : entries;
            for (uint32_t r = 0; r < box_->RowCount(); ++r)
                if (box_->RowEntry(r) >= bound)
                    return "step " + std::to_string(step) + ": row " + std::to_string(r) + " on entry " +
                           std::to_string(box_->RowEntry(r)) + " of " + std::to_string(entries);
            if (box_->CentreIndex() >= bound)
                return "step " + std::to_string(step) + ": centre on entry " + std::to_string(box_->CentreIndex());
        }
        return "";
    }

    GameListBoxScene() : page_(scene_.Page("Page")), strings_(kGameMenuHeap), other_(kGameMenuHeap)
    {
        RegisterGameTypeModule();
        RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
        test_support::g_testTicks = 0;
        bSetTickSource(test_support::TestTicks, 1000);
    }
    ~GameListBoxScene() override
    {
        if (box_ != nullptr)
            box_->Shutdown();
        for (CQActionListEntry* list : lists_)
            DestroyActionList(list);
        test_support::TheMenuTestLog().fires.clear();
        bSetTickSource(nullptr, 0);
    }

protected:
    CWendral_MenuItem_ListBox* MakeBox(uint32_t visible, bool horizontal)
    {
        CQWorldNode* node = scene_.Node(page_, "Box", 0.0f, 0.0f, nullptr);
        CQEntityClass* data = GameMenuRecord(kGameListBoxDataClass);
        node->EntityInstance() = data;
        box_ = new CWendral_MenuItem_ListBox(node);
        MenuScene::PlaceItem(box_, 0.0f, 0.0f, 400.0f, 300.0f);
        row_ = scene_.StringOverlay(page_, "Row");
        row_->creationHash = HashName(BehaviourStringOverlay::kClassName);
        row_->AlterToPosition(kGameMenuOriginX, kGameMenuOriginY, 0.0f, 0, 0);
        MenuScene::SetNode(data, HashName(kGameListRowTemplateField), row_->node);
        highlight_ = scene_.StringOverlay(page_, "Highlight");
        MenuScene::SetNode(data, HashName(kGameListHighlightField), highlight_->node);
        for (uint32_t i = 0; i < 2; ++i) {
            arrows_[i] = scene_.StringOverlay(page_, i == 0 ? "ArrowBefore" : "ArrowAfter");
            MenuScene::SetNode(data, HashName(kGameListArrowFields[i]), arrows_[i]->node);
        }
        MenuScene::Set<uint32_t>(data, HashName(kGameListVisibleRowsField), visible);
        MenuScene::Set<float>(data, HashName(kGameListRowDistanceField), kGameMenuDistance);
        MenuScene::Set<uint16_t>(data, HashName(kGameListSideAlphaField), kGameMenuSideAlpha);
        MenuScene::Set<float>(data, HashName(kGameListCentreScaleFields[0]), kGameMenuScaleX);
        MenuScene::Set<float>(data, HashName(kGameListCentreScaleFields[1]), kGameMenuScaleY);
        MenuScene::Set<uint8_t>(data, HashName(kGameListHorizontalField), horizontal ? 1 : 0);
        CQActionListEntry* list = test_support::MakeMenuTestList({test_support::Tag(kGameMenuRowListTag)});
        lists_.push_back(list);
        uint8_t* field = FindFrameworkField(data, HashName(kGameListRowListFields[0]));
        EXPECT_NE(field, nullptr);
        if (field != nullptr)
            std::memcpy(field, &list, sizeof list);
        box_->Init(nullptr, &scene_.runner, &scene_.eventSource, kGameMenuHeap);
        return box_;
    }
    void Entries(StringListSource& source, uint32_t n, const char* prefix = "E")
    {
        for (uint32_t i = 0; i < n; ++i)
            source.AddLiteral((prefix + std::to_string(i)).c_str());
    }
    void Feed(StringListSource& source) { box_->SetSource(MenuIndexSource{&source, nullptr}); }
    // Time on, then a frame of the item.
    void Wait(uint32_t milliseconds)
    {
        test_support::g_testTicks += milliseconds;
        box_->OnSectorUpdate();
    }
    // One press along the box's axis towards the next entry.
    void PressNext(bool horizontal)
    {
        if (horizontal)
            box_->HandleInput(nullptr, 3, -1.0f);
        else
            box_->HandleInput(nullptr, 2, 1.0f);
    }
    std::vector<std::string> RowTexts() const
    {
        std::vector<std::string> texts;
        for (uint32_t r = 0; r < box_->RowCount(); ++r)
            texts.push_back(GameMenuText(box_->RowAt(r).overlay));
        return texts;
    }

    MenuScene scene_;
    CQWorldNode* page_;
    StringListSource strings_;
    StringListSource other_;
    CWendral_MenuItem_ListBox* box_ = nullptr;
    BehaviourStringOverlay* row_ = nullptr;
    BehaviourStringOverlay* highlight_ = nullptr;
    BehaviourStringOverlay* arrows_[2] = {};
    std::vector<CQActionListEntry*> lists_;
};


// One hostile case on a scene of its own.
inline std::string RunGameListBoxCase(std::mt19937& random)
{
    GameListBoxScene scene;
    return scene.RunHostile(random);
}

} // namespace game_list_box_scene
