#include "support/menu_fixture.h"

#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/features/feature_nodes.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_schema.h"
#include "framework/menu/menu_component.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/input/cursor_regions.h"
#include "framework/users/users.h"
#include "maths/animated_float.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/framework_data_record.h"
#include "support/memory_system.h"
#include "support/world_writer.h"
#include "engine/registry/property_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace test_support {

namespace menu = korvex::framework::menu;

namespace {

constexpr int32_t kSceneSectorPackage = 5;
constexpr uint32_t kEventSourceReserve = 8;
constexpr int32_t kCentrePivot = 4;

bool PrepareMenuScene()
{
    EnsureMemorySystem();
    RegisterFrameworkTypeModule();
    return true;
}

} // namespace

MenuChannelProbe::MenuChannelProbe(CMessageBroadcaster* source)
    : source_(source), listener_(std::make_unique<CMessageDispatcher>(16, nullptr, 0))
{
    if (source_ != nullptr)
        source_->AddListener(listener_.get(), 0);
}

MenuChannelProbe::~MenuChannelProbe()
{
    if (source_ != nullptr)
        source_->RemoveListener(listener_.get());
}

void MenuChannelProbe::WatchItemMessages()
{
    Watch<menu::MenuItemLockChangedMessage>("LockChanged");
    Watch<menu::MenuItemHiddenMessage>("Hidden");
    Watch<menu::MenuItemShownMessage>("Shown");
    Watch<menu::MenuItemSelectedMessage>("Selected");
    Watch<menu::MenuItemDeselectedMessage>("Deselected");
    Watch<menu::MenuSelectionChangedMessage>("SelectionChanged");
    Watch<menu::MenuSelectionSetChangedMessage>("SelectionSetChanged");
}

std::vector<std::string> MenuChannelProbe::Names() const
{
    std::vector<std::string> names;
    for (const Post& post : posts)
        names.push_back(post.name);
    return names;
}

std::string MenuChannelProbe::NameOf(DelegateTypeId id) const
{
    for (const Named& named : names_)
        if (named.id == id)
            return named.name;
    return "?";
}

MenuScene::MenuScene()
    : liveStepsBefore((PrepareMenuScene(), TheMenuTestLog().live)),
      sector_(world_.MakeSector("Menus", kSceneSectorPackage)),
      eventSource(kEventSourceReserve, *GetFrameworkAllocParams(kFrameworkAllocMainMenu)),
      runner(kFrameworkAllocMainMenu)
{
}

MenuScene::~MenuScene()
{
    for (CQWorldNode* node : nodes_) {
        for (int i = 0;; ++i) {
            CQBehaviour* behaviour = node->GetBehaviourAt(i);
            if (behaviour == nullptr)
                break;
            menu::MenuItem* item = menu::AsMenuItem(behaviour);
            if (item != nullptr)
                item->CollectActionLists(&runner);
            if (menu::MenuComponent* component = menu::AsMenuComponent(behaviour))
                component->StopActionLists(&runner);
        }
    }
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
        CQEntityClass* record = (*it)->EntityInstance();
        (*it)->EntityInstance() = nullptr;
        (*it)->Release();
        if (record != nullptr) {
            DestroyLists(record);
            record->Release();
        }
    }
    ClearTypeModules();
    EXPECT_EQ(TheMenuTestLog().live, liveStepsBefore) << "every step made was deleted";
}

CQWorldNode* MenuScene::Node(CQWorldNode* parent, const char* name, float x, float y, const char* className)
{
    CQWorldNode* node = AddPlacedNode(sector_, parent);
    node->TransformField()->SetPositionXYZ(x, y, 0.0f);
    world_.Name(node, HashName(name));
    if (className != nullptr)
        node->EntityInstance() = NewFrameworkDataRecord(className);
    nodes_.push_back(node);
    return node;
}

CQWorldNode* MenuScene::Page(const char* name)
{
    return Node(nullptr, name, 0.0f, 0.0f, "Framework_MenuPage");
}

menu::MenuItem* MenuScene::Item(CQWorldNode* parent, const char* name, float x, float y, float width, float height,
                                const char* className)
{
    CQWorldNode* node = Node(parent, name, x, y, className);
    auto* item = new menu::MenuItem(node);
    PlaceItem(item, x, y, width, height);
    return item;
}

