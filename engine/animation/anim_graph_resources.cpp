#include "engine/animation/anim_graph_resources.h"

#include <cstddef>

#include "engine/animation/package_user_data.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

// The package layer's readers of the blobs' user data, until a caller sets others.
AnimGraphCallbacks g_callbacks = {ReadAnimGraphUserData, ReleaseAnimGraphUserData};

// A block of `bytes` at a non-zero offset lies wholly inside the payload. Formed in 64 bits:
// offsets and counts come from the file and may be anything.
bool Fits(uint64_t offset, uint64_t bytes, uint32_t size)
{
    return offset != 0 && offset <= size && bytes <= size - offset;
}

// An offset that the fix-up resolves without sizing what it points at: 0, or a record whose
// first word lies inside the payload.
bool RecordInside(uint32_t offset, uint32_t size)
{
    return offset == 0 || Fits(offset, kAnimGraphRecordMinBytes, size);
}

// A blob: 0, or at least its first chunk inside the payload (the callback counts the rest
// of its run against the payload's end).
bool BlobInside(uint32_t offset, uint32_t size)
{
    return offset == 0 || Fits(offset, kActionListChunkBytes, size);
}

const uint8_t* At(const uint8_t* payload, uint32_t offset)
{
    return offset != 0 ? payload + offset : nullptr;
}

AnimGraphBlob BlobAt(const uint8_t* payload, uint32_t size, uint32_t offset)
{
    AnimGraphBlob blob{};
    if (offset != 0) {
        blob.chunks = payload + offset;
        blob.available = size - offset;
    }
    return blob;
}

void CallFixup(AnimGraphBlob* blob)
{
    if (g_callbacks.fixup != nullptr)
        g_callbacks.fixup(blob);
}

void CallRelease(AnimGraphBlob* blob)
{
    if (g_callbacks.release != nullptr)
        g_callbacks.release(blob);
}

// What a checked AnimGraph payload needs beside its record.
struct AnimGraphCounts {
    uint32_t primaries = 0;
    uint32_t subs = 0;
    uint32_t actionLists = 0;
    uint32_t extras = 0;
    uint32_t references = 0;
};

