#include "support/handle_world_fuzz.h"

#include "engine/designer/action_list.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/menu_handles.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_value_items.h"
#include "platform/kernel/base/timers.h"
#include "support/menu_fixture.h"
#include "support/scripted_cursor.h"
#include "support/test_ticks.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace test_support {

namespace {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourOverlay;

constexpr int32_t kHeap = kFrameworkAllocMainMenu;
constexpr int32_t kCentred = 4;

int32_t PickIn(std::mt19937& random, int32_t low, int32_t high)
{
    return std::uniform_int_distribution<int32_t>(low, high)(random);
}

bool OneIn(std::mt19937& random, int32_t n)
{
    return PickIn(random, 0, n - 1) == 0;
}

// A size, radius or time: usually sound, now and then 0, negative, huge or not a number.
float DamagedFloat(std::mt19937& random, float sound)
{
    switch (PickIn(random, 0, 9)) {
    case 0:
        return 0.0f;
    case 1:
        return -sound;
    case 2:
        return std::numeric_limits<float>::quiet_NaN();
    case 3:
        return 1e30f;
    default:
        return sound * float(PickIn(random, 1, 4)) * 0.5f;
    }
}

class HandleCase {
public:
    explicit HandleCase(std::mt19937& random) : random_(random)
    {
        RegisterBehaviourClass<BehaviourOverlay>(BehaviourOverlay::kClassName, 0);
        pageNode_ = scene_.Page("Page");
        page_ = new MenuPage(pageNode_);
        pageNode_->AddBehaviour(page_);
        g_testTicks = 0;
        bSetTickSource(TestTicks, 1000);
    }
    ~HandleCase()
    {
        if (started_) {
            page_->Exit(0);
            page_->Shutdown();
        }
        for (const Given& given : lists_) {
            scene_.runner.Withdraw(given.list);
            DestroyActionList(given.list);
            CQActionListEntry* none = nullptr;
            if (uint8_t* field = FindFrameworkField(given.record, given.key))
                std::memcpy(field, &none, sizeof none);
        }
        bSetTickSource(nullptr, 0);
        TheMenuTestLog().fires.clear();
    }

    HandleWorldCaseResult Run()
    {
        HandleWorldCaseResult result;
        const int32_t itemCount = PickIn(random_, 0, 3);
        for (int32_t i = 0; i < itemCount; ++i)
            items_.push_back(scene_.Item(pageNode_, ("Item" + std::to_string(i)).c_str(),
                                         float(PickIn(random_, -4, 4)) * 40.0f, -250.0f));
        const int32_t count = PickIn(random_, 1, 4);
        for (int32_t i = 0; i < count; ++i)
            MakeHandle(i);
        page_->Notify(nullptr, 0);
        page_->Init(nullptr, &scene_.runner, &scene_.eventSource, nullptr, kHeap);
        page_->ApplyDefaults(nullptr);
        page_->Enter(0);
        started_ = true;
        result.handles = uint32_t(handles_.size());
        for (int32_t frame = 0; frame < 80; ++frame) {
            Drive();
            for (MenuComponent_Handle* handle : handles_) {
                handle->HandleCursors(nullptr, &cursor_);
                handle->OnSectorUpdate();
                result.held = result.held || handle->IsHeld();
                const std::string fault = Check(handle);
                if (!fault.empty()) {
                    result.fault = fault;
                    return result;
                }
            }
            scene_.Frame();
        }
        page_->Exit(0);
        page_->Shutdown();
        started_ = false;
        if (!scene_.runner.IsQueueEmpty())
            result.fault = "a handle's shot outlived its shutdown";
        return result;
    }

private:
    struct Given {
        CQEntityClass* record;
        uint32_t key;
        CQActionListEntry* list;
    };