void MenuScene::PlaceItem(menu::MenuItem* item, float x, float y, float width, float height)
{
    item->node->AddBehaviour(item);
    item->SetSize(width, height);
    item->SetPivot(kCentrePivot, nullptr);
    SetAnimatedFloat(&item->channels.channel[kOverlayPositionX], x, 0);
    SetAnimatedFloat(&item->channels.channel[kOverlayPositionY], y, 0);
}

menu::MenuComponent* MenuScene::Component(CQWorldNode* parent, const char* name, const char* className)
{
    CQWorldNode* node = Node(parent, name, 0.0f, 0.0f, className);
    auto* component = new menu::MenuComponent(node);
    node->AddBehaviour(component);
    return component;
}

korvex::overlay::BehaviourStringOverlay* MenuScene::StringOverlay(CQWorldNode* parent, const char* name)
{
    CQWorldNode* node = Node(parent, name);
    auto* overlay = new korvex::overlay::BehaviourStringOverlay(node);
    node->AddBehaviour(overlay);
    return overlay;
}

korvex::overlay::BehaviourTextureOverlay* MenuScene::TextureOverlay(CQWorldNode* parent, const char* name)
{
    CQWorldNode* node = Node(parent, name);
    auto* overlay = new korvex::overlay::BehaviourTextureOverlay(node);
    node->AddBehaviour(overlay);
    return overlay;
}

uint8_t* MenuScene::Field(CQEntityClass* record, uint32_t key)
{
    uint8_t* field = FindFrameworkField(record, key);
    EXPECT_NE(field, nullptr) << "no field 0x" << std::hex << key;
    return field;
}

void MenuScene::DestroyLists(CQEntityClass* record)
{
    using korvex::framework::actions::MenuSlotKind;
    for (uint32_t kind = 0; kind < korvex::framework::actions::kMenuSlotKinds; ++kind) {
        const MenuSlotKind slotKind = MenuSlotKind(kind);
        for (uint32_t slot = 0; slot < korvex::framework::actions::MenuSlotCount(slotKind); ++slot) {
            const korvex::framework::actions::MenuActionSlot found =
                korvex::framework::actions::FindMenuActionSlot(record, slotKind, slot);
            if (found.list != nullptr) {
                DestroyActionList(*found.list);
                *found.list = nullptr;
            }
        }
    }
}

void MenuScene::SetNode(CQEntityClass* record, uint32_t key, CQWorldNode* node)
{
    uint8_t* field = Field(record, key);
    if (field == nullptr)
        return;
    NodeValue value{};
    std::memcpy(&value, field, sizeof(value));
    PointNodeValueAt(&value, node);
    std::memcpy(field, &value, sizeof(value));
}

CQActionListEntry* MenuScene::SetList(CQEntityClass* record, korvex::framework::actions::MenuSlotKind kind,
                                      uint32_t slot, const std::vector<MenuTestStep>& steps)
{
    const korvex::framework::actions::MenuActionSlot found =
        korvex::framework::actions::FindMenuActionSlot(record, kind, slot);
    EXPECT_NE(found.list, nullptr) << "no list slot " << slot;
    if (found.list == nullptr)
        return nullptr;
    DestroyActionList(*found.list);
    *found.list = MakeMenuTestList(steps);
    return *found.list;
}

void MenuScene::Frame()
{
    ++TheMenuTestLog().frame;
    runner.UpdateQueue();
    runner.UpdateRunning();
}

