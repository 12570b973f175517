#pragma once
// The PC online mode on the real mode stack with the online menu world loaded through the
// package handler, for the online menu world's tests and the worlds' fuzz program: the fixture
// that loads the world and hands the menu text table over, frames, the lists and their
// channels, and a run of damaged channels and slot contents.

#include "../../resources/resource_fixture.h"

#include "engine/behaviours/control_behaviours.h"
#include "engine/behaviours/ref_point_behaviour.h"
#include "engine/core/world_hooks.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/modes/online_menu_nodes.h"
#include "engine/online/modes/online_modes.h"
#include "engine/online/session/online_layer.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/resource_creator.h"
#include "engine/resources/asset_creators.h"
#include "engine/resources/resource.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/string_table_data.h"
#include "platform/kernel/files/resource_registry.h"
#include "engine/startup/engine_main.h"
#include "engine/startup/resource_types.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "engine/world/world_system_port.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "support/logging_behaviour.h"
#include "support/online_directory.h"
#include "support/online_menu_world.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace resource_tests {
namespace online_menu_world {

using korvex::overlay::BehaviourStringOverlay;

inline void NoPause(int32_t) {}

inline int g_leaderboardsDestroyed = 0;
inline void CountLeaderboardsDestroyed()
{
    ++g_leaderboardsDestroyed;
}

inline std::vector<OnlineMenuPage*> g_pageCalls;
inline void KeepPageCall(OnlineMenuPage* page)
{
    g_pageCalls.push_back(page);
}

inline int g_buttonCalls = 0;
inline void CountButtonCall(OnlineMenuPage*)
{
    ++g_buttonCalls;
}

class OnlineMenuWorldRun : public ResourceTest {
public:
    // The online service of a directory nobody runs: the layer starts, but stays offline.
    OnlineMenuWorldRun() : OnlineMenuWorldRun(test_support::FreeLoopbackPort()) {}

protected:
    // The service against the directory at that port of 127.0.0.1.
    explicit OnlineMenuWorldRun(uint16_t servicePort) : service_(servicePort, "Alone") {}

    void SetUp() override
    {
        ResourceTest::SetUp();
        AllocModeFactoryTable(16);
        AllocRefCountedFactoryTable(16);
        RegisterCoreClasses();
        previousPort_ = SetWorldPort(&worlds_);
        InstallEntityClassResourceHandlers();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        CreateAssetCreatorRegistry();
        RegisterResourceType(kAssetTypeStringTable, CreateStringTableAsset);
        HashBehaviourKindTable();
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlay>(korvex::overlay::BehaviourOverlay::kClassName, 0);
        RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
        RegisterBehaviourClass<korvex::overlay::BehaviourTextureOverlay>(
            korvex::overlay::BehaviourTextureOverlay::kClassName, 0);
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlaySet>(korvex::overlay::BehaviourOverlaySet::kClassName,
                                                                     0);
        RegisterBehaviourClass<CQBehaviourRefPoint>(CQBehaviourRefPoint::kClassName, 0);
        RegisterControlBehaviours();
        RegisterOnlineModes();
        savedLanguage_ = bkGetLanguage();
        previousPause_ = OnlineSetShutdownPause(NoPause);
        g_leaderboardsDestroyed = 0;
        OnlineModeLeaderboardCalls calls;
        calls.destroy = CountLeaderboardsDestroyed;
        previousBoards_ = OnlineModeSetLeaderboardCalls(calls);
        g_pageCalls.clear();
        g_buttonCalls = 0;
        block_ = std::make_unique<OnlineStateBlock>();
    }

    // The table's data taken off the handle again before the world lets its assets go.
    void UnbindTable()
    {
        if (boundTable_ != nullptr) {
            boundTable_->table = nullptr;
            boundTable_->flags &= ~kResBound;
            boundTable_ = nullptr;
        }
        if (tableData_ != nullptr)
            bkFreeResource(tableData_);
        tableData_ = nullptr;
    }

