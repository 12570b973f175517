#pragma once
// Item lists: registered lists whose items are handed to the list's item callback, last first,
// when the list is cleared or released. Callers build the records (released ones are freed
// with bkFree, so they come from bkAlloc) and link them. Main thread only.

#include <cstddef>
#include <cstdint>

struct ItemList;
using ItemListItemCallback = void (*)(ItemList* list, uintptr_t item);
// Code 1: the list is being released.
using ItemListCallback = void (*)(ItemList* list, int code);

constexpr int kItemListReleased = 1;

struct ItemList {
    uint32_t ownerWords[2];
    ItemList* next;
    ItemList* previous;
    uint32_t capacity;  // in words; the item and word arrays hold as many
    uint32_t spare0;
    uint32_t itemCount;
    uint32_t secondCount;
    uint32_t spare1[2];
    ItemListItemCallback itemCallback;
    uint32_t spare2;
    ItemListCallback listCallback;
    uint32_t* words;   // capacity words, zeroed on clear
    uintptr_t* items;  // capacity items
};

// Nine 32-bit words and six pointers in the order above, each aligned to its size.
constexpr size_t ItemListSize(size_t pointerWidth)
{
    auto align = [](size_t at, size_t to) { return (at + to - 1) / to * to; };
    size_t at = 2 * 4;
    at = align(at, pointerWidth) + 2 * pointerWidth;        // links
    at += 6 * 4;                                            // capacity .. spare1
    at = align(at, pointerWidth) + pointerWidth;            // item callback
    at += 4;                                                // spare2
    at = align(at, pointerWidth) + 3 * pointerWidth;        // list callback, words, items
    return align(at, pointerWidth);
}
static_assert(ItemListSize(4) == 60);
static_assert(ItemListSize(sizeof(void*)) == sizeof(ItemList));

int bInitItemLists();
void bShutdownItemLists();
// Links a list the caller built (at the head); a linked list is refused.
int bLinkItemList(ItemList* list);
// Null: every list of the registry.
void bClearItemList(ItemList* list);
// Null: every list. Otherwise cleared, told (code 1), unlinked and freed.
void bReleaseItemList(ItemList* list);
int bItemListCount();