    BehaviourOverlay* Overlay(CQWorldNode* parent, const std::string& name, float x, float y, float size,
                              const char* designerClass)
    {
        CQWorldNode* node = scene_.Node(parent, name.c_str(), x, y, designerClass);
        auto* overlay = new BehaviourOverlay(node);
        overlay->creationHash = HashName(BehaviourOverlay::kClassName);
        node->AddBehaviour(overlay);
        overlay->SetSize(size, size);
        overlay->SetPivot(kCentred, nullptr);
        overlay->AlterToPosition(x, y, 0.0f, 0, 0);
        overlay->UpdateNodeTransform();
        return overlay;
    }
    void GiveList(CQEntityClass* record, uint32_t key)
    {
        uint8_t* field = FindFrameworkField(record, key);
        if (field == nullptr)
            return;
        CQActionListEntry* list = MakeMenuTestList({Tag(PickIn(random_, 1, 50))});
        lists_.push_back({record, key, list});
        std::memcpy(field, &list, sizeof list);
    }
    float Spot() { return float(PickIn(random_, -6, 6)) * 20.0f; }

    void MakeHandle(int32_t index)
    {
        static const char* const kClasses[] = {
            "Framework_MenuComponent_TriggerHandle",  "Framework_MenuComponent_AnalogueHandle",
            "Framework_MenuComponent_FixedGripHandle", "Framework_MenuComponent_FreeFormHandle",
            "Framework_MenuComponent_SlotListHandle", "Framework_MenuComponent_SwitchHandle"};
        const int32_t kind = PickIn(random_, 0, 5);
        const std::string name = "Handle" + std::to_string(index);
        CQWorldNode* node = scene_.Node(pageNode_, name.c_str(), 0.0f, 0.0f, kClasses[kind]);
        MenuComponent_Handle* handle = nullptr;
        switch (kind) {
        case 0: handle = new MenuComponent_TriggerHandle(node); break;
        case 1: handle = new MenuComponent_AnalogueHandle(node); break;
        case 2: handle = new MenuComponent_FixedGripHandle(node); break;
        case 3: handle = new MenuComponent_FreeFormHandle(node); break;
        case 4: handle = new MenuComponent_SlotListHandle(node); break;
        default: handle = new MenuComponent_SwitchHandle(node); break;
        }
        node->AddBehaviour(handle);
        handle->SetSize(200.0f, 200.0f);
        handles_.push_back(handle);
        CQEntityClass* data = node->EntityInstance();
        if (!OneIn(random_, 6)) {
            BehaviourOverlay* grip = Overlay(node, name + "Grip", 0.0f, 0.0f, DamagedFloat(random_, 40.0f),
                                             "Framework_MenuComponent_Handle_Grip");
            MenuScene::Set<float>(grip->node->EntityInstance(), kGripRadiusKey, DamagedFloat(random_, 10.0f));
            MenuScene::Set<float>(grip->node->EntityInstance(), kGripReturnTimeKey, DamagedFloat(random_, 0.25f));
        }
        MenuScene::Set<float>(data, kHandleTriggerIntervalKey, DamagedFloat(random_, 0.5f));
        MenuScene::Set<uint8_t>(data, kHandleDelayTriggerKey, uint8_t(PickIn(random_, 0, 1)));
        for (uint32_t which = 0; which < kHandleListCount; ++which)
            if (OneIn(random_, 3))
                GiveList(data, kHandleListKeys[which]);
        std::vector<BehaviourOverlay*> destinations;
        const int32_t destinationCount = PickIn(random_, 0, 6);
        for (int32_t d = 0; d < destinationCount; ++d) {
            BehaviourOverlay* destination =
                Overlay(node, name + "Destination" + std::to_string(d), Spot(), Spot(), 10.0f,
                        OneIn(random_, 3) ? "Framework_MenuComponent_Handle_AnalogueTrigger"
                                          : "Framework_MenuComponent_Handle_TriggerDestination");
            CQEntityClass* record = destination->node->EntityInstance();
            MenuScene::Set<uint8_t>(record, kDestinationEnabledKey, uint8_t(OneIn(random_, 4) ? 0 : 1));
            MenuScene::Set<uint8_t>(record, kDestinationTriggerOnceKey, uint8_t(PickIn(random_, 0, 1)));
            MenuScene::Set<int32_t>(record, kTriggerInputKey, PickIn(random_, -3, 40));
            GiveList(record, kTriggerListKey);
            destinations.push_back(destination);
        }
        auto anyDestination = [&]() -> CQWorldNode* {
            return destinations.empty() || OneIn(random_, 4) ? nullptr
                                                             : destinations[size_t(PickIn(
                                                                   random_, 0, int32_t(destinations.size()) - 1))]
                                                                   ->node;
        };
        switch (kind) {
        case 0:
        case 1:
            MenuScene::Set<uint8_t>(data, kDwellEnabledKey, uint8_t(PickIn(random_, 0, 1)));
            MenuScene::Set<float>(data, kDwellTimeKey, DamagedFloat(random_, 2.0f));
            MenuScene::Set<float>(data, kDwellRadiusKey, DamagedFloat(random_, 25.0f));
            MenuScene::SetNode(data, kDwellDestinationKey, OneIn(random_, 2) ? anyDestination() : pageNode_);
            if (kind == 1)
                MenuScene::Set<float>(data, kRepeatScaleKey, DamagedFloat(random_, 4.0f));
            break;
        case 2:
            MenuScene::Set<uint8_t>(data, kFireOnceKey, uint8_t(PickIn(random_, 0, 1)));
            GiveList(data, kTriggerListKey);
            MenuScene::Set<int32_t>(data, kTriggerInputKey, PickIn(random_, -3, 40));
            break;
        case 3: {
            if (!OneIn(random_, 3)) {
                BehaviourOverlay* bounds =
                    Overlay(pageNode_, name + "Bounds", 0.0f, 0.0f, DamagedFloat(random_, 120.0f), nullptr);
                MenuScene::SetNode(data, kFreeFormBoundsKey, bounds->node);
            }
            for (uint32_t key : kFreeFormDestinationKeys)
                MenuScene::SetNode(data, key, anyDestination());
            break;
        }
        case 4: {
            MenuScene::Set<uint8_t>(data, kSlotsFromPageItemsKey, uint8_t(OneIn(random_, 3) ? 1 : 0));
            MenuScene::Set<uint8_t>(data, kCloneSlotsKey, uint8_t(PickIn(random_, 0, 1)));
            MenuScene::Set<uint8_t>(data, kSlotCountKey,
                                    uint8_t(OneIn(random_, 6) ? 255 : PickIn(random_, 0, 6)));
            MenuScene::Set<uint8_t>(data, kAxisFromSlotsKey, uint8_t(PickIn(random_, 0, 1)));
            MenuScene::Set<float>(data, kAxisXKey, DamagedFloat(random_, 60.0f));
            MenuScene::Set<float>(data, kAxisYKey, DamagedFloat(random_, 0.0f));
            MenuScene::Set<uint8_t>(data, kDwellEnabledKey, uint8_t(PickIn(random_, 0, 1)));
            MenuScene::Set<float>(data, kDwellTimeKey, DamagedFloat(random_, 2.0f));
            MenuScene::Set<uint8_t>(data, kOwnSlotTriggerKey, uint8_t(PickIn(random_, 0, 1)));
            MenuScene::Set<float>(data, kSlotTriggerIntervalKey, DamagedFloat(random_, 0.5f));
            const int32_t slots = OneIn(random_, 5) ? 0 : PickIn(random_, 1, 4);
            for (int32_t s = 0; s < slots; ++s) {
                BehaviourOverlay* slot = Overlay(node, name + "Slot" + std::to_string(s), float(s) * 50.0f, 0.0f,
                                                 10.0f, "Framework_MenuComponent_Handle_Slot");
                CQEntityClass* record = slot->node->EntityInstance();
                MenuScene::Set<uint8_t>(record, kDestinationEnabledKey, uint8_t(OneIn(random_, 4) ? 0 : 1));
                GiveList(record, kTriggerListKey);
                MenuScene::SetNode(record, kSlotDestinationNodeKey, anyDestination());
                if (!items_.empty() && OneIn(random_, 2))
                    MenuScene::SetNode(record, kSlotItemNodeKey, items_.front()->node);
            }
            // Now and then more slot nodes than the gatherer holds (plain nodes, no overlays).
            if (OneIn(random_, 12))
                for (int32_t s = 0; s < 1001; ++s)
                    scene_.Node(node, (name + "Extra" + std::to_string(s)).c_str(), 0.0f, 0.0f,
                                "Framework_MenuComponent_Handle_Slot");
            break;
        }
        default:
            MenuScene::SetNode(data, kSwitchOnNodeKey, anyDestination());
            MenuScene::SetNode(data, kSwitchOffNodeKey, anyDestination());
            MenuScene::Set<uint8_t>(data, kSwitchPressItemKey, uint8_t(PickIn(random_, 0, 1)));
            break;
        }
    }

