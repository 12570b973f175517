#include "engine/animation/item_lists.h"

#include "platform/kernel/memory/memory.h"

#include <cstring>

namespace {

ItemList* g_first = nullptr;

bool Linked(const ItemList* list)
{
    for (const ItemList* l = g_first; l != nullptr; l = l->next)
        if (l == list)
            return true;
    return false;
}

void Unlink(ItemList* list)
{
    if (list->previous != nullptr)
        list->previous->next = list->next;
    else if (g_first == list)
        g_first = list->next;
    if (list->next != nullptr)
        list->next->previous = list->previous;
    list->next = nullptr;
    list->previous = nullptr;
}

} // namespace

int bInitItemLists()
{
    g_first = nullptr;
    return 1;
}

void bShutdownItemLists()
{
    bReleaseItemList(nullptr);
}

int bLinkItemList(ItemList* list)
{
    if (list == nullptr || Linked(list))
        return 0;
    list->previous = nullptr;
    list->next = g_first;
    if (g_first != nullptr)
        g_first->previous = list;
    g_first = list;
    return 1;
}

int bItemListCount()
{
    int count = 0;
    for (const ItemList* l = g_first; l != nullptr; l = l->next)
        ++count;
    return count;
}

void bClearItemList(ItemList* list)
{
    if (list == nullptr) {
        for (ItemList* l = g_first; l != nullptr; l = l->next)
            bClearItemList(l);
        return;
    }
    if (list->itemCount == 0)
        return;
    if (list->itemCallback != nullptr && list->items != nullptr) {
        // Never past the array, whatever the count says.
        if (list->itemCount > list->capacity)
            list->itemCount = list->capacity;
        // The count drops before each call so a callback sees the list without its item.
        while (list->itemCount > 0) {
            --list->itemCount;
            list->itemCallback(list, list->items[list->itemCount]);
        }
    }
    list->itemCount = 0;
    list->secondCount = 0;
    if (list->words != nullptr)
        std::memset(list->words, 0, size_t(list->capacity) * sizeof(uint32_t));
}

void bReleaseItemList(ItemList* list)
{
    if (list == nullptr) {
        while (g_first != nullptr)
            bReleaseItemList(g_first);
        return;
    }
    bClearItemList(list);
    if (list->listCallback != nullptr)
        list->listCallback(list, kItemListReleased);
    if (Linked(list))
        Unlink(list);
    bkFree(list, 1);
}