// Checks every offset, count and record the fix-up will follow. On failure names what is
// wrong in `why` and returns false.
bool CheckAnimGraph(const uint8_t* p, uint32_t size, AnimGraphCounts* counts, const char** why)
{
    if (p == nullptr || size < kAnimGraphHeaderBytes) {
        *why = "has no header";
        return false;
    }
    const uint32_t fixed = bkReadU32(p, kAnimGraphFixedBlock);
    if (fixed != 0) {
        if (!Fits(fixed, kAnimGraphFixedBytes, size)) {
            *why = "has its fixed block outside its bytes";
            return false;
        }
        for (int i = 0; i < kAnimGraphFixedOffsets; ++i) {
            if (!RecordInside(bkReadU32(p, fixed + kAnimGraphFixedFirstOffset + 4u * uint32_t(i)), size)) {
                *why = "has a fixed-block offset outside its bytes";
                return false;
            }
        }
    }

    uint64_t extras = 0;
    const uint32_t lists = bkReadU32(p, kAnimGraphActionListTable);
    if (lists != 0) {
        if (!Fits(lists, kAnimGraphTableHeaderBytes, size)) {
            *why = "has its action-list table outside its bytes";
            return false;
        }
        const uint32_t count = bkReadU32(p, lists + kAnimGraphTableCount);
        const uint32_t entries = bkReadU32(p, lists + kAnimGraphTableEntries);
        if (!RecordInside(entries, size) ||
            (count != 0 && !Fits(entries, uint64_t(count) * kAnimGraphActionListBytes, size))) {
            *why = "has action lists outside its bytes";
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t entry = entries + i * kAnimGraphActionListBytes;
            const uint32_t extraCount = bkReadU32(p, entry + kAnimGraphActionListExtraCount);
            const uint32_t array = bkReadU32(p, entry + kAnimGraphActionListExtras);
            if (!BlobInside(bkReadU32(p, entry + kAnimGraphActionListBlob), size) ||
                (extraCount != 0 && !Fits(array, uint64_t(extraCount) * 4, size))) {
                *why = "has an action list outside its bytes";
                return false;
            }
            for (uint32_t k = 0; k < extraCount; ++k) {
                if (!BlobInside(bkReadU32(p, array + 4 * k), size)) {
                    *why = "has an action list outside its bytes";
                    return false;
                }
            }
            extras += extraCount;
        }
        counts->actionLists = count;
    }
    // Arrays may be shared between entries, but no more records than the bytes could hold
    // each on their own: this bounds what the record beside the payload takes.
    if (extras > size / 4) {
        *why = "claims more action lists than its bytes hold";
        return false;
    }
    counts->extras = uint32_t(extras);

    const uint32_t references = bkReadU32(p, kAnimGraphReferenceTable);
    if (references != 0) {
        if (!Fits(references, kAnimGraphTableHeaderBytes, size)) {
            *why = "has its reference table outside its bytes";
            return false;
        }
        const uint32_t count = bkReadU32(p, references + kAnimGraphTableCount);
        const uint32_t entries = bkReadU32(p, references + kAnimGraphTableEntries);
        if (!RecordInside(entries, size) ||
            (count != 0 && !Fits(entries, uint64_t(count) * kAnimGraphReferenceBytes, size))) {
            *why = "has references outside its bytes";
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (!RecordInside(bkReadU32(p, entries + i * kAnimGraphReferenceBytes + kAnimGraphReferenceRecord), size)) {
                *why = "has a reference record outside its bytes";
                return false;
            }
        }
        counts->references = count;
    }

    uint64_t subs = 0;
    const uint32_t primaryCount = bkReadU32(p, kAnimGraphPrimaryCount);
    const uint32_t primaries = bkReadU32(p, kAnimGraphPrimaryEntries);
    if (!RecordInside(primaries, size) ||
        (primaryCount != 0 && !Fits(primaries, uint64_t(primaryCount) * kAnimGraphPrimaryBytes, size))) {
        *why = "has primary entries outside its bytes";
        return false;
    }
    for (uint32_t i = 0; i < primaryCount; ++i) {
        const uint32_t entry = primaries + i * kAnimGraphPrimaryBytes;
        const uint32_t subCount = bkReadU32(p, entry + kAnimGraphPrimarySubCount);
        const uint32_t subEntries = bkReadU32(p, entry + kAnimGraphPrimarySubEntries);
        if (!BlobInside(bkReadU32(p, entry + kAnimGraphPrimaryBlob), size) ||
            (subCount != 0 && !Fits(subEntries, uint64_t(subCount) * kAnimGraphSubBytes, size))) {
            *why = "has a primary entry outside its bytes";
            return false;
        }
        for (uint32_t k = 0; k < subCount; ++k) {
            const uint32_t sub = subEntries + k * kAnimGraphSubBytes;
            if (!RecordInside(bkReadU32(p, sub + kAnimGraphSubRecord), size) ||
                !RecordInside(bkReadU32(p, sub + kAnimGraphSubSecond), size) ||
                !BlobInside(bkReadU32(p, sub + kAnimGraphSubBlob), size)) {
                *why = "has a sub-entry outside its bytes";
                return false;
            }
        }
        subs += subCount;
    }
    if (subs > size / kAnimGraphSubBytes) {
        *why = "claims more sub-entries than its bytes hold";
        return false;
    }
    counts->primaries = primaryCount;
    counts->subs = uint32_t(subs);
    return true;
}

template <typename T>
T* Carve(uint8_t** cursor, uint32_t count)
{
    if (count == 0)
        return nullptr;
    T* first = reinterpret_cast<T*>(*cursor);
    *cursor += sizeof(T) * count;
    return first;
}

} // namespace

void bSetAnimGraphCallbacks(AnimGraphBlobCallback fixup, AnimGraphBlobCallback release)
{
    g_callbacks.fixup = fixup;
    g_callbacks.release = release;
}

AnimGraphCallbacks bGetAnimGraphCallbacks()
{
    return g_callbacks;
}

