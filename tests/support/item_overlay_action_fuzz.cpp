#include "support/item_overlay_action_fuzz.h"

#include "engine/core/application.h"
#include "engine/designer/action_list.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/feature_nodes.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_features.h"
#include "framework/base/item_actions.h"
#include "framework/base/overlay_actions.h"
#include "framework/menu/leaderboard_display.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_handles.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_actions.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_single_index_item.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/menu/menu_value_items.h"
#include "framework/menu/string_overlay_action.h"
#include "platform/kernel/base/name_hash.h"
#include "support/menu_fixture.h"
#include "support/menu_test_features.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace test_support {

namespace {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourOverlay;

constexpr int kIoFuzzFrames = 6;
constexpr uint32_t kIoFuzzIndexCount = 5;

int IoPick(std::mt19937& random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

// The actions of this case, by name: every row the item, component and overlay actions add.
constexpr const char* kIoFuzzActions[] = {
    "faFramework_MenuItem_SetLockedState",
    "faFramework_MenuItem_StateItem_SetState",
    "faFramework_MenuItem_ValueItem_SetValue",
    "faFramework_MenuItem_SingleIndexItem_SetIndex",
    "faFramework_MenuItem_SingleIndexItem_IncrementIndex",
    "faFramework_MenuItem_SingleIndexItem_DecrementIndex",
    "faFramework_MenuComponent_Handle_EnableTrigger",
    "faFramework_MenuComponent_Handle_DisableTrigger",
    "faFramework_MenuComponent_Handle_ResetHandle",
    "faFramework_MenuComponent_SlotListHandle_EnableSlot",
    "faFramework_MenuComponent_SlotListHandle_DisableSlot",
    "faFramework_MenuComponent_LeaderboardDisplay_SetProperties",
    "faFramework_Leaderboard_ChangeBoard",
    "faFramework_Leaderboard_ChangeFilter",
    "faFramework_Leaderboard_ChangePage",
    "faFramework_Leaderboard_DisplayGamerCard",
    "faFramework_AlterAlpha_OnRuntimeClass",
    "faFramework_AlterFromAlpha_OnRuntimeClass",
    "faFramework_AlterToAlpha_OnRuntimeClass",
    "faFramework_AlterColour_OnRuntimeClass",
    "faFramework_AlterFromColour_OnRuntimeClass",
    "faFramework_AlterToColour_OnRuntimeClass",
    "faFramework_AlterRGB_OnRuntimeClass",
    "faFramework_AlterFromRGB_OnRuntimeClass",
    "faFramework_AlterToRGB_OnRuntimeClass",
    "faFramework_AlterPosition_OnRuntimeClass",
    "faFramework_AlterFromPosition_OnRuntimeClass",
    "faFramework_AlterToPosition_OnRuntimeClass",
    "faFramework_AlterPosition_X_OnRuntimeClass",
    "faFramework_AlterFromPosition_X_OnRuntimeClass",
    "faFramework_AlterToPosition_X_OnRuntimeClass",
    "faFramework_AlterPosition_Y_OnRuntimeClass",
    "faFramework_AlterFromPosition_Y_OnRuntimeClass",
    "faFramework_AlterToPosition_Y_OnRuntimeClass",
    "faFramework_AlterScale_OnRuntimeClass",
    "faFramework_AlterFromScale_OnRuntimeClass",
    "faFramework_AlterToScale_OnRuntimeClass",
    "faFramework_AlterOrientation_OnRuntimeClass",
    "faFramework_AlterFromOrientation_OnRuntimeClass",
    "faFramework_AlterToOrientation_OnRuntimeClass",
    "faFramework_Highlight_MenuItemHeader",
    "faFramework_Reset_MenuItemHeader",
    "faFramework_MoveOverlayOnScreen",
    "faFramework_MoveOverlayOffScreen",
    "faFramework_MoveOverlayPosition",
    "faFramework_SetStringOverlay",
};

// Designer classes a runtime-class field may name: the scene's own and one no class has.
constexpr uint32_t kIoFuzzClasses[] = {0x62649d09, 0x36519061, 0x83f503a4, 0x54f8a501, 0xead9f574,
                                       0x564eca33, 0xe8e2ed43, 0x0409b50f, 0x5eedc1a5, 0};

// A display that counts what it is asked and checks nothing of it: the values reach it as the
// blocks hold them.
class IoFuzzDisplay : public LeaderboardDisplayControl {
public:
    using LeaderboardDisplayControl::LeaderboardDisplayControl;
    int32_t SetProperties(int32_t, int32_t) override { return Count(); }
    int32_t ChangePage(int32_t) override { return Count(); }
    int32_t ChangeBoard(int32_t) override { return Count(); }
    int32_t ChangeFilter(int32_t) override { return Count(); }
    int32_t ShowSelectedGamerCard(CUser*) override { return Count(); }
    int32_t Count()
    {
        ++asked;
        return kLeaderboardDisplayDone;
    }
    uint32_t asked = 0;
};

class IoFuzzTables : public MenuUserHooks {
public:
    CQResource* StringTable(uint32_t nameHash) override
    {
        return table != nullptr && nameHash == table->nameHash ? table : nullptr;
    }
    CQResource* table = nullptr;
};

struct IoFuzzScene {
    MenuScene scene;
    CQWorldNode* pageNode = nullptr;
    MenuPage* page = nullptr;
    std::vector<CQWorldNode*> nodes;
    std::vector<MenuItem_SingleIndexItem*> indexItems;
    std::vector<MenuItem_ValueItem*> valueItems;
    std::vector<MenuComponent_SlotListHandle*> slotLists;

    CQWorldNode* Node(CQWorldNode* parent, const std::string& name, const char* designerClass, float x = 0.0f,
                      float y = 0.0f)
    {
        CQWorldNode* node = scene.Node(parent, name.c_str(), x, y, designerClass);
        nodes.push_back(node);
        return node;
    }
    BehaviourOverlay* Overlay(CQWorldNode* parent, const std::string& name, const char* designerClass, float x,
                              float y, float size)
    {
        CQWorldNode* node = Node(parent, name, designerClass, x, y);
        auto* overlay = new BehaviourOverlay(node);
        overlay->creationHash = HashName(BehaviourOverlay::kClassName);
        node->AddBehaviour(overlay);
        Shape(overlay, x, y, size);
        return overlay;
    }
    static void Shape(BehaviourOverlay* overlay, float x, float y, float size)
    {
        overlay->SetSize(size, size);
        overlay->SetPivot(4, nullptr);
        overlay->AlterToPosition(x, y, 0.0f, 0, 0);
        overlay->UpdateNodeTransform();
    }
    template <class Item>
    Item* MakeItem(const std::string& name, const char* designerClass, float y)
    {
        CQWorldNode* node = Node(pageNode, name, designerClass, 0.0f, y);
        auto* item = new Item(node);
        MenuScene::PlaceItem(item, 0.0f, y, 100.0f, 40.0f);
        Overlay(node, name + "Header", "Framework_MenuItem_ItemHeader", 0.0f, 0.0f, 20.0f);
        return item;
    }
    template <class Handle>
    Handle* MakeHandle(const std::string& name, const char* designerClass, float x)
    {
        CQWorldNode* node = Node(pageNode, name, designerClass, x, 200.0f);
        auto* handle = new Handle(node);
        node->AddBehaviour(handle);
        Shape(handle, x, 200.0f, 200.0f);
        Overlay(node, name + "Grip", "Framework_MenuComponent_Handle_Grip", x, 200.0f, 40.0f);
        return handle;
    }
};

// A hostile value of the field's type written over it.
void IoFuzzValue(std::mt19937& random, const IoFuzzScene& s, const PropertyRef& ref, uint32_t tableHash)
{
    uint8_t* at = static_cast<uint8_t*>(ref.address);
    if (at == nullptr)
        return;
    switch (ref.type.typeHash) {
    case kTypeFloat: {
        const float values[] = {0.0f, 0.5f, 1.0f, -5.0f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(), 300.0f, -7200.0f};
        const float v = values[IoPick(random, 0, 9)];
        std::memcpy(at, &v, sizeof v);
        break;
    }
    case kTypeEnum: {
        const int32_t values[] = {0, 1, 2, 3, 4, 7, 8, 9, 100, -1, std::numeric_limits<int32_t>::max(),
                                  std::numeric_limits<int32_t>::min()};
        const int32_t v = values[IoPick(random, 0, 11)];
        std::memcpy(at, &v, sizeof v);
        break;
    }
    case kTypeByteBool:
    case kTypeInt8:
    case kTypeUInt8:
        *at = uint8_t(IoPick(random, 0, 255));
        break;
    case kTypeUInt16: {
        const uint16_t values[] = {0, 1, 2, 3, 999, 1000, 65535};
        const uint16_t v = values[IoPick(random, 0, 6)];
        std::memcpy(at, &v, sizeof v);
        break;
    }
    case kTypeColour:
        for (int i = 0; i < 4; ++i)
            at[i] = uint8_t(IoPick(random, 0, 255));
        break;
    case kTypeNode: {
        auto* value = reinterpret_cast<NodeValue*>(at);
        const int choice = IoPick(random, 0, 4);
        if (choice == 0) {
            ClearNodeValue(value);
        } else if (choice == 1) {
            *value = NodeValue{uint32_t(random()) | 1u, IoPick(random, -1, 14), nullptr};
        } else {
            CQWorldNode* node = s.nodes[size_t(IoPick(random, 0, int(s.nodes.size()) - 1))];
            PointNodeValueAt(value, node);
            const int32_t scopes[] = {0, 1, 5, 6, 7, 8, 12, 13, 99, -1};
            if (IoPick(random, 0, 2) == 0)
                value->scope = scopes[IoPick(random, 0, 9)];
        }
        break;
    }
    case kTypeEntityClass: {
        auto* value = reinterpret_cast<EntityClassValue*>(at);
        value->classHash = IoPick(random, 0, 3) == 0 ? uint32_t(random())
                                                     : kIoFuzzClasses[IoPick(random, 0, int(std::size(kIoFuzzClasses)) - 1)];
        value->instance = nullptr;
        break;
    }
    case kTypeAssetAttribute: {
        auto* value = reinterpret_cast<AssetAttributeValue*>(at);
        value->assetHash = IoPick(random, 0, 1) == 0 ? tableHash : uint32_t(random());
        value->attributeHash = uint32_t(IoPick(random, 0, 3) == 0 ? random() : uint32_t(IoPick(random, 0, 4)));
        break;
    }
    default:
        break;
    }
}

} // namespace

ItemOverlayActionCaseResult RunItemOverlayActionCase(std::mt19937& random)
{
    ItemOverlayActionCaseResult result;
    const auto fault = [&](const std::string& what) {
        if (result.fault.empty())
            result.fault = what;
    };
    CQApplication app;
    app.halfWidth = float(IoPick(random, 0, 1)) * 320.0f;
    app.halfHeight = 240.0f;
    CQApplication* savedApp = g_application;
    g_application = &app;
    MenuItemActionHooks* savedItems = SetMenuItemActionHooks(MenuItemActionWork());
    StringOverlayHooks* savedStrings = SetStringOverlayHooks(StringOverlayActionWork());
    IoFuzzTables tables;
    tables.table = new StringTableResource(0, HashName("IoFuzzStrings"));
    MenuUserHooks* savedUsers = SetMenuUserHooks(&tables);
    MainMenuSystem* mainMenus =
        IoPick(random, 0, 3) != 0 ? new (kFrameworkAllocMainMenu) MainMenuSystem(nullptr) : nullptr;
    std::vector<CQActionListEntry*> made;
    {
        IoFuzzScene s;
        RegisterBehaviourClass<BehaviourOverlay>(BehaviourOverlay::kClassName, 0);
        s.pageNode = s.Node(nullptr, "IoFuzzPage", "Framework_MenuPage");
        s.page = new MenuPage(s.pageNode);
        s.pageNode->AddBehaviour(s.page);
        s.MakeItem<MenuItem_StateItem>("IoFuzzToggle", "Framework_MenuItem_StateItem", 0.0f);
        s.MakeItem<MenuItem_CheckBox>("IoFuzzCheck", "Framework_MenuItem_CheckBox", -40.0f);
        s.valueItems.push_back(s.MakeItem<MenuItem_ValueItem>("IoFuzzValue", "Framework_MenuItem_ValueItem", -80.0f));
        s.indexItems.push_back(
            s.MakeItem<MenuItem_SingleIndexItem>("IoFuzzIndex", "Framework_MenuItem_SingleIndexItem", -120.0f));
        s.MakeItem<MenuItem>("IoFuzzPlain", "Framework_MenuItem", -160.0f);
        // A behaviour of one kind on a node of another class.
        s.MakeItem<MenuItem_ValueItem>("IoFuzzDisguised", "Framework_MenuItem_StateItem", -200.0f);
        auto* trigger = s.MakeHandle<MenuComponent_TriggerHandle>("IoFuzzTrigger", "Framework_MenuComponent_TriggerHandle",
                                                                  -300.0f);
        for (int i = 0; i < 5; ++i)
            s.Overlay(trigger->node, "IoFuzzDestination" + std::to_string(i),
                      "Framework_MenuComponent_Handle_TriggerDestination", -300.0f + float(i - 2) * 50.0f, 300.0f,
                      10.0f);
        auto* freeForm =
            s.MakeHandle<MenuComponent_FreeFormHandle>("IoFuzzFree", "Framework_MenuComponent_FreeFormHandle", -100.0f);
        BehaviourOverlay* freeTarget = s.Overlay(freeForm->node, "IoFuzzFreeTarget",
                                                 "Framework_MenuComponent_Handle_TriggerDestination", -50.0f, 250.0f, 10.0f);
        MenuScene::SetNode(freeForm->node->EntityInstance(), kFreeFormDestinationKeys[0], freeTarget->node);
        s.MakeHandle<MenuComponent_FixedGripHandle>("IoFuzzFixed", "Framework_MenuComponent_FixedGripHandle", 100.0f);
        auto* slots =
            s.MakeHandle<MenuComponent_SlotListHandle>("IoFuzzSlots", "Framework_MenuComponent_SlotListHandle", 300.0f);
        MenuScene::Set<uint8_t>(slots->node->EntityInstance(), kSlotCountKey, uint8_t(IoPick(random, 0, 6)));
        s.Overlay(slots->node, "IoFuzzSlot", "Framework_MenuComponent_Handle_Slot", 300.0f, 200.0f, 10.0f);
        s.slotLists.push_back(slots);
        // Children of several classes and depths under one target, one with a set of its own.
        CQWorldNode* target = s.Node(s.pageNode, "IoFuzzTarget", nullptr);
        s.Overlay(target, "IoFuzzChildItem", "Framework_MenuItem", 0.0f, 0.0f, 10.0f);
        CQWorldNode* deep = s.Overlay(target, "IoFuzzChildComponent", "Framework_MenuComponent", 0.0f, 0.0f, 10.0f)->node;
        s.Overlay(deep, "IoFuzzGrandchild", "Framework_MenuItem", 0.0f, 0.0f, 10.0f);
        s.Node(target, "IoFuzzBare", "Framework_MenuItem");
        CQWorldNode* setNode = s.Node(target, "IoFuzzSet", "Framework_MenuItem_StateItem");
        auto* set = new korvex::overlay::BehaviourOverlaySet(setNode);
        setNode->AddBehaviour(set);
        set->Notify(nullptr, 0);
        CQWorldNode* boardNode = s.Node(s.pageNode, "IoFuzzBoard", "Framework_MenuComponent_LeaderboardDisplay");
        boardNode->AddBehaviour(new IoFuzzDisplay(boardNode));
        CQWorldNode* strayBoard = s.Node(s.pageNode, "IoFuzzStrayBoard", "Framework_MenuComponent");
        strayBoard->AddBehaviour(new IoFuzzDisplay(strayBoard));
        korvex::overlay::BehaviourStringOverlay* text = s.scene.StringOverlay(s.pageNode, "IoFuzzTitle");
        s.nodes.push_back(text->node);
        s.nodes.push_back(s.scene.Node(nullptr, "IoFuzzLoose"));
        for (CQWorldNode* node : s.nodes)
            s.scene.World().Name(node, node->NameHash());

        s.page->Notify(nullptr, 0);
        s.page->Init(nullptr, &s.scene.runner, &s.scene.eventSource, nullptr, kFrameworkAllocMainMenu);
        s.page->ApplyDefaults(nullptr);
        s.page->Enter(0);
        for (MenuItem_SingleIndexItem* item : s.indexItems)
            if (item->Model() != nullptr)
                item->Model()->SetCount(kIoFuzzIndexCount);
        const uint32_t slotCount = slots->SlotCount();

        uint32_t count = 0;
        const FeatureTableEntry* table = FrameworkFeatureActions(&count);
        CQActionListEntry* list = nullptr;
        const int entries = IoPick(random, 1, 8);
        for (int e = 0; e < entries; ++e) {
            const char* name = kIoFuzzActions[IoPick(random, 0, int(std::size(kIoFuzzActions)) - 1)];
            const uint32_t at = SearchFeatureTable(table, count, HashName(name));
            if (at == 0) {
                fault(std::string("no row for ") + name);
                continue;
            }
            auto* entry = static_cast<CQActionListEntry*>(table[at].create(nullptr));
            if (entry == nullptr)
                continue;
            entry->ResetParams();
            entry->feature = &table[at];
            entry->repeatCount = 1;
            PropertyIterator it{0, 0, PropertyRef::Init()};
            while (entry->NextProperty(&it) != 0)
                if (IoPick(random, 0, 3) != 0)
                    IoFuzzValue(random, s, it.current, tables.table->nameHash);
            for (int k = 0; k < 3; ++k) {
                PropertyRef unknown = PropertyRef::Init();
                const uint32_t key = uint32_t(random());
                // A key of the block itself may come up; any other finds nothing.
                bool own = false;
                PropertyIterator check{0, 0, PropertyRef::Init()};
                while (entry->NextProperty(&check) != 0)
                    own = own || check.current.nameHash == key;
                if (!own && entry->FindProperty(key, &unknown) != 0)
                    fault(std::string("an unknown key found a field of ") + name);
            }
            if (list == nullptr)
                list = entry;
            else
                list->LinkBefore(entry);
            ++result.entries;
        }
        if (list != nullptr) {
            ResetActionList(list);
            for (int frame = 0; frame < kIoFuzzFrames; ++frame) {
                CQWorldNode* acting = s.nodes[size_t(IoPick(random, 0, int(s.nodes.size()) - 1))];
                CQFrameworkActionContext context(&s.scene.runner, nullptr, acting, nullptr, nullptr);
                if (IoPick(random, 0, 2) == 0) {
                    ResetActionList(list);
                    ExecuteActionList(list, &context, 1);
                } else {
                    s.scene.runner.Run(list, context, IoPick(random, 0, 1));
                }
                ++result.runs;
                s.scene.Frame();
                slots->OnSectorUpdate();
                if (mainMenus != nullptr)
                    mainMenus->Requests().Process();
            }
            s.scene.runner.Withdraw(list);
        }
        for (MenuItem_SingleIndexItem* item : s.indexItems)
            if (item->Model() != nullptr && item->GetIndex() >= kIoFuzzIndexCount)
                fault("an index item's index left its entries");
        for (MenuItem_ValueItem* item : s.valueItems)
            if (item->Model() != nullptr && !(item->GetValue() >= 0.0f && item->GetValue() <= 1.0f))
                fault("a value item's value left 0 to 1");
        if (slots->SlotCount() != slotCount)
            fault("a slot list gained or lost slots");
        TheMenuTestLog().fires.clear();
        if (mainMenus != nullptr)
            mainMenus->Requests().Clear();
        s.page->Exit(0);
        s.page->Shutdown();
        if (list != nullptr)
            DestroyActionList(list);
        text->SetStringTable(nullptr, 0, 0);
    }
    delete mainMenus;
    SetMenuUserHooks(savedUsers);
    tables.table->Release();
    SetStringOverlayHooks(savedStrings);
    SetMenuItemActionHooks(savedItems);
    g_application = savedApp;
    return result;
}

} // namespace test_support
