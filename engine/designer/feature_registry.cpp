#include "engine/designer/feature_registry.h"

#include <cstring>

#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

constexpr uint32_t kBucketMask = FeatureRegistry::kMaxBuckets - 1;

FeatureRegistry* g_functions = nullptr;
FeatureRegistry* g_actions = nullptr;

void* Allocate(size_t size)
{
    return bkAlloc(size, nullptr, kAllocKindObject, 0, nullptr, 0);
}

// The last node of bucket b, given its first node and the first node of any later bucket.
FeatureRegistryNode* LastOfBucket(FeatureRegistryNode* first, const FeatureRegistryNode* following)
{
    FeatureRegistryNode* node = first;
    while (node->next != nullptr && node->next != following)
        node = node->next;
    return node;
}

FeatureRegistry* CreateRegistry()
{
    auto* registry = static_cast<FeatureRegistry*>(Allocate(sizeof(FeatureRegistry)));
    if (registry != nullptr)
        *registry = FeatureRegistry{nullptr, 0};
    return registry;
}

void DeleteRegistry(FeatureRegistry*& registry)
{
    if (registry == nullptr)
        return;
    registry->Truncate(0);
    bkFree(registry, 1);
    registry = nullptr;
}

void Register(FeatureRegistry* registry, const char* caller, uint32_t moduleKey, uint32_t recordCount,
              const FeatureTableEntry* table)
{
    if (registry == nullptr) {
        bkMessage("%s: no registry for module %08x\n", caller, moduleKey);
        return;
    }
    registry->Insert(moduleKey, recordCount, table);
}

} // namespace

FeatureRegistryNode* FeatureRegistry::First() const
{
    for (uint32_t b = 0; b < bucketCount; ++b) {
        if (buckets[b] != nullptr)
            return buckets[b];
    }
    return nullptr;
}

int FeatureRegistry::Insert(uint32_t moduleKey, uint32_t recordCount, const FeatureTableEntry* table)
{
    const uint32_t bucket = moduleKey & kBucketMask;
    if (bucket >= bucketCount) {
        auto* grown = static_cast<FeatureRegistryNode**>(Allocate(sizeof(FeatureRegistryNode*) * (bucket + 1)));
        if (grown == nullptr)
            return 0;
        for (uint32_t b = 0; b <= bucket; ++b)
            grown[b] = b < bucketCount ? buckets[b] : nullptr;
        bkFree(buckets, 1);
        buckets = grown;
        bucketCount = bucket + 1;
    }
    FeatureRegistryNode* following = nullptr;  // first node of the next non-empty bucket
    for (uint32_t b = bucket + 1; b < bucketCount && following == nullptr; ++b)
        following = buckets[b];
    if (buckets[bucket] != nullptr) {
        for (const FeatureRegistryNode* node = buckets[bucket]; node != following; node = node->next) {
            if (node->moduleKey == moduleKey)
                return 0;
        }
    }
    auto* node = static_cast<FeatureRegistryNode*>(Allocate(sizeof(FeatureRegistryNode)));
    if (node == nullptr)
        return 0;
    *node = FeatureRegistryNode{moduleKey, recordCount, table, following};
    if (buckets[bucket] != nullptr) {
        LastOfBucket(buckets[bucket], following)->next = node;
        return 1;
    }
    buckets[bucket] = node;
    for (uint32_t b = bucket; b-- > 0;) {
        if (buckets[b] != nullptr) {
            LastOfBucket(buckets[b], following)->next = node;
            break;
        }
    }
    return 1;
}

namespace {

// The search itself, also folded into the registry's own lookup.
[[gnu::always_inline]] inline uint32_t HalveForHash(const FeatureTableEntry* table, uint32_t recordCount,
                                                     uint32_t nameHash)
{
    if (nameHash == 0 || recordCount < 2 || table == nullptr)
        return 0;
    // Halving over records 1 onward (record 0 is the empty one) towards the first record not
    // below the hash, one comparison a step and no early exit, so that no branch depends on
    // the data. The range always ends at the table's end: one record is left, the hash's or
    // none.
    const FeatureTableEntry* first = table + 1;
    uint32_t length = recordCount - 1;
    while (length > 1) {
        const uint32_t half = length / 2;
        first = first[half - 1].nameHash < nameHash ? first + half : first;
        length -= half;
    }
    return first->nameHash == nameHash ? uint32_t(first - table) : 0;
}

} // namespace

