#pragma once
// The menus' scenes for tests of items, components and their containers: a world whose sector
// holds page, item and component nodes with overlay behaviours and their Framework_* designer
// records (made by the classes' own factories with their defaults), fields set by key and action
// lists of the menu test features placed in their slots; the menu's runner and event source; and
// a channel probe that records what is posted on an event source.

#include "engine/world/sector.h"
#include "framework/actions/action_list_runner.h"
#include "framework/actions/menu_default_actions.h"
#include "maths/dispatcher.h"
#include "support/designer_data_writer.h"
#include "support/framework_worlds.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/menu_test_features.h"
#include "support/test_world.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

class CQEntityClass;
class CQWorldNode;

namespace korvex::framework::menu {
class MenuComponent;
class MenuItem;
} // namespace korvex::framework::menu
namespace korvex::overlay {
class BehaviourStringOverlay;
class BehaviourTextureOverlay;
} // namespace korvex::overlay

namespace test_support {

// Records the posts of the watched message types on an event source, in order: the name the
// test gave the type and the message's subject (its item, for the item and selection messages).
class MenuChannelProbe {
public:
    struct Post {
        std::string name;
        const void* subject;
    };

    explicit MenuChannelProbe(CMessageBroadcaster* source);
    ~MenuChannelProbe();
    MenuChannelProbe(const MenuChannelProbe&) = delete;
    MenuChannelProbe& operator=(const MenuChannelProbe&) = delete;

    // The item and selection messages of the item base and its container.
    void WatchItemMessages();
    template <class M>
    void Watch(const char* name)
    {
        names_.push_back({M::TypeId(), name});
        listener_->AddHandler(M::TypeId(), &Record<M>, this);
    }

    std::vector<std::string> Names() const;
    void Clear() { posts.clear(); }

    std::vector<Post> posts;

private:
    template <class M>
    static void Record(const Delegate* message, void* context)
    {
        auto* self = static_cast<MenuChannelProbe*>(context);
        const void* subject = nullptr;
        if constexpr (requires(const M& m) { m.item; })
            subject = static_cast<const M*>(message)->item;
        self->posts.push_back({self->NameOf(message->GetTypeId()), subject});
    }
    std::string NameOf(DelegateTypeId id) const;

    struct Named {
        DelegateTypeId id;
        std::string name;
    };
    CMessageBroadcaster* source_;
    std::unique_ptr<CMessageDispatcher> listener_;
    std::vector<Named> names_;
};

// A menu page's nodes in a test world, with the menu's runner and event source. Everything it
// made goes with it: lists leave the runner first, then nodes and records.
class MenuScene {
public:
    MenuScene();
    ~MenuScene();
    MenuScene(const MenuScene&) = delete;
    MenuScene& operator=(const MenuScene&) = delete;

    // A shown node named `name` at (x, y), under the parent (top level without), carrying a
    // record of the designer class when one is named.
    CQWorldNode* Node(CQWorldNode* parent, const char* name, float x = 0.0f, float y = 0.0f,
                      const char* className = nullptr);
    // A page node (Framework_MenuPage).
    CQWorldNode* Page(const char* name);
    // An item node with its Framework_MenuItem record and an item behaviour of width x height,
    // centred (pivot at the centre), at (x, y).
    korvex::framework::menu::MenuItem* Item(CQWorldNode* parent, const char* name, float x = 0.0f, float y = 0.0f,
                                            float width = 100.0f, float height = 40.0f,
                                            const char* className = "Framework_MenuItem");
    // The same with an item class of the test's own (constructed from the node).
    template <class ItemClass>
    ItemClass* ItemOf(CQWorldNode* parent, const char* name, float x = 0.0f, float y = 0.0f)
    {
        CQWorldNode* node = Node(parent, name, x, y, "Framework_MenuItem");
        auto* item = new ItemClass(node);
        PlaceItem(item, x, y, 100.0f, 40.0f);
        return item;
    }
    korvex::framework::menu::MenuComponent* Component(CQWorldNode* parent, const char* name,
                                                      const char* className = "Framework_MenuComponent");
    // A node under the parent (top level without) with a string or a texture overlay, fully
    // visible.
    korvex::overlay::BehaviourStringOverlay* StringOverlay(CQWorldNode* parent, const char* name);
    korvex::overlay::BehaviourTextureOverlay* TextureOverlay(CQWorldNode* parent, const char* name);