namespace {

using korvex::framework::actions::MenuSlotKind;

int32_t Pick(std::mt19937& random, int32_t low, int32_t high)
{
    return std::uniform_int_distribution<int32_t>(low, high)(random);
}

bool Chance(std::mt19937& random, int32_t inEight)
{
    return Pick(random, 0, 7) < inEight;
}

std::vector<MenuTestStep> DamagedList(std::mt19937& random, CQWorldNode* templateNode)
{
    std::vector<MenuTestStep> steps;
    const int32_t length = Pick(random, 0, 5);
    for (int32_t i = 0; i < length; ++i) {
        switch (Pick(random, 0, 5)) {
        case 0:
            steps.push_back(LoopBegin(templateNode, Chance(random, 4)));
            break;
        case 1:
            steps.push_back(LoopEnd());
            break;
        case 2:
            steps.push_back(TagAt(Pick(random, 1, 99), templateNode));
            break;
        default:
            steps.push_back(Tag(Pick(random, 1, 99), uint32_t(Pick(random, 0, 2)), uint16_t(Pick(random, 1, 3))));
            break;
        }
    }
    return steps;
}

float DamagedFloat(std::mt19937& random)
{
    switch (Pick(random, 0, 5)) {
    case 0:
        return std::numeric_limits<float>::quiet_NaN();
    case 1:
        return std::numeric_limits<float>::infinity();
    case 2:
        return -1e30f;
    default:
        return std::uniform_real_distribution<float>(-4.0f, 4.0f)(random);
    }
}

// Checks what a container answers; empty when all is defined.
std::string CheckItems(const menu::MenuItemContainer& items, CQWorldNode* page)
{
    if (items.Count() > menu::kMenuItemsMax)
        return "more than 1000 items collected";
    // The links of a large page are not all walked: its first items stand for it.
    for (uint32_t i = 0; i < items.Count() && i < 64; ++i) {
        for (uint32_t d = 0; d < menu::kMenuDirections; ++d) {
            menu::MenuItem* linked = items.Link(items.At(i), d);
            if (linked != nullptr && !IsNodeDescendantOf(linked->node, page))
                return "a link leads out of the page";
        }
    }
    for (menu::MenuItem* kept : {items.Selected(), items.Previous(), items.Current(), items.First()})
        if (kept != nullptr && !IsNodeDescendantOf(kept->node, page))
            return "the container keeps an item that is not its page's";
    if (items.Selected() != nullptr && items.Selected()->IsHidden())
        return "a hidden item holds the selection";
    return {};
}

} // namespace

std::vector<StoredActionRecord> StoredMenuTestSteps(const std::vector<int32_t>& tags)
{
    std::vector<StoredActionRecord> steps;
    for (int32_t tag : tags) {
        StoredActionRecord step;
        step.nameHash = kMenuTestStepHash;
        step.moduleKey = kMenuTestModule;
        step.layoutId = faMenuTestStep::kLayoutId;
        // The tag, the target node (hash, scope), the amount and the other node.
        step.valueCount = 6;
        step.values = [tag](DesignerDataWriter& data) {
            data.Int(tag).Hash(0).Int(0).Float(0.0f).Hash(0).Int(0);
        };
        steps.push_back(step);
    }
    return steps;
}

FrameworkNodeRecord MenuItemNodeRecord(const std::string& name, float x, float y, std::vector<DesignerValue> values,
                                       float width, float height)
{
    FrameworkNodeRecord node;
    node.name = name;
    node.kind = "containeroverlay";
    node.className = menu::MenuItem::kClassName;
    node.placed = true;
    node.position[0] = x;
    node.position[1] = y;
    node.behaviourData = [width, height](DesignerDataWriter& data) {
        OverlayRecord overlay;
        overlay.width = width;
        overlay.height = height;
        overlay.pivotX = 0.0f;
        overlay.pivotY = 0.0f;
        WriteOverlayData(data, overlay);
    };
    node.data.className = "Framework_MenuItem";
    node.data.resourceName = "item " + name;
    node.data.values = std::move(values);
    return node;
}

FrameworkNodeRecord MenuComponentNodeRecord(const std::string& name, std::vector<DesignerValue> values)
{
    FrameworkNodeRecord node;
    node.name = name;
    node.kind = "containeroverlay";
    node.className = menu::MenuComponent::kClassName;
    node.behaviourData = [](DesignerDataWriter& data) { WriteOverlayData(data, OverlayRecord{}); };
    node.data.className = "Framework_MenuComponent";
    node.data.resourceName = "component " + name;
    node.data.values = std::move(values);
    return node;
}

FrameworkNodeRecord MenuPageNodeRecord(const std::string& name, std::vector<FrameworkNodeRecord> children)
{
    FrameworkNodeRecord page;
    page.name = name;
    page.data.className = "Framework_MenuPage";
    page.data.resourceName = "page " + name;
    page.children = std::move(children);
    return page;
}

DesignerValue MenuTestListValue(uint32_t key, const std::vector<int32_t>& tags)
{
    DesignerValue value;
    value.key = key;
    value.type = kPropActionList;
    value.actions = StoredMenuTestSteps(tags);
    return value;
}

FrameworkWorldRecord MenuWorldRecord(const std::string& name, std::vector<FrameworkNodeRecord> pages)
{
    FrameworkWorldRecord world;
    world.name = name;
    FrameworkSectorRecord sector;
    sector.data.className = "Framework_Menu_Mode";
    sector.nodes = std::move(pages);
    world.sectors.push_back(sector);
    return world;
}