    // The modes but the fixture's own taken off the stack with their worlds (a test on the
    // device does it while the device that holds their textures is open).
    void RemoveModes()
    {
        UnbindTable();
        for (int i = modeStack_->Count() - 1; i >= 0; --i) {
            CQMode* mode = modeStack_->At(i);
            if (mode != eventMode_)
                modeStack_->QueueRemove(mode, 0);
        }
        modeStack_->Update(nullptr);
    }

    void TearDown() override
    {
        RemoveModes();
        OnlineShutdown();
        OnlineMenu_ResetButtons();
        // The pages are the layer's static records: their selections outlive the layer.
        for (int page = 0; page < kOnlinePageCount; ++page)
            OnlineMenu_Page(OnlinePage(page))->selection = 0;
        OnlineModeSetLeaderboardCalls(previousBoards_);
        OnlineSetShutdownPause(previousPause_);
        bkSetLanguage(savedLanguage_);
        biDestroyAllMaps();
        ClearTypeModules();
        DeleteAssetCreatorRegistry();
        RemoveEntityClassResourceHandlers();
        SetWorldPort(previousPort_);
        FreeRefCountedFactoryTable();
        FreeModeFactoryTable();
        ResourceTest::TearDown();
    }

    void Frame()
    {
        Pump(1);
        modeStack_->Update(nullptr);
    }

    // The PC online mode pushed with the world, run until the layer runs and the menus are bound;
    // then the menu text table handed to the mode as the sector's asset (a loaded table of a
    // package of its own), and frames until the step machine has handed it on.
    CQMode_PCOnline* Load(const test_support::OnlineMenuWorldPlan& plan = {})
    {
        for (auto& [name, bytes] : test_support::OnlineMenuWorldPackages(plan, "packages"))
            loader_->files[name] = bytes;
        SetPCOnlineStateBlock(block_.get());
        CQMode_PCOnline* mode = GetPCOnlineMode();
        EXPECT_NE(mode, nullptr);
        if (mode == nullptr)
            return nullptr;
        for (int frame = 0; frame < 120; ++frame) {
            if (mode->LoadState() == kWorldLoadStopped || (mode->LoadState() == kWorldLoadRunning && mode->onlineActive != 0))
                break;
            Frame();
        }
        if (mode->menusBound == 0)
            return mode;
        EXPECT_EQ(mode->stepState, kOnlineStepTextTable) << "the step machine waits for the table";
        // The sector's own asset handle gets its table as a package's load would bind it.
        EXPECT_NE(mode->menuTextAsset, nullptr);
        if (mode->menuTextAsset == nullptr)
            return mode;
        Frame();
        EXPECT_EQ(mode->stepState, kOnlineStepTextTable) << "still waiting while the table is not loaded";
        std::vector<test_support::StoredStringEntry> entries;
        for (const auto& [id, text] : plan.strings) {
            test_support::StoredStringEntry entry;
            entry.id = id;
            entry.text = text;
            entries.push_back(entry);
        }
        tableBytes_ = test_support::StringTableRecord(entries);
        tableData_ = FixupStringTableResource(nullptr, "", mode->menuTextAsset->nameHash, nullptr, tableBytes_.data(),
                                              uint32_t(tableBytes_.size()));
        EXPECT_NE(tableData_, nullptr);
        boundTable_ = static_cast<StringTableResource*>(mode->menuTextAsset);
        boundTable_->table = reinterpret_cast<StringTableData*>(tableData_);
        boundTable_->flags |= kResBound;
        for (int frame = 0; frame < 10 && mode->stepState != kOnlineStepIdle; ++frame)
            Frame();
        return mode;
    }

