#include "engine/animation/playback/playback_utilities.h"

#include <cstring>

namespace {

constexpr char kUnknownFile[] = "Unknown";

bool SameShape(const PlaybackBitSet& a, const PlaybackBitSet& b)
{
    return &a != &b && a.count == b.count && a.words != nullptr && b.words != nullptr;
}

} // namespace

void PlaybackBitSet::Init(uint32_t* wordStorage, uint32_t bits)
{
    words = nullptr;
    capacity = 0;
    count = 0;
    storage = bits > 0 ? wordStorage : nullptr;
    CQBitArray::Init(bits);
}

void PlaybackBitSet::SetAll()
{
    if (count == 0 || words == nullptr)
        return;
    for (uint32_t i = 0; i < capacity / 32; ++i)
        words[i] = 0xFFFFFFFFu;
    MaskTail();
}

void PlaybackBitSet::ClearAll()
{
    if (count == 0 || words == nullptr)
        return;
    std::memset(words, 0, capacity / 8);
}

void PlaybackBitSet::SetBit(uint32_t bit, bool on)
{
    if (bit >= count)
        return;
    const uint32_t mask = 1u << (bit % 32);
    if (on)
        words[bit / 32] |= mask;
    else
        words[bit / 32] &= ~mask;
}

bool PlaybackBitSet::TestBit(uint32_t bit) const
{
    return bit < count && (words[bit / 32] >> (bit % 32) & 1u) != 0;
}

void PlaybackBitSet::IntersectWith(const PlaybackBitSet& other)
{
    if (!SameShape(*this, other))
        return;
    for (uint32_t i = 0; i < capacity / 32; ++i)
        words[i] &= other.words[i];
}

void PlaybackBitSet::UniteWith(const PlaybackBitSet& other)
{
    if (!SameShape(*this, other))
        return;
    for (uint32_t i = 0; i < capacity / 32; ++i)
        words[i] |= other.words[i];
}

void PlaybackBitSet::CopyFrom(const PlaybackBitSet& other)
{
    if (!SameShape(*this, other))
        return;
    for (uint32_t i = 0; i < capacity / 32; ++i)
        words[i] = other.words[i];
}

int PlaybackBitSet::LowestClear() const
{
    for (uint32_t i = 0; i < capacity / 32; ++i) {
        const uint32_t inverted = ~words[i];
        if (inverted == 0)
            continue;
        const uint32_t bit = i * 32 + LowestSetBit(inverted);
        // Bits past the count in the last word are never handed out.
        return bit < count ? int(bit) : -1;
    }
    return -1;
}

void PlaybackListenerLink::InitUnlinked()
{
    next = prev = this;
    data = nullptr;
    node = nullptr;
}

PlaybackListenerList::PlaybackListenerList()
{
    head_.InitUnlinked();
}

PlaybackListenerList::~PlaybackListenerList()
{
    UnlinkAll();
}

void PlaybackListenerList::Unlink(PlaybackListenerLink* link)
{
    if (link->IsLinked()) {
        link->prev->next = link->next;
        link->next->prev = link->prev;
    }
    link->next = link->prev = link;
    dirty = 1;
}

void PlaybackListenerList::AddListener(PlaybackListenerLink* link, PlaybackListener* data, CQPlaybackGraphNode* node)
{
    if (link->IsLinked())
        Unlink(link);
    link->data = data;
    link->node = node;
    link->prev = head_.prev;
    link->next = &head_;
    head_.prev->next = link;
    head_.prev = link;
    dirty = 1;
}

void PlaybackListenerList::RemoveListener(PlaybackListenerLink* link)
{
    Unlink(link);
    link->data = nullptr;
    link->node = nullptr;
}

void PlaybackListenerList::Broadcast(float value)
{
    for (PlaybackListenerLink* link = head_.next; link != &head_;) {
        // The receiver may take itself out of the list.
        PlaybackListenerLink* next = link->next;
        if (link->data != nullptr)
            link->data->Receive(value);
        link = next;
    }
}

void PlaybackListenerList::UnlinkAll()
{
    while (head_.next != &head_) {
        PlaybackListenerLink* link = head_.next;
        head_.next = link->next;
        link->next = link->prev = link;
    }
    head_.prev = &head_;
}