    void Drive()
    {
        switch (PickIn(random_, 0, 9)) {
        case 0:
            cursor_.held = !cursor_.held;
            break;
        case 1:
            cursor_.MoveTo(Spot(), Spot());
            break;
        case 2:
            g_testTicks += uint64_t(PickIn(random_, 0, 3000));
            break;
        case 3:
            if (!handles_.empty())
                handles_[size_t(PickIn(random_, 0, int32_t(handles_.size()) - 1))]->Reset(OneIn(random_, 2),
                                                                                          OneIn(random_, 2));
            break;
        case 4:
            for (MenuComponent_Handle* handle : handles_)
                handle->SetBlocked(PickIn(random_, 0, 1));
            break;
        case 5:
            for (MenuItem* item : items_)
                item->SetHidden(PickIn(random_, 0, 1));
            break;
        default: {
            // A small step, so a held grip follows.
            cursor_.MoveTo(cursor_.PixelX() + float(PickIn(random_, -12, 12)),
                           cursor_.PixelY() + float(PickIn(random_, -12, 12)));
            g_testTicks += uint64_t(PickIn(random_, 0, 200));
            break;
        }
        }
    }

    static bool InUnit(float x) { return x >= 0.0f && x <= 1.0f; }

    static std::string Check(MenuComponent_Handle* handle)
    {
        if (handle->grip != nullptr && (!std::isfinite(handle->grip->channels.channel[kOverlayPositionX].value) ||
                                        !std::isfinite(handle->grip->channels.channel[kOverlayPositionY].value))) {
            // A grip set by a damaged size or radius stays where it is, but never leaves the numbers.
            if (std::isfinite(handle->gripRestScreen[0]))
                return "a grip position that is not a number";
        }
        if (auto* trigger = dynamic_cast<MenuComponent_TriggerHandle*>(handle)) {
            if (trigger->destinations.Count() > HandleDestinations::kMaxTrigger)
                return "more than four trigger destinations";
            bool member = trigger->current == nullptr;
            for (uint32_t i = 0; i < trigger->destinations.Count(); ++i)
                member = member || trigger->current == &trigger->destinations.At(i);
            if (!member)
                return "a current destination that is no member";
            if (!InUnit(trigger->progress))
                return "trigger progress outside 0..1";
        }
        if (auto* slots = dynamic_cast<MenuComponent_SlotListHandle*>(handle)) {
            if (slots->SlotCount() > MenuComponent_SlotListHandle::kMaxSlots)
                return "more slots than the gatherer holds";
            if (slots->current != nullptr && slots->CurrentIndex() < 0)
                return "a current slot that is no member";
            if (!InUnit(slots->progress))
                return "slot-list progress outside 0..1";
        }
        if (auto* flip = dynamic_cast<MenuComponent_SwitchHandle*>(handle))
            if (!InUnit(flip->progress))
                return "switch progress outside 0..1";
        return {};
    }

    std::mt19937& random_;
    MenuScene scene_;
    CQWorldNode* pageNode_ = nullptr;
    MenuPage* page_ = nullptr;
    std::vector<MenuComponent_Handle*> handles_;
    std::vector<MenuItem*> items_;
    std::vector<Given> lists_;
    ScriptedCursor cursor_;
    bool started_ = false;
};

} // namespace

HandleWorldCaseResult RunHandleWorldCase(std::mt19937& random)
{
    HandleCase run(random);
    return run.Run();
}

} // namespace test_support