    // The PC online mode on the program's own online menu world, its two packages as the
    // content build wrote them: nothing is handed over by hand, the sector's text table binds
    // from the world's reference package in the game's language. Frames until the step machine
    // is idle again (or the world stopped loading).
    CQMode_PCOnline* LoadBuilt()
    {
        for (const std::string& name : {test_support::WorldPackageName("", "w_online"),
                                        test_support::WorldReferencePackageName("", "w_online")}) {
            const std::string bytes =
                test_support::ReadFileBytes(test_support::ProgramFolder() + "\\packages\\" + name + ".pc");
            EXPECT_FALSE(bytes.empty()) << name << " was not built";
            loader_->files["packages\\" + name] = Bytes(bytes.begin(), bytes.end());
        }
        for (int id = kLanguageFirst; id <= kLanguageLast; ++id)
            if (const char* code = bkGetLanguageCode(id); code != nullptr && std::string(code) == "uk")
                bkSetLanguage(id);
        SetPCOnlineStateBlock(block_.get());
        CQMode_PCOnline* mode = GetPCOnlineMode();
        EXPECT_NE(mode, nullptr);
        for (int frame = 0; mode != nullptr && frame < 200; ++frame) {
            if (mode->LoadState() == kWorldLoadStopped)
                break;
            const bool idle = mode->stepState == kOnlineStepIdle && mode->requestedState == kOnlineStepIdle;
            if (mode->LoadState() == kWorldLoadRunning && mode->onlineActive != 0 && idle)
                break;
            Frame();
        }
        if (mode != nullptr && mode->LoadState() != kWorldLoadRunning)
            for (const std::string& asked : loader_->asked)
                ADD_FAILURE() << "asked for " << asked;
        return mode;
    }

    CQWorldNodeOnlineMenu* List(CQMode_PCOnline* mode, int index)
    {
        CQWorldNodeOnline* node = mode->menuNodes[index];
        return node != nullptr && node->IsA(CQWorldNodeOnlineMenu::GetTypeId())
                   ? static_cast<CQWorldNodeOnlineMenu*>(node)
                   : nullptr;
    }

    // Sets a channel of the list's controller as the input layer would leave it this frame.
    static void SetChannel(CQWorldNodeOnlineMenu* list, int channel, int32_t edge, int32_t value, int32_t maximum)
    {
        InputChannel* c = list->controller->controllers[0]->Channel(channel);
        ASSERT_NE(c, nullptr);
        c->edgeCode = edge;
        c->value = value;
        c->maximum = maximum;
    }

    static std::u16string TextOf(const BehaviourStringOverlay* overlay)
    {
        return overlay != nullptr && overlay->Text() != nullptr ? std::u16string(overlay->Text()) : u"<none>";
    }