int32_t AnimGraphPrimaryIndexOf(const AnimGraphResource* resource, const uint8_t* record)
{
    if (resource == nullptr || record == nullptr || resource->primaryEntries == nullptr ||
        record < resource->primaryEntries)
        return -1;
    const size_t distance = size_t(record - resource->primaryEntries);
    if (distance % kAnimGraphPrimaryBytes != 0 || distance / kAnimGraphPrimaryBytes >= resource->primaryCount)
        return -1;
    return int32_t(distance / kAnimGraphPrimaryBytes);
}

int AnimGraphPayload(const bkResource* resource, const uint8_t** bytes, uint32_t* size)
{
    const AnimGraphResource* graph = AnimGraphOf(resource);
    if (graph == nullptr)
        return 0;
    *bytes = graph->payload;
    *size = graph->size;
    return 1;
}

const void* AnimGraphBlobResult(const bkResource* resource, uint32_t blobOffset)
{
    const AnimGraphResource* graph = AnimGraphOf(resource);
    if (graph == nullptr || blobOffset == 0 || blobOffset >= graph->size)
        return nullptr;
    const uint8_t* chunks = graph->payload + blobOffset;
    for (uint32_t i = 0; i < graph->primaryCount; ++i) {
        const AnimGraphPrimary& primary = graph->primaries[i];
        if (primary.blob.chunks == chunks)
            return primary.blob.result;
        for (uint32_t k = 0; k < primary.subCount; ++k) {
            if (primary.subs[k].blob.chunks == chunks)
                return primary.subs[k].blob.result;
        }
    }
    for (uint32_t i = 0; i < graph->actionListCount; ++i) {
        const AnimGraphActionList& list = graph->actionLists[i];
        if (list.blob.chunks == chunks)
            return list.blob.result;
        for (uint32_t k = 0; k < list.extraCount; ++k) {
            if (list.extras[k].chunks == chunks)
                return list.extras[k].result;
        }
    }
    return nullptr;
}

bkResource* bFixupAnimTree(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    const auto* p = static_cast<const uint8_t*>(data);
    if (p == nullptr || dataSize < kAnimTreeHeaderBytes) {
        bkMessage("bFixupAnimTree: %08x has no header in %u bytes\n", nameHash, dataSize);
        return nullptr;
    }
    for (int b = 0; b < kAnimTreeBlocks; ++b) {
        const uint32_t offset = bkReadU32(p, kAnimTreeBlockOffsets + 4u * uint32_t(b));
        const uint32_t count = bkReadU32(p, kAnimTreeBlockCounts + 4u * uint32_t(b));
        if (offset != 0 && !Fits(offset, uint64_t(count) * kAnimTreeEntryBytes[b], dataSize)) {
            bkMessage("bFixupAnimTree: block %c of %08x claims %u entries at %u in %u bytes\n", 'A' + b, nameHash,
                      count, offset, dataSize);
            return nullptr;
        }
    }
    auto* tree = reinterpret_cast<AnimTreeResource*>(bkAllocateResource(sizeof(AnimTreeResource)));
    if (tree == nullptr) {
        bkMessage("bFixupAnimTree: no memory for %08x\n", nameHash);
        return nullptr;
    }
    tree->payload = p;
    tree->size = dataSize;
    for (int b = 0; b < kAnimTreeBlocks; ++b) {
        const uint32_t offset = bkReadU32(p, kAnimTreeBlockOffsets + 4u * uint32_t(b));
        // An absent block has no entries, whatever count the file gives it.
        tree->blocks[b].entries = At(p, offset);
        tree->blocks[b].count = offset != 0 ? bkReadU32(p, kAnimTreeBlockCounts + 4u * uint32_t(b)) : 0;
    }
    return &tree->header;
}

int bDeleteAnimTree(bkResource*)
{
    bkMessage("In bDeleteAnimTree\n");
    return 1;
}

