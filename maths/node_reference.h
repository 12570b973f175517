#pragma once
// Small methods of neighbouring types kept with the containers: a world-node reference set
// from a node and refreshed, the countdown value's set-up, the option byte of resource
// searches, the creation of a menu item's state and binding, and the removal of a
// component's requests from the menu request queue.
//
// The node types come from the world subsystem: a node exposes its sector slot, node index,
// serial and name hash, and the world answers ResolveNodeReference(reference, context) for
// its node type, found by argument-dependent lookup.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "maths/array.h"

struct CQCheckedNodeHandle {
    uint8_t sectorSlot;
    uint8_t nodeIndex;
    uint16_t serial;
};

constexpr uint8_t kNoNodeSlot = 0xFF;
constexpr CQCheckedNodeHandle kNoNodeHandle = {kNoNodeSlot, kNoNodeSlot, 0};

// The node's own handle, or the none handle for null.
template <class Node>
CQCheckedNodeHandle CheckedHandleOf(const Node* node)
{
    if (!node)
        return kNoNodeHandle;
    return CQCheckedNodeHandle{node->sectorSlot, node->nodeIndex, node->serial};
}

struct CQNodeReference {
    uint32_t nameHash;
    uint32_t scope;
    CQCheckedNodeHandle handle;

    template <class Node>
    void Set(const Node* node)
    {
        nameHash = node ? node->NameHash() : 0;
        scope = 0;
        handle = CheckedHandleOf(node);
    }

    // Resolves the reference and caches the found node's handle (none when nothing was
    // found); the name hash and scope stay.
    template <class Node>
    Node* Refresh(Node* context)
    {
        Node* node = ResolveNodeReference(*this, context);
        handle = CheckedHandleOf(node);
        return node;
    }
};

struct CCountdown {
    static constexpr uint8_t kFlagRunning = 0x1;  // cleared by a reset
    static constexpr uint8_t kFlagEndless = 0x2;
    static constexpr float kEndlessPeriod = -1.0f;

    uint32_t accumulators[4];
    float period;
    float remaining;
    uint8_t flags;

    void SetPeriod(float newPeriod);
    void SetEndless(int endless);
    void Reset();
};

struct ResourceFindFlags {
    uint8_t bits;

    // The source byte with bits a and b set.
    static ResourceFindFlags Make(int bitA, int bitB, ResourceFindFlags source)
    {
        return ResourceFindFlags{uint8_t(source.bits | (1u << bitA) | (1u << bitB))};
    }
};

// ---------------------------------------------------------------------------------------
// Menu items: the creation of an item's state and binding objects. The item here holds only
// what that creation touches; the menu subsystem's items take it over.

// The cursor system is up once a framework cursor was set up from its designer data.
bool IsCursorSystemActive();
void SetCursorSystemActive(bool active);

// Objects made under a framework allocation id end through `delete`, which hands the block
// back to the allocator it came from.
struct FrameworkObject {
    static void operator delete(void* block);
};

// The basic state: a flag and a word.
class MenuItemState : public FrameworkObject {
public:
    virtual ~MenuItemState() = default;
    uint8_t flag = 0;
    uint32_t word = 0;
};

// The state with one more flag byte, whose bit 0 starts clear.
class MenuItemFlagState : public MenuItemState {
public:
    static constexpr uint8_t kExtraBit = 0x1;
    ~MenuItemFlagState() override { extra = 0; }
    uint8_t extra = 0;
};

// The state holding a sized array of words under the item's allocation id.
class MenuItemListState : public MenuItemState {
public:
    explicit MenuItemListState(int32_t allocId);
    CQArray<uint32_t> values;
};

// The item's binding, made from its binding holder.
class MenuItemBinding : public FrameworkObject {
public:
    explicit MenuItemBinding(void* holder) : holder(holder) {}
    virtual ~MenuItemBinding() = default;
    void* holder;
};

// The binding that keeps its own copy of the holder's bindings.
class MenuItemCopiedBinding : public MenuItemBinding {
public:
    static constexpr uint32_t kWords = 12;
    explicit MenuItemCopiedBinding(void* holder);
    uint32_t words[kWords];
};

constexpr uint32_t kMenuBindingHolderSize = 72;