    // The match-type list shown with the texts and selected, page `page` current.
    void ShowMainMenu(CQMode_PCOnline* mode, const std::vector<const uint16_t*>& texts, int32_t selection)
    {
        OnlineMenu_SetSlotWideList(kOnlineSlotMatchTypes, kOnlineFillSet, int32_t(texts.size()), texts.data(),
                                   selection, 0);
        Frame();
        ASSERT_NE(List(mode, 1), nullptr);
        ASSERT_EQ(List(mode, 1)->selected, 1) << "a markable slot that shows selects its node";
    }

public:
    // Outside input (fixed seeds, or a fuzz draw): the designer channels (negative, past the
    // controller's channels, shared), slot contents of up to 40 entries with missing texts and
    // ids, and random channel states and axis values each frame. Lists never hold more than 16
    // items and every item stays within the slot's entries. What went wrong, or nothing.
    std::string RunDamage(std::mt19937& random)
    {
        const auto channel = [&] {
            const int32_t choices[] = {-1000000, -1, 0, 1, 2, 3, 4, 5, 6, 99, 1 << 30};
            return choices[random() % (sizeof choices / sizeof choices[0])];
        };
        test_support::OnlineMenuWorldPlan plan;
        plan.upDown = channel();
        plan.leftRight = channel();
        plan.forward = channel();
        plan.back = channel();
        plan.invite = channel();
        plan.buttonChannel = channel();
        CQMode_PCOnline* mode = Load(plan);
        if (mode == nullptr)
            return "the PC online mode was not made";
        if (mode->menusBound != 1)
            return "the menu sector was not bound";
        std::vector<std::u16string> texts(40);
        std::vector<const uint16_t*> pointers(40);
        std::vector<uint32_t> ids(40);
        OnlineMenuPage page{};
        page.callbacks[0] = KeepPageCall;
        page.callbacks[1] = KeepPageCall;
        page.buttonSlots[0] = 1;
        page.buttonSlots[1] = 2;
        for (int round = 0; round < 30; ++round) {
            const int slot = random() % 2 == 0 ? kOnlineSlotMatchTypes : kOnlineSlotMessage;
            const int32_t count = int32_t(random() % 41);
            for (int i = 0; i < count; ++i) {
                texts[i] = std::u16string(1 + random() % 70, char16_t(u'a' + random() % 26));
                pointers[i] = random() % 5 == 0 ? nullptr : reinterpret_cast<const uint16_t*>(texts[i].c_str());
                ids[i] = random() % 3 == 0 ? 0 : (random() % 2 == 0 ? 0xead811ea : 0x12345678);
            }
            const int32_t selection = int32_t(random() % 50) - 5;
            switch (random() % 4) {
            case 0:
                OnlineMenu_SetSlotWideList(slot, kOnlineFillSet, count, pointers.data(), selection, 0);
                break;
            case 1:
                OnlineMenu_SetSlotList(slot, kOnlineFillForce, count, ids.data(), selection, 0);
                break;
            case 2:
                OnlineMenu_SetSlotList(slot, kOnlineFillClear, 0, nullptr, 0, 0);
                break;
            default:
                page.itemCount = count;
                page.selection = count > 0 ? int32_t(random() % uint32_t(count)) : 0;
                OnlineMenu_ResetButtons();
                OnlineMenu_SetPage(&page);
                break;
            }
            for (int index : {1, 2}) {
                CQWorldNodeOnlineMenu* list = List(mode, index);
                if (list == nullptr || list->controller == nullptr)
                    continue;
                for (int c = 0; c < test_support::kOnlineMenuWorldChannels; ++c)
                    SetChannel(list, c, int32_t(random() % 3 == 0), int32_t(random() % 201) - 100, 100);
            }
            Frame();
            for (int index : {1, 2}) {
                CQWorldNodeOnlineMenu* list = List(mode, index);
                const std::string which = "list " + std::to_string(index) + " round " + std::to_string(round);
                if (list == nullptr)
                    return which + ": the node is gone";
                if (list->ItemCount() > kOnlineMenuItems)
                    return which + ": more than 16 items";
                // A shown list cut its slot to what it shows.
                if (list->shown != 0 && block_->dataSlots[index].count > kOnlineMenuItems)
                    return which + ": the slot was not cut to 16";
            }
            // Navigation keeps a selection that started inside the items inside them.
            if (page.itemCount > 0 && (page.selection < 0 || page.selection >= page.itemCount))
                return "round " + std::to_string(round) + ": the page's selection left its items";
        }
        return {};
    }

protected:
    test_support::OwnBehaviourTable behaviours_{64};
    test_support::OnlineServiceScope service_;
    WorldSystemPort worlds_;
    WorldPort* previousPort_ = nullptr;
    OnlinePauseHook previousPause_ = nullptr;
    int savedLanguage_ = 0;
    OnlineModeLeaderboardCalls previousBoards_;
    std::unique_ptr<OnlineStateBlock> block_;
    test_support::Bytes tableBytes_;
    bkResource* tableData_ = nullptr;
    StringTableResource* boundTable_ = nullptr;
};

// The fixture run outside a test, for the benchmarks: the program's built online menu world on
// the PC online mode, stepped a frame at a time.
class DrivenOnlineMenuWorld : public OnlineMenuWorldRun {
public:
    void TestBody() override {}
    CQMode_PCOnline* Begin()
    {
        SetUp();
        return ::testing::Test::HasFatalFailure() ? nullptr : LoadBuilt();
    }
    void End() { TearDown(); }
    void Step() { Frame(); }
    OnlineStateBlock* Block() const { return block_.get(); }
    static CQWorldNodeOnlineMenu* ListOf(CQMode_PCOnline* mode, int index)
    {
        CQWorldNodeOnline* node = mode->menuNodes[index];
        return node != nullptr && node->IsA(CQWorldNodeOnlineMenu::GetTypeId())
                   ? static_cast<CQWorldNodeOnlineMenu*>(node)
                   : nullptr;
    }
};

} // namespace online_menu_world
} // namespace resource_tests
