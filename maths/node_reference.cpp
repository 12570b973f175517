#include "maths/node_reference.h"

#include <cstring>

#include "maths/alloc_table.h"

void CCountdown::SetPeriod(float newPeriod)
{
    flags = 0;
    if (newPeriod == kEndlessPeriod)
        flags |= kFlagEndless;
    period = newPeriod;
    remaining = newPeriod;
    Reset();
}

void CCountdown::SetEndless(int endless)
{
    if (endless)
        flags |= kFlagEndless;
    else
        flags &= uint8_t(~kFlagEndless);
}

void CCountdown::Reset()
{
    for (uint32_t& a : accumulators)
        a = 0;
    remaining = period;
    flags &= uint8_t(~kFlagRunning);
}

namespace {

bool g_cursorSystemActive = false;
constexpr const char* kAllocFile = "Unknown";

} // namespace

bool IsCursorSystemActive()
{
    return g_cursorSystemActive;
}

void SetCursorSystemActive(bool active)
{
    g_cursorSystemActive = active;
}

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