class MenuItem {
public:
    // Designer binding modes of the item's entity instance.
    static constexpr int32_t kBindingModeNone = 1;     // never gets a binding
    static constexpr int32_t kBindingModeFinish = 2;   // a binding marks the state flag
    static constexpr uint8_t kStateFlagBound = 0x1;

    MenuItem() = default;
    ~MenuItem();
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    bool HasNoState() const { return state == nullptr; }
    bool CanCreateBinding() const;
    // A zeroed 72-byte holder under the id (null on failure), stored in the item; the
    // item node's action-list bindings fill it once the menu items have them.
    void* CreateBindingHolder(int32_t allocId);
    void FinishBinding();

    // Creates the item's state of class State under the id and returns it; null when the
    // item has a state already or there is no memory.
    template <class State>
    MenuItemState* CreateState(int32_t allocId);
    // Creates the item's binding of class Binding under the id and returns it; null when the
    // item may not get one or there is no memory.
    template <class Binding>
    MenuItemBinding* CreateBinding(int32_t allocId);

    MenuItemState* state = nullptr;
    MenuItemBinding* binding = nullptr;
    void* bindingHolder = nullptr;
    uint8_t stateFlags = 0;
    int32_t bindingMode = 0;  // read from the item's entity instance by the menu subsystem

private:
    static void* AllocateObject(size_t size, int32_t allocId);
};

template <class State>
MenuItemState* MenuItem::CreateState(int32_t allocId)
{
    if (!HasNoState())
        return nullptr;
    void* block = AllocateObject(sizeof(State), allocId);
    if (block != nullptr) {
        if constexpr (std::is_constructible_v<State, int32_t>)
            state = new (block) State(allocId);
        else
            state = new (block) State();
    }
    return state;
}

template <class Binding>
MenuItemBinding* MenuItem::CreateBinding(int32_t allocId)
{
    if (!CanCreateBinding())
        return nullptr;
    CreateBindingHolder(allocId);
    void* block = AllocateObject(sizeof(Binding), allocId);
    binding = block != nullptr ? new (block) Binding(bindingHolder) : nullptr;
    FinishBinding();
    return binding;
}

// ---------------------------------------------------------------------------------------
// The menu system's deferred requests, each led by the component that made it. Components
// expose Node(), and the world answers IsDescendantOf(node, ancestor) for its node type.

template <class Component>
struct MenuRequest {
    Component* component;
    uint32_t word;
    float value;
    uint8_t byte;
    uint8_t live;  // cleared when the request goes or moves
};

template <class Component>
struct MenuTextRequest {
    Component* component;
    uint32_t words[3];
};

template <class Component>
struct MenuTextureRequest {
    Component* component;
    uint32_t words[2];
};

template <class Component>
void ResetMenuRequest(MenuRequest<Component>& request)
{
    request.live = 0;
}

template <class Request>
void ResetMenuRequest(Request&)
{
}

template <class Component>
class MenuRequestQueue {
public:
    explicit MenuRequestQueue(const AllocParams& params)
        : requests(params), textRequests(params), textureRequests(params)
    {
    }

    // Removes the first request of `array` and the first of the queue's own requests that
    // the component made (or, widened, that a component below it made).
    template <class Request>
    void RemoveFirstFor(const Component* component, int widen, CQArray<Request>& array)
    {
        RemoveFirst(component, widen, array);
        RemoveFirst(component, widen, requests);
    }

    CQArray<MenuRequest<Component>> requests;
    CQArray<MenuTextRequest<Component>> textRequests;
    CQArray<MenuTextureRequest<Component>> textureRequests;

private:
    static constexpr int kWiden = 1;

    static bool Matches(const Component* requester, const Component* component, int widen)
    {
        if (requester == component)
            return true;
        return widen == kWiden && requester != nullptr && component != nullptr &&
               IsDescendantOf(requester->Node(), component->Node()) != 0;
    }

    // The gap is filled from the back; the moved request's old place is reset.
    template <class Request>
    static void RemoveFirst(const Component* component, int widen, CQArray<Request>& array)
    {
        for (uint32_t i = 0; i < array.Count(); ++i) {
            if (!Matches(array[i].component, component, widen))
                continue;
            const uint32_t last = array.Count() - 1;
            ResetMenuRequest(array[i]);
            if (i != last) {
                array[i] = array[last];
                ResetMenuRequest(array[last]);
            }
            array.PopBack();
            return;
        }
    }
};
