#pragma once
// Menu items: the creation of an item's state and binding objects. The item here holds only
// what that creation touches; the menu subsystem's items take it over.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "maths/array.h"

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
