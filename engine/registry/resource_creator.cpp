#include "engine/registry/resource_creator.h"

#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

// A keyed bucket map: one chain per bucket, the bucket being the key's low five bits.
constexpr uint32_t kBuckets = 32;
constexpr uint32_t kBucketMask = kBuckets - 1;

struct CreatorNode {
    uint32_t key;
    AssetCreator creator;
    CreatorNode* next;
};

struct CreatorRegistry {
    CreatorNode* buckets[kBuckets];
};

CreatorRegistry* g_registry = nullptr;

// Only the few model-instance creators have defaults.
constexpr int kMaxCreatorDefaults = 8;

struct CreatorDefaults {
    AssetCreator creator;
    uint32_t creationFlags;
    int32_t packageMode;
};

CreatorDefaults g_defaults[kMaxCreatorDefaults] = {};
int g_defaultCount = 0;

void* Allocate(size_t size)
{
    return bkAlloc(size, &MemoryCategoryTable[kMemCategoryDefault], kAllocKindObject, 0, nullptr, 0);
}

} // namespace

void CreateAssetCreatorRegistry()
{
    if (g_registry != nullptr)
        return;
    g_registry = static_cast<CreatorRegistry*>(Allocate(sizeof(CreatorRegistry)));
    if (g_registry == nullptr) {
        bkMessage("CreateAssetCreatorRegistry: no memory\n");
        return;
    }
    for (CreatorNode*& bucket : g_registry->buckets)
        bucket = nullptr;
}

void DeleteAssetCreatorRegistry()
{
    if (g_registry == nullptr)
        return;
    for (CreatorNode* node : g_registry->buckets) {
        while (node != nullptr) {
            CreatorNode* next = node->next;
            bkFree(node, 1);
            node = next;
        }
    }
    bkFree(g_registry, 1);
    g_registry = nullptr;
}

bool AssetCreatorRegistryExists()
{
    return g_registry != nullptr;
}

void RegisterResourceType(uint32_t typeHash, AssetCreator creator)
{
    if (g_registry == nullptr) {
        bkMessage("RegisterResourceType: no registry for %08x\n", typeHash);
        return;
    }
    CreatorNode*& bucket = g_registry->buckets[typeHash & kBucketMask];
    for (CreatorNode* node = bucket; node != nullptr; node = node->next) {
        if (node->key == typeHash) {
            node->creator = creator;
            return;
        }
    }
    auto* node = static_cast<CreatorNode*>(Allocate(sizeof(CreatorNode)));
    if (node == nullptr) {
        bkMessage("RegisterResourceType: no memory for %08x\n", typeHash);
        return;
    }
    *node = CreatorNode{typeHash, creator, bucket};
    bucket = node;
}

AssetCreator FindResourceType(uint32_t typeHash)
{
    if (g_registry == nullptr)
        return nullptr;
    for (const CreatorNode* node = g_registry->buckets[typeHash & kBucketMask]; node != nullptr; node = node->next) {
        if (node->key == typeHash)
            return node->creator;
    }
    return nullptr;
}

void SetAssetCreatorDefaults(AssetCreator creator, uint32_t creationFlags, int32_t packageMode)
{
    for (int i = 0; i < g_defaultCount; ++i) {
        if (g_defaults[i].creator == creator) {
            g_defaults[i] = {creator, creationFlags, packageMode};
            return;
        }
    }
    if (g_defaultCount == kMaxCreatorDefaults) {
        bkMessage("SetAssetCreatorDefaults: more than %d creators with defaults; not kept\n", kMaxCreatorDefaults);
        return;
    }
    g_defaults[g_defaultCount++] = {creator, creationFlags, packageMode};
}

bool FindAssetCreatorDefaults(AssetCreator creator, uint32_t* creationFlags, int32_t* packageMode)
{
    for (int i = 0; i < g_defaultCount; ++i) {
        if (g_defaults[i].creator == creator) {
            *creationFlags = g_defaults[i].creationFlags;
            *packageMode = g_defaults[i].packageMode;
            return true;
        }
    }
    return false;
}