bkResource* bFixupAnimGraph(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    const auto* p = static_cast<const uint8_t*>(data);
    AnimGraphCounts counts;
    const char* why = nullptr;
    if (!CheckAnimGraph(p, dataSize, &counts, &why)) {
        bkMessage("bFixupAnimGraph: %08x %s (%u bytes)\n", nameHash, why, dataSize);
        return nullptr;
    }
    static_assert(alignof(AnimGraphPrimary) <= alignof(AnimGraphResource) &&
                  alignof(AnimGraphSubEntry) <= alignof(AnimGraphResource) &&
                  alignof(AnimGraphActionList) <= alignof(AnimGraphResource) &&
                  alignof(AnimGraphBlob) <= alignof(AnimGraphResource) && sizeof(AnimGraphResource) % 8 == 0 &&
                  sizeof(AnimGraphPrimary) % 8 == 0 && sizeof(AnimGraphSubEntry) % 8 == 0 &&
                  sizeof(AnimGraphActionList) % 8 == 0 && sizeof(AnimGraphBlob) % 8 == 0);
    const uint64_t bytes = sizeof(AnimGraphResource) + uint64_t(counts.primaries) * sizeof(AnimGraphPrimary) +
                           uint64_t(counts.subs) * sizeof(AnimGraphSubEntry) +
                           uint64_t(counts.actionLists) * sizeof(AnimGraphActionList) +
                           uint64_t(counts.extras) * sizeof(AnimGraphBlob) +
                           uint64_t(counts.references) * sizeof(const uint8_t*);
    auto* graph = bytes <= kMaxAllocSize ? reinterpret_cast<AnimGraphResource*>(bkAllocateResource(size_t(bytes)))
                                         : nullptr;
    if (graph == nullptr) {
        bkMessage("bFixupAnimGraph: no memory for %08x\n", nameHash);
        return nullptr;
    }
    graph->payload = p;
    graph->size = dataSize;
    uint8_t* cursor = reinterpret_cast<uint8_t*>(graph + 1);
    graph->primaryCount = counts.primaries;
    graph->primaries = Carve<AnimGraphPrimary>(&cursor, counts.primaries);
    graph->actionListCount = counts.actionLists;
    graph->actionLists = Carve<AnimGraphActionList>(&cursor, counts.actionLists);
    graph->referenceCount = counts.references;
    graph->referenceRecords = Carve<const uint8_t*>(&cursor, counts.references);
    // Each entry's share of the sub-entry and extra pools, in payload order.
    const uint32_t primaries = bkReadU32(p, kAnimGraphPrimaryEntries);
    for (uint32_t i = 0; i < counts.primaries; ++i) {
        const uint32_t n = bkReadU32(p, primaries + i * kAnimGraphPrimaryBytes + kAnimGraphPrimarySubCount);
        graph->primaries[i].subCount = n;
        graph->primaries[i].subs = Carve<AnimGraphSubEntry>(&cursor, n);
    }
    if (counts.actionLists != 0) {
        const uint32_t table = bkReadU32(p, kAnimGraphActionListTable);
        const uint32_t entries = bkReadU32(p, table + kAnimGraphTableEntries);
        for (uint32_t i = 0; i < counts.actionLists; ++i) {
            const uint32_t n = bkReadU32(p, entries + i * kAnimGraphActionListBytes + kAnimGraphActionListExtraCount);
            graph->actionLists[i].extraCount = n;
            graph->actionLists[i].extras = Carve<AnimGraphBlob>(&cursor, n);
        }
    }
    bRelocateAnimGraph(graph);
    return &graph->header;
}