MenuWorldCaseResult RunMenuWorldCase(std::mt19937& random)
{
    MenuWorldCaseResult result;
    korvex::framework::user::CUserLocal controller;
    const int32_t savedPointerMode = menu::MenuPointerMode();
    menu::MenuPointerMode() = Pick(random, 0, 3);
    {
        MenuScene scene;
        CQWorldNode* page = scene.Page("Page");
        CQWorldNode* otherPage = scene.Page("OtherPage");
        CQWorldNode* plain = scene.Node(page, "Plain");
        menu::MenuItem* stranger = scene.Item(otherPage, "Stranger");
        std::vector<menu::MenuItem*> items;
        std::vector<menu::MenuComponent*> components;
        const int32_t count = Chance(random, 1) && Chance(random, 4) ? 1005 : Pick(random, 0, 8);
        for (int32_t i = 0; i < count; ++i) {
            const std::string name = "Item" + std::to_string(i);
            CQWorldNode* parent = page;
            if (!items.empty() && count <= 8 && Chance(random, 1))
                parent = items[size_t(Pick(random, 0, int32_t(items.size()) - 1))]->node;  // nested
            items.push_back(scene.Item(parent, name.c_str(), float(Pick(random, -3, 3)) * 50.0f,
                                       float(Pick(random, -3, 3)) * 50.0f));
        }
        const int32_t componentCount = Pick(random, 0, 4);
        for (int32_t i = 0; i < componentCount; ++i) {
            CQWorldNode* parent = page;
            if (!components.empty() && Chance(random, 2))
                parent = components.back()->node;
            else if (!items.empty() && Chance(random, 2))
                parent = items.front()->node;
            components.push_back(scene.Component(parent, ("Component" + std::to_string(i)).c_str(),
                                                 Chance(random, 2) ? "Framework_MenuComponent_TriggerHandle"
                                                                   : "Framework_MenuComponent"));
        }
        // Damage the small pages only: the large one tests the gatherer's bound.
        if (items.size() <= 8) {
            for (menu::MenuItem* item : items) {
                CQEntityClass* data = item->node->EntityInstance();
                // Mostly the usual value, else any byte.
                const std::pair<uint32_t, uint8_t> flags[] = {
                    {menu::kMenuItemNavigationKey, 1}, {menu::kMenuItemAutoLinkKey, 1},
                    {menu::kMenuItemWrapLinksKey, 1},  {menu::kMenuItemInitiallyLockedKey, 0},
                    {menu::kMenuItemInitiallyHiddenKey, 0}};
                for (const auto& [key, usual] : flags)
                    MenuScene::Set<uint8_t>(data, key, Chance(random, 6) ? usual : uint8_t(Pick(random, 0, 255)));
                MenuScene::Set<int32_t>(data, menu::kMenuItemCursorModeKey, Pick(random, -1, 4));
                MenuScene::Set<float>(data, menu::kMenuItemLinkConeKey, DamagedFloat(random));
                for (uint32_t d = 0; d < menu::kMenuDirections; ++d) {
                    switch (Pick(random, 0, 5)) {
                    case 0:
                        MenuScene::SetNode(data, menu::kMenuItemLinkKeys[d], stranger->node);
                        break;
                    case 1:
                        MenuScene::SetNode(data, menu::kMenuItemLinkKeys[d], plain);
                        break;
                    case 2:
                        MenuScene::SetNode(data, menu::kMenuItemLinkKeys[d], nullptr);
                        break;
                    case 3: {
                        // A name nobody has, in any scope.
                        NodeValue value{uint32_t(random()), Pick(random, -2, 9), nullptr};
                        std::memcpy(MenuScene::Field(data, menu::kMenuItemLinkKeys[d]), &value, sizeof(value));
                        break;
                    }
                    default:
                        MenuScene::SetNode(data, menu::kMenuItemLinkKeys[d],
                                           items[size_t(Pick(random, 0, int32_t(items.size()) - 1))]->node);
                        break;
                    }
                }
                for (uint32_t g = 0; g < menu::kMenuItemGroups; ++g) {
                    if (!Chance(random, 2))
                        continue;
                    MenuScene::SetList(data, MenuSlotKind::Item, g, DamagedList(random, item->node));
                    const korvex::framework::actions::MenuActionSlot slot =
                        korvex::framework::actions::FindMenuActionSlot(data, MenuSlotKind::Item, g);
                    *slot.useOwn = uint8_t(Pick(random, 0, 2));
                    *slot.mode = Pick(random, -2, 7);
                }
            }
        }
        for (menu::MenuComponent* component : components)
            for (uint32_t s = 0; s < menu::kComponentSlots; ++s)
                if (Chance(random, 3))
                    MenuScene::SetList(component->Data(), MenuSlotKind::Component, s,
                                       DamagedList(random, component->node));

        // Damaged defaults: every kind's slots with random lists, flags and modes.
        CQEntityClass* defaultsRecord = NewFrameworkDataRecord("Framework_MenuDefaultActions");
        korvex::framework::actions::MenuDefaultActions defaults;
        for (MenuSlotKind kind : {MenuSlotKind::Item, MenuSlotKind::Component, MenuSlotKind::Handle}) {
            for (uint32_t s = 0; s < korvex::framework::actions::MenuSlotCount(kind); ++s) {
                if (!Chance(random, 3))
                    continue;
                MenuScene::SetList(defaultsRecord, kind, s, DamagedList(random, page));
                const korvex::framework::actions::MenuActionSlot slot =
                    korvex::framework::actions::FindMenuActionSlot(defaultsRecord, kind, s);
                *slot.useOwn = uint8_t(Pick(random, 0, 3));
                *slot.mode = Pick(random, -2, 7);
            }
        }
        defaults.Read(defaultsRecord);

        menu::MenuItem* initial = items.empty() || Chance(random, 2) ? nullptr
                                                                     : items[size_t(Pick(random, 0, int32_t(items.size()) - 1))];
        SetCursorSystemActive(Chance(random, 4));
        menu::MenuItemContainer container(kFrameworkAllocMainMenu);
        menu::MenuComponentContainer componentContainer(kFrameworkAllocMainMenu);
        container.CollectItems(page, initial);
        container.Init(nullptr, &scene.runner, &scene.eventSource);
        componentContainer.CollectComponents(page);
        componentContainer.Init(nullptr, &scene.runner, &scene.eventSource);
        container.ApplyDefaults(&defaults, nullptr, Pick(random, 0, 1));
        componentContainer.ApplyDefaults(defaults);
        SetCursorSystemActive(false);
        result.items = container.Count();
        result.components = componentContainer.Count();
        result.fault = CheckItems(container, page);

        auto any = [&]() -> menu::MenuItem* {
            if (Chance(random, 1))
                return Chance(random, 4) ? nullptr : stranger;
            return container.Count() == 0 ? nullptr
                                          : container.At(uint32_t(Pick(random, 0, int32_t(container.Count()) - 1)));
        };
        container.OnPageEnterExit(1, Pick(random, 0, 1));
        componentContainer.OnPageEnterExit(1, Pick(random, 0, 1));
        container.MakeCurrent(Pick(random, 0, 1), 1);
        for (int32_t step = 0; step < 40 && result.fault.empty(); ++step) {
            switch (Pick(random, 0, 8)) {
            case 0:
            case 1:
                container.MoveSelection(&controller, Pick(random, -1, 4));
                break;
            case 2:
                container.SetHighlight(any(), Chance(random, 7) ? &controller : nullptr, Pick(random, -1, 5));
                break;
            case 3:
                container.RemoveItem(any(), Pick(random, -1, 5));
                break;
            case 4:
                container.InsertItem(any(), any(), Pick(random, -1, 5), Pick(random, -1, 5));
                break;
            case 5:
                container.ReplaceItem(any(), any());
                break;
            case 6:
                if (menu::MenuItem* item = any(); item != nullptr && container.Contains(item))
                    item->SetLockedState(Pick(random, 0, 1));
                container.RevalidateSelection();
                break;
            case 7:
                container.RefreshItems(Pick(random, 0, 1));
                container.AnnounceLocks();
                break;
            default:
                scene.Frame();
                break;
            }
            if (result.fault.empty())
                result.fault = CheckItems(container, page);
        }
        result.selected = container.Selected() != nullptr;
        container.OnPageEnterExit(0, Pick(random, 0, 1));
        componentContainer.OnPageEnterExit(0, 0);
        scene.Frame();
        container.Shutdown();
        componentContainer.Shutdown();
        if (result.fault.empty() && !(scene.runner.IsQueueEmpty() && scene.runner.IsRunningEmpty()))
            result.fault = "lists of a shut-down page are left on the runner";
        defaults.Clear();
        MenuScene::DestroyLists(defaultsRecord);
        defaultsRecord->Release();
    }
    menu::MenuPointerMode() = savedPointerMode;
    return result;
}

} // namespace test_support
