#include "engine/core/block_pool.h"

#include <cstring>
#include <initializer_list>

#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

constexpr uint32_t kLinkBits = 15;
constexpr uint32_t kLinkMask = (1u << kLinkBits) - 1;
constexpr uint32_t kNextShift = kLinkBits;
constexpr uint32_t kListShift = 2 * kLinkBits;
constexpr uint32_t kListMask = 0x3;
constexpr const char* kAllocFile = "Unknown";

// A 15-bit field read back as a signed index: all ones is -1.
int32_t SignedLink(uint32_t bits)
{
    bits &= kLinkMask;
    return (bits & (1u << (kLinkBits - 1))) != 0 ? int32_t(bits) - int32_t(1u << kLinkBits) : int32_t(bits);
}

void* AllocZeroed(size_t size)
{
    void* block = bkAlloc(size, nullptr, kAllocKindRaw, 0, kAllocFile, 0);
    if (block != nullptr)
        std::memset(block, 0, size);
    return block;
}

} // namespace

CQRecyclingBlockPool::~CQRecyclingBlockPool()
{
    FreeLinks();
    FreeStorage();
}

void CQRecyclingBlockPool::FreeLinks()
{
    if (links != nullptr)
        bkFree(links, 0);
    links = nullptr;
}

void CQRecyclingBlockPool::FreeStorage()
{
    if (ownsStorage != 0 && storage != nullptr)
        bkFree(storage, 0);
    storage = nullptr;
    ownsStorage = 0;
}

int CQRecyclingBlockPool::Init(int32_t newBlockSize, int32_t newCount, void* newStorage)
{
    if (newCount < 1 || newCount > kMaxBlocks || newBlockSize < 1) {
        bkMessage("CQRecyclingBlockPool::Init: %d blocks of %d bytes (1 to %d blocks of at least 1 byte)\n",
                  newCount, newBlockSize, kMaxBlocks);
        return 0;
    }
    FreeStorage();
    blockSize = newBlockSize;
    count = newCount;
    if (newStorage != nullptr) {
        storage = newStorage;
    } else {
        storage = AllocZeroed(size_t(newBlockSize) * size_t(newCount));
        ownsStorage = storage != nullptr ? 1 : 0;
        if (storage == nullptr) {
            bkMessage("CQRecyclingBlockPool::Init: no room for %d blocks of %d bytes\n", newCount, newBlockSize);
            count = 0;
        }
    }
    Reset();
    return count != 0 ? 1 : 0;
}

void CQRecyclingBlockPool::SetLinks(int32_t index, int32_t previous, int32_t next, int32_t list)
{
    links[index] = (uint32_t(previous) & kLinkMask) | ((uint32_t(next) & kLinkMask) << kNextShift) |
                   ((uint32_t(list) & kListMask) << kListShift);
}

