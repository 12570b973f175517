#include "framework/menu/menu_item.h"

#include <cstring>

#include "framework/base/alloc_table.h"
#include "framework/input/cursor_regions.h"

namespace {

constexpr const char* kAllocFile = "Unknown";

} // namespace

void FrameworkObject::operator delete(void* block)
{
    bkFree(block, 1);
}

MenuItemListState::MenuItemListState(int32_t allocId) : values(*GetFrameworkAllocParams(allocId)) {}

MenuItemCopiedBinding::MenuItemCopiedBinding(void* holder) : MenuItemBinding(holder)
{
    if (holder != nullptr)
        std::memcpy(words, holder, sizeof(words));
    else
        std::memset(words, 0, sizeof(words));
}

MenuItem::~MenuItem()
{
    delete state;
    delete binding;
    bkFree(bindingHolder, 1);
}

bool MenuItem::CanCreateBinding() const
{
    return binding == nullptr && bindingMode != kBindingModeNone && IsCursorSystemActive();
}

void* MenuItem::AllocateObject(size_t size, int32_t allocId)
{
    return bkAlloc(size, GetFrameworkAllocSource(allocId), kAllocKindObject, 0, kAllocFile, 0);
}

void* MenuItem::CreateBindingHolder(int32_t allocId)
{
    bkFree(bindingHolder, 1);
    bindingHolder = AllocateObject(kMenuBindingHolderSize, allocId);
    if (bindingHolder != nullptr)
        std::memset(bindingHolder, 0, kMenuBindingHolderSize);
    return bindingHolder;
}

void MenuItem::FinishBinding()
{
    if (binding != nullptr && bindingMode == kBindingModeFinish)
        stateFlags |= kStateFlagBound;
}