const FeatureTableEntry* FeatureRegistry::Find(uint32_t nameHash, uint32_t moduleKey) const
{
    if (nameHash == 0)
        return nullptr;
    if (moduleKey == 0) {
        for (const FeatureRegistryNode* node = First(); node != nullptr; node = node->next) {
            if (const uint32_t index = HalveForHash(node->table, node->recordCount, nameHash))
                return &node->table[index];
        }
        return nullptr;
    }
    const uint32_t bucket = moduleKey & kBucketMask;
    if (bucket >= bucketCount)
        return nullptr;
    for (const FeatureRegistryNode* node = buckets[bucket]; node != nullptr; node = node->next) {
        if (node->moduleKey == moduleKey) {
            const uint32_t index = HalveForHash(node->table, node->recordCount, nameHash);
            return index != 0 ? &node->table[index] : nullptr;
        }
        if ((node->moduleKey & kBucketMask) != bucket)
            break;  // the next bucket's nodes begin here
    }
    return nullptr;
}

void FeatureRegistry::Truncate(uint32_t count)
{
    if (count >= bucketCount)
        return;
    FeatureRegistryNode* below = nullptr;  // last node of the nearest kept non-empty bucket
    for (uint32_t b = count; b-- > 0;) {
        if (buckets[b] != nullptr) {
            below = buckets[b];
            while (below->next != nullptr && (below->next->moduleKey & kBucketMask) == b)
                below = below->next;
            break;
        }
    }
    for (uint32_t b = count; b < bucketCount; ++b) {
        for (FeatureRegistryNode* node = buckets[b]; node != nullptr && (node->moduleKey & kBucketMask) == b;) {
            FeatureRegistryNode* next = node->next;
            bkFree(node, 1);
            node = next;
        }
        buckets[b] = nullptr;
    }
    // Every bucket above the cut went too, so the kept chain ends here.
    if (below != nullptr)
        below->next = nullptr;
    if (count == 0) {
        bkFree(buckets, 1);
        buckets = nullptr;
    }
    bucketCount = count;
}

uint32_t SearchFeatureTable(const FeatureTableEntry* table, uint32_t recordCount, uint32_t nameHash)
{
    return HalveForHash(table, recordCount, nameHash);
}

void CreateFeatureRegistries()
{
    if (g_functions == nullptr)
        g_functions = CreateRegistry();
    if (g_actions == nullptr)
        g_actions = CreateRegistry();
    if (g_functions == nullptr || g_actions == nullptr)
        bkMessage("CreateFeatureRegistries: no memory\n");
}

void DeleteFeatureRegistries()
{
    DeleteRegistry(g_functions);
    DeleteRegistry(g_actions);
}

FeatureRegistry* FeatureFunctionRegistry()
{
    return g_functions;
}

FeatureRegistry* FeatureActionRegistry()
{
    return g_actions;
}

void RegisterFeatureFunctions(uint32_t moduleKey, uint32_t recordCount, const FeatureTableEntry* table)
{
    Register(g_functions, "RegisterFeatureFunctions", moduleKey, recordCount, table);
}

void RegisterFeatureActions(uint32_t moduleKey, uint32_t recordCount, const FeatureTableEntry* table)
{
    Register(g_actions, "RegisterFeatureActions", moduleKey, recordCount, table);
}

const FeatureTableEntry* FindFeatureFunction(uint32_t nameHash, uint32_t moduleKey)
{
    return g_functions != nullptr ? g_functions->Find(nameHash, moduleKey) : nullptr;
}

const FeatureTableEntry* FindFeatureAction(uint32_t nameHash, uint32_t moduleKey)
{
    return g_actions != nullptr ? g_actions->Find(nameHash, moduleKey) : nullptr;
}