void CQRecyclingBlockPool::Reset()
{
    // A pool reset again keeps one link array, not one per reset.
    FreeLinks();
    for (int32_t list = 0; list < kListCount; ++list) {
        heads[list] = kNone;
        listCounts[list] = 0;
    }
    usedCount = 0;
    if (count == 0)
        return;
    links = static_cast<uint32_t*>(AllocZeroed(size_t(count) * sizeof(uint32_t)));
    if (links == nullptr) {
        bkMessage("CQRecyclingBlockPool::Reset: no room for the links of %d blocks\n", count);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        SetLinks(i, i == 0 ? count - 1 : i - 1, i == count - 1 ? 0 : i + 1, kFree);
    heads[kFree] = 0;
    listCounts[kFree] = count;
}

int32_t CQRecyclingBlockPool::ListOf(int32_t index) const
{
    return Holds(index) ? int32_t((links[index] >> kListShift) & kListMask) : kNone;
}

int32_t CQRecyclingBlockPool::Previous(int32_t index) const
{
    return Holds(index) ? SignedLink(links[index]) : kNone;
}

int32_t CQRecyclingBlockPool::Next(int32_t index) const
{
    return Holds(index) ? SignedLink(links[index] >> kNextShift) : kNone;
}

int32_t CQRecyclingBlockPool::Head(int32_t list) const
{
    return list >= 0 && list < kListCount ? heads[list] : kNone;
}

int32_t CQRecyclingBlockPool::ListCount(int32_t list) const
{
    return list >= 0 && list < kListCount ? listCounts[list] : 0;
}

void* CQRecyclingBlockPool::Address(int32_t index) const
{
    if (index < 0 || index >= count || storage == nullptr)
        return nullptr;
    return static_cast<uint8_t*>(storage) + size_t(index) * size_t(blockSize);
}

int32_t CQRecyclingBlockPool::Oldest(int32_t list) const
{
    const int32_t head = Head(list);
    return head == kNone ? kNone : Previous(head);
}

int CQRecyclingBlockPool::Move(int32_t list, int32_t index)
{
    if (!Holds(index) || list < 0 || list >= kListCount) {
        bkMessage("CQRecyclingBlockPool::Move: no block %d or list %d in a pool of %d blocks\n", index, list, count);
        return 0;
    }
    if (heads[list] == index)
        return 1;
    const int32_t from = ListOf(index);
    const int32_t previous = Previous(index);
    const int32_t next = Next(index);
    // Out of its list: its neighbours close the gap.
    if (next == index) {
        heads[from] = kNone;
    } else {
        SetLinks(previous, Previous(previous), next, from);
        SetLinks(next, previous, Next(next), from);
        if (heads[from] == index)
            heads[from] = next;
    }
    // In front of the target's head, which makes it the newest.
    const int32_t head = heads[list];
    if (head == kNone) {
        SetLinks(index, index, index, list);
    } else {
        const int32_t last = Previous(head);
        SetLinks(index, last, head, list);
        SetLinks(last, Previous(last), index, list);
        SetLinks(head, index, Next(head), list);
    }
    heads[list] = index;
    if (from != list) {
        ++listCounts[list];
        --listCounts[from];
        usedCount = listCounts[kUsed];
    }
    return 1;
}

int32_t CQRecyclingBlockPool::Find(int32_t list, int fallBack, const void* avoid) const
{
    if (list < 0 || list >= kListCount)
        return kNone;
    int32_t found = kNone;
    for (int32_t look : {list ^ 1, list}) {
        found = Oldest(look);
        if (found != kNone && avoid != nullptr && Address(found) == avoid) {
            const int32_t previous = Previous(found);
            found = previous == found ? kNone : previous;
        }
        if (found != kNone || fallBack == 0)
            break;
    }
    return found;
}

void* CQRecyclingBlockPool::Peek()
{
    // Address() answers null for kNone: with every block pinned there is nothing to hand out.
    return Address(Find(kUsed, 1, nullptr));
}

void* CQRecyclingBlockPool::Allocate()
{
    const int32_t index = Find(kUsed, 1, nullptr);
    if (index == kNone)
        return nullptr;
    Move(kUsed, index);
    return Address(index);
}

void* CQRecyclingBlockPool::OldestUsed()
{
    return Address(Oldest(kUsed));
}

void CQRecyclingBlockPool::ReleaseOldest()
{
    if (listCounts[kUsed] > 0)
        Move(kFree, Oldest(kUsed));
}

int CQRecyclingBlockPool::Pin(int32_t index, int pin)
{
    const int32_t list = ListOf(index);
    if (list == kNone) {
        bkMessage("CQRecyclingBlockPool::Pin: no block %d in a pool of %d blocks\n", index, count);
        return 0;
    }
    if (pin != 0) {
        if (list == kFree)
            return Move(kPinnedFree, index);
        if (list == kUsed)
            return Move(kPinnedUsed, index);
    } else {
        if (list == kPinnedUsed)
            return Move(kUsed, index);
        if (list == kPinnedFree)
            return Move(kFree, index);
    }
    return 1;
}

int CQRecyclingBlockPool::Release(int32_t index)
{
    return Move(kFree, index);
}
