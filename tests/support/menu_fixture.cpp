#include "support/menu_fixture.h"

#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/value_layout.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_schema.h"
#include "framework/menu/menu_component.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "maths/animated_float.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/framework_data_record.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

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
    CQWorldNode* node = nullptr;
    if (parent == nullptr) {
        node = AddTopLevelNode(sector_, 0, 1);
    } else {
        node = AllocWorldNode(1);
        sector_->AddNodeUnder(node, parent);
    }
    node->Flags() |= kNodeShown | kNodeEnabled;
    auto* transform = new Transform(0);
    transform->AddRef(0);
    transform->SetPositionXYZ(x, y, 0.0f);
    node->TransformField() = transform;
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
    node->AddBehaviour(item);
    item->SetSize(width, height);
    item->SetPivot(kCentrePivot, nullptr);
    SetAnimatedFloat(&item->channels.channel[kOverlayPositionX], x, 0);
    SetAnimatedFloat(&item->channels.channel[kOverlayPositionY], y, 0);
    return item;
}

menu::MenuComponent* MenuScene::Component(CQWorldNode* parent, const char* name, const char* className)
{
    CQWorldNode* node = Node(parent, name, 0.0f, 0.0f, className);
    auto* component = new menu::MenuComponent(node);
    node->AddBehaviour(component);
    return component;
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

} // namespace test_support
