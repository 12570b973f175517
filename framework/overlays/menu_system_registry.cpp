#include "framework/overlays/menu_system_registry.h"

#include "framework/base/alloc_table.h"
#include "platform/kernel/log/messages.h"

namespace {

MenuSystemRegistry* g_registry = nullptr;

} // namespace

MenuSystemRegistry* MenuSystemRegistry::Acquire(int32_t heapId)
{
    if (g_registry == nullptr)
        g_registry = NewInFrameworkHeap<MenuSystemRegistry>(GetFrameworkAllocIndex(heapId));
    return g_registry;
}

MenuSystemRegistry* MenuSystemRegistry::Get()
{
    return g_registry;
}

void MenuSystemRegistry::DeleteIfEmpty()
{
    if (g_registry == nullptr || g_registry->count_ != 0)
        return;
    g_registry->Clear();
    DeleteFromFrameworkHeap(g_registry);
}

void MenuSystemRegistry::Clear()
{
    for (Entry& entry : entries_)
        entry = Entry{};
    count_ = 0;
}

int32_t MenuSystemRegistry::Find(const RegisteredMenuSystem* menuSystem) const
{
    for (uint32_t i = 0; i < count_; ++i)
        if (entries_[i].menuSystem == menuSystem)
            return int32_t(i);
    return -1;
}

bool MenuSystemRegistry::Add(RegisteredMenuSystem* menuSystem, uint8_t order, bool exclusive)
{
    if (menuSystem == nullptr || Find(menuSystem) >= 0)
        return menuSystem != nullptr;
    if (count_ == kCapacity) {
        bkMessage("MenuSystemRegistry::Add: the registry holds %u menu systems already; one of order %u is not "
                  "added\n",
                  unsigned(kCapacity), unsigned(order));
        return false;
    }
    // Inserted after every entry of a higher or equal order: the sort is stable.
    uint32_t at = count_;
    while (at > 0 && entries_[at - 1].order < int32_t(order)) {
        entries_[at] = entries_[at - 1];
        --at;
    }
    entries_[at] = Entry{menuSystem, int32_t(order), exclusive ? kFlagExclusive : 0u};
    ++count_;
    Propagate();
    return true;
}

void MenuSystemRegistry::Remove(RegisteredMenuSystem* menuSystem)
{
    const int32_t found = Find(menuSystem);
    if (found < 0)
        return;
    for (uint32_t i = uint32_t(found); i + 1 < count_; ++i)
        entries_[i] = entries_[i + 1];
    --count_;
    entries_[count_] = Entry{};
    Propagate();
}

void MenuSystemRegistry::SetActive(RegisteredMenuSystem* menuSystem, bool on)
{
    const int32_t found = Find(menuSystem);
    if (found < 0)
        return;
    Entry& entry = entries_[found];
    entry.flags = on ? (entry.flags | kFlagActive) : (entry.flags & ~kFlagActive);
    Propagate();
}

void MenuSystemRegistry::Propagate()
{
    bool blocked = false;
    for (uint32_t i = 0; i < count_; ++i) {
        const Entry entry = entries_[i];
        entry.menuSystem->SetActive(blocked);
        if ((entry.flags & (kFlagActive | kFlagExclusive)) == (kFlagActive | kFlagExclusive))
            blocked = true;
    }
}