void InitChildList(DesignerTreeNode* node, int32_t capacity, DesignerChildLink* array)
{
    node->childLinks = reinterpret_cast<uint8_t*>(array);
    node->capacity = capacity;
    node->stride = int32_t(sizeof(DesignerChildLink));
    node->count = 0;
}

int AppendChild(DesignerTreeNode* node, DesignerTreeNode* child, void* extra)
{
    if (node->count >= node->capacity)
        return 0;
    DesignerChildLink* link = ChildLinkAt(node, node->count);
    link->child = child;
    link->extra = extra;
    ++node->count;
    return 1;
}

DesignerChildLink* ChildLinkAt(DesignerTreeNode* node, int32_t index)
{
    return reinterpret_cast<DesignerChildLink*>(node->childLinks + size_t(index) * size_t(node->stride));
}

void VisitTree(DesignerTreeNode* node, DesignerVisit callback, void* user)
{
    for (int32_t i = 0; i < node->count; ++i) {
        DesignerTreeNode* child = ChildLinkAt(node, i)->child;
        if (child == nullptr)
            continue;
        child->visited = 1;
        callback(child, node, i, user);
        VisitTree(child, callback, user);
    }
}

void VisitTreeFrom(DesignerTreeNode* node, DesignerTreeNode* parent, DesignerVisit callback, void* user)
{
    node->visited = 1;
    callback(node, parent, -1, user);
    VisitTree(node, callback, user);
}

void VisitTreePruned(DesignerTreeNode* node, DesignerVisit callback, DesignerFilter filter, void* user)
{
    for (int32_t i = 0; i < node->count; ++i) {
        if (!filter(node, i, user))
            continue;
        DesignerTreeNode* child = ChildLinkAt(node, i)->child;
        if (child == nullptr)
            continue;
        child->visited = 1;
        if (callback(child, node, i, user) == 0)
            VisitTreePruned(child, callback, filter, user);
    }
}

void VisitTreePrunedFrom(DesignerTreeNode* node, DesignerTreeNode* parent, DesignerVisit callback,
                         DesignerFilter filter, void* user)
{
    node->visited = 1;
    if (callback(node, parent, -1, user) == 0)
        VisitTreePruned(node, callback, filter, user);
}

void VisitLinksPruned(DesignerTreeNode* node, DesignerLinkVisit callback, DesignerFilter filter, void* user)
{
    for (int32_t i = 0; i < node->count; ++i) {
        if (!filter(node, i, user))
            continue;
        DesignerChildLink* link = ChildLinkAt(node, i);
        if (link->child == nullptr)
            continue;
        link->child->visited = 1;
        if (callback(link, node, i, user) == 0)
            VisitLinksPruned(link->child, callback, filter, user);
    }
}

void NameBindingTable::Build(int32_t entryCount, const char* const* entryNames, const AllocParams* params)
{
    if (entryCount <= 0 || entries != nullptr)
        return;
    const AllocParams* use = params != nullptr ? params : &MemoryCategoryTable[kMemCategoryDefault];
    auto* block = static_cast<NameBindingEntry*>(
        bkAlloc(sizeof(NameBindingEntry) * size_t(entryCount), use, kAllocKindRaw, alignof(NameBindingEntry),
                kUnknownFile, 0));
    if (block == nullptr)
        return;
    for (int32_t i = 0; i < entryCount; ++i)
        block[i] = kNameUnbound;
    entries = block;
    count = entryCount;
    names = entryNames;
}

void NameBindingTable::Bind(const char* const* names2, int32_t value, int32_t count2)
{
    if (entries == nullptr || names == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = IndexOfName(names[i], names2, count2);
        if (index != -1)
            entries[i] = NameBindingEntry{value, index};
    }
}

bool NameBindingTable::IsBound(int32_t index) const
{
    return entries != nullptr && index >= 0 && index < count && entries[index].nameIndex != -1;
}

void NameBindingTable::FreeTable()
{
    if (entries != nullptr)
        bkFree(entries, 1);
    entries = nullptr;
    count = 0;
}

int32_t IndexOfName(const char* name, const char* const* names, int32_t count)
{
    if (name == nullptr || names == nullptr)
        return -1;
    for (int32_t i = 0; i < count; ++i)
        if (names[i] != nullptr && std::strcmp(names[i], name) == 0)
            return i;
    return -1;
}