void bRelocateAnimGraph(AnimGraphResource* graph)
{
    const uint8_t* p = graph->payload;
    const uint32_t size = graph->size;

    const uint32_t fixed = bkReadU32(p, kAnimGraphFixedBlock);
    graph->fixedBlock = At(p, fixed);
    if (fixed != 0) {
        for (int i = 0; i < kAnimGraphFixedOffsets; ++i)
            graph->fixedOffsets[i] = At(p, bkReadU32(p, fixed + kAnimGraphFixedFirstOffset + 4u * uint32_t(i)));
    }

    const uint32_t lists = bkReadU32(p, kAnimGraphActionListTable);
    graph->actionListTable = At(p, lists);
    if (lists != 0) {
        const uint32_t entries = bkReadU32(p, lists + kAnimGraphTableEntries);
        for (uint32_t i = 0; i < graph->actionListCount; ++i) {
            const uint32_t entry = entries + i * kAnimGraphActionListBytes;
            AnimGraphActionList& list = graph->actionLists[i];
            list.bytes = p + entry;
            list.blob = BlobAt(p, size, bkReadU32(p, entry + kAnimGraphActionListBlob));
            CallFixup(&list.blob);
            const uint32_t array = bkReadU32(p, entry + kAnimGraphActionListExtras);
            for (uint32_t k = 0; k < list.extraCount; ++k) {
                list.extras[k] = BlobAt(p, size, bkReadU32(p, array + 4 * k));
                CallFixup(&list.extras[k]);
            }
        }
    }

    const uint32_t references = bkReadU32(p, kAnimGraphReferenceTable);
    graph->referenceTable = At(p, references);
    if (references != 0) {
        const uint32_t entries = bkReadU32(p, references + kAnimGraphTableEntries);
        for (uint32_t i = 0; i < graph->referenceCount; ++i)
            graph->referenceRecords[i] =
                At(p, bkReadU32(p, entries + i * kAnimGraphReferenceBytes + kAnimGraphReferenceRecord));
    }

    const uint32_t primaries = bkReadU32(p, kAnimGraphPrimaryEntries);
    graph->primaryEntries = At(p, primaries);
    for (uint32_t i = 0; i < graph->primaryCount; ++i) {
        const uint32_t entry = primaries + i * kAnimGraphPrimaryBytes;
        AnimGraphPrimary& primary = graph->primaries[i];
        primary.bytes = p + entry;
        primary.id = bkReadU32(p, entry + kAnimGraphPrimaryId);
        primary.blob = BlobAt(p, size, bkReadU32(p, entry + kAnimGraphPrimaryBlob));
        CallFixup(&primary.blob);
        const uint32_t subs = bkReadU32(p, entry + kAnimGraphPrimarySubEntries);
        for (uint32_t k = 0; k < primary.subCount; ++k) {
            const uint32_t at = subs + k * kAnimGraphSubBytes;
            AnimGraphSubEntry& sub = primary.subs[k];
            sub.bytes = p + at;
            sub.second = At(p, bkReadU32(p, at + kAnimGraphSubSecond));
            sub.blob = BlobAt(p, size, bkReadU32(p, at + kAnimGraphSubBlob));
            if (sub.blob.chunks != nullptr)
                CallFixup(&sub.blob);
            sub.record = At(p, bkReadU32(p, at + kAnimGraphSubRecord));
        }
    }
}

int bDeleteAnimGraph(bkResource* resource)
{
    auto* graph = reinterpret_cast<AnimGraphResource*>(resource);
    if (graph == nullptr)
        return 1;
    if (graph->actionListTable != nullptr) {
        for (uint32_t i = 0; i < graph->actionListCount; ++i) {
            AnimGraphActionList& list = graph->actionLists[i];
            CallRelease(&list.blob);
            for (uint32_t k = 0; k < list.extraCount; ++k)
                CallRelease(&list.extras[k]);
        }
    }
    for (uint32_t i = 0; i < graph->primaryCount; ++i) {
        AnimGraphPrimary& primary = graph->primaries[i];
        CallRelease(&primary.blob);
        for (uint32_t k = 0; k < primary.subCount; ++k) {
            if (primary.subs[k].blob.chunks != nullptr)
                CallRelease(&primary.subs[k].blob);
        }
    }
    return 1;
}

void bInstallAnimResourceTypes()
{
    bkSetResourceFixup(kResourceANMT, bFixupAnimTree);
    bkSetResourceRelease(kResourceANMT, bDeleteAnimTree);
    bkSetResourceFixup(kResourceANMG, bFixupAnimGraph);
    bkSetResourceRelease(kResourceANMG, bDeleteAnimGraph);
}

void bRemoveAnimResourceTypes()
{
    bkSetResourceFixup(kResourceANMT, nullptr);
    bkSetResourceRelease(kResourceANMT, nullptr);
    bkSetResourceFixup(kResourceANMG, nullptr);
    bkSetResourceRelease(kResourceANMG, nullptr);
}