    // A designer record's field, by key (a failure of the test when the class has none).
    template <class T>
    static void Set(CQEntityClass* record, uint32_t key, T value)
    {
        uint8_t* field = Field(record, key);
        if (field != nullptr)
            std::memcpy(field, &value, sizeof(value));
    }
    template <class T>
    static T Get(CQEntityClass* record, uint32_t key)
    {
        T value{};
        if (const uint8_t* field = Field(record, key))
            std::memcpy(&value, field, sizeof(value));
        return value;
    }
    // A Node field naming the node (null: naming none).
    static void SetNode(CQEntityClass* record, uint32_t key, CQWorldNode* node);
    // The list of a slot, made of the test steps (the record owns it; an earlier one goes).
    static CQActionListEntry* SetList(CQEntityClass* record, korvex::framework::actions::MenuSlotKind kind,
                                      uint32_t slot, const std::vector<MenuTestStep>& steps);
    static uint8_t* Field(CQEntityClass* record, uint32_t key);
    // Adds the item to its node and gives it its size, centred pivot and position.
    static void PlaceItem(korvex::framework::menu::MenuItem* item, float x, float y, float width, float height);
    // Destroys the list of every action-list slot the record has (the records made here do not
    // own their lists).
    static void DestroyLists(CQEntityClass* record);

    // One frame of the menu's runner, with the test log's frame counted.
    void Frame();

    CQSector* Sector() const { return sector_; }
    TestWorld& World() { return world_; }

    ScopedMenuTestFeatures features;
    int32_t liveStepsBefore;

private:
    ScopedInterpolatorPool pool_{256};
    OwnBehaviourTable table_{64};
    BehaviourFixture behaviours_{256};
    TestWorld world_{"MenuScene"};
    CQSector* sector_;
    std::vector<CQWorldNode*> nodes_;

public:
    // Made after the nodes, so that they go first.
    CMessageBroadcaster eventSource;
    CActionListRunner runner;
};

// A stored list of test steps as designer data holds it, one step a tag, each firing once.
std::vector<StoredActionRecord> StoredMenuTestSteps(const std::vector<int32_t>& tags);

// Menu nodes as the framework world writer writes them. An item is a container overlay of the
// size, pivoted at its top left, placed at (x, y), with its Framework_MenuItem values (its
// record a resource of its own, so items may set different fields); a component a container
// overlay with its Framework_MenuComponent values; a page a node with Framework_MenuPage data.
FrameworkNodeRecord MenuItemNodeRecord(const std::string& name, float x, float y, std::vector<DesignerValue> values,
                                       float width = 200.0f, float height = 50.0f);
FrameworkNodeRecord MenuComponentNodeRecord(const std::string& name, std::vector<DesignerValue> values = {});
FrameworkNodeRecord MenuPageNodeRecord(const std::string& name, std::vector<FrameworkNodeRecord> children);
// An action-list value of the stored test steps.
DesignerValue MenuTestListValue(uint32_t key, const std::vector<int32_t>& tags);
// A menu world: its settings sector "World" (Framework_Menu_Mode) holding the pages; the
// behaviours of item and component nodes are korvex::framework::menu::MenuItem and
// ::MenuComponent, which the test registers.
FrameworkWorldRecord MenuWorldRecord(const std::string& name, std::vector<FrameworkNodeRecord> pages);

// One case of damaged menu designer data: a page of items and components whose records a random
// sequence mutates (links to other pages, to non-items and to nothing, stray flags, cursor modes
// and cones, unbracketed loops, empty lists, item-loop and merge-mode values past their range,
// nested items and components, and now and then more than 1000 item nodes), merged with damaged
// menu defaults, then collected, started, driven through moves, removals, insertions,
// replacements and page entries, and shut down. The fault is empty when every result stayed
// defined: the containers hold only their page's items (at most 1000), the selection is a
// visible member or none, every link found leads to a member, and nothing is left on the runner.
struct MenuWorldCaseResult {
    std::string fault;
    uint32_t items = 0;
    uint32_t components = 0;
    bool selected = false;
};
MenuWorldCaseResult RunMenuWorldCase(std::mt19937& random);

} // namespace test_support
