#include "platform/kernel/files/resource_registry.h"

#include <cstring>

#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr int kBucketCount = 512;
constexpr int kTreesPerBucket = 2;
constexpr int kTreeCount = kBucketCount * kTreesPerBucket;
constexpr int kBucketShift = 23;         // the top 9 bits pick the bucket
constexpr int kTreeBit = 22;             // the next bit picks the tree
constexpr uint32_t kDeferredInitialCapacity = 64;

constexpr uint32_t kCopyAlignmentDefault = 4;
constexpr uint32_t kCopyAlignmentCMES = 16;

struct ResourceTypeInfo {
    char code[5];
    uint32_t copyAlignment;
    bool device;
};

// Indexed by type index; the resource layer owns the meaning of each.
constexpr ResourceTypeInfo kTypes[kResourceTypeCount] = {
    {"TEXR", 4, true},  {"ACTR", 4, true},  {"SAMP", 4, false}, {"FONT", 4, true},  {"STAB", 4, false},
    {"SPLA", 4, true},  {"CMES", 16, false}, {"ASTR", 4, false}, {"LIPS", 4, false}, {"STRD", 0, false},
    {"REFD", 4, false}, {"SBNK", 4, false}, {"SPAT", 4, false}, {"LTMX", 4, true},  {"SIMD", 4, false},
    {"SUBT", 4, true},  {"MTRL", 4, true},  {"VSHR", 4, true},  {"PSHR", 4, true},  {"POST", 4, true},
    {"RNDT", 4, true},  {"ANMT", 4, false}, {"ANMG", 4, false}, {"VTXD", 4, true},  {"FACE", 4, false},
    {"SPGR", 4, false}, {"USER", 4, false}, {"LUAS", 4, false}, {"LUVM", 4, false}, {"VTXB", 4, true},
    {"IDXB", 4, false}, {"TERR", 4, false}, {"_SND", 4, false}, {"_SPT", 4, false}, {"CURV", 4, false},
    {"SEQU", 4, false}, {"MAPP", 4, false},
};
static_assert(kTypes[kResourceCMES].copyAlignment == kCopyAlignmentCMES);
static_assert(kTypes[kResourceTEXR].copyAlignment == kCopyAlignmentDefault);

struct Registry {
    bkResource* roots[kTreeCount];
    uint32_t lookups;
    int releaseDepth;
    bkResource** deferred;
    uint32_t deferredCount;
    uint32_t deferredCapacity;
};

Registry g_registry;
ResourceFixupHandler g_fixups[kResourceTypeCount];
ResourceReleaseHandler g_releases[kResourceTypeCount];

int TreeIndexOf(uint32_t hash)
{
    return int(hash >> kBucketShift) * kTreesPerBucket + int((hash >> kTreeBit) & 1u);
}

bkResource*& RootOf(uint32_t hash)
{
    return g_registry.roots[TreeIndexOf(hash)];
}

void Insert(bkResource* node)
{
    node->left = nullptr;
    node->right = nullptr;
    node->parent = nullptr;
    bkResource*& root = RootOf(node->nameHash);
    if (root == nullptr) {
        root = node;
        return;
    }
    bkResource* at = root;
    for (;;) {
        if (node->nameHash == at->nameHash) {
            // An equal hash goes directly below the equal node, taking over its right subtree.
            node->right = at->right;
            if (node->right != nullptr)
                node->right->parent = node;
            at->right = node;
            node->parent = at;
            return;
        }
        bkResource*& next = node->nameHash < at->nameHash ? at->left : at->right;
        if (next == nullptr) {
            next = node;
            node->parent = at;
            return;
        }
        at = next;
    }
}

void ReplaceChild(bkResource* parent, bkResource* from, bkResource* to, bkResource*& root)
{
    if (parent == nullptr)
        root = to;
    else if (parent->left == from)
        parent->left = to;
    else
        parent->right = to;
    if (to != nullptr)
        to->parent = parent;
}

void Unlink(bkResource* node)
{
    bkResource*& root = RootOf(node->nameHash);
    if (node->left == nullptr) {
        ReplaceChild(node->parent, node, node->right, root);
    } else if (node->right == nullptr) {
        ReplaceChild(node->parent, node, node->left, root);
    } else {
        // The smallest of the right subtree takes the node's place: everything left of the
        // node stays smaller and everything right stays equal or larger.
        bkResource* successor = node->right;
        while (successor->left != nullptr)
            successor = successor->left;
        if (successor->parent != node) {
            ReplaceChild(successor->parent, successor, successor->right, root);
            successor->right = node->right;
            successor->right->parent = successor;
        }
        ReplaceChild(node->parent, node, successor, root);
        successor->left = node->left;
        successor->left->parent = successor;
    }
    node->left = node->right = node->parent = nullptr;
    node->flags &= uint8_t(~kResourceRegistered);
}

bool AppendDeferred(bkResource* resource)
{
    if (g_registry.deferredCount == g_registry.deferredCapacity) {
        const uint32_t capacity = g_registry.deferredCapacity == 0 ? kDeferredInitialCapacity
                                                                   : g_registry.deferredCapacity * 2;
        auto* grown = static_cast<bkResource**>(
            bkAlloc(sizeof(bkResource*) * capacity, &MemoryCategoryTable[kMemCategoryPackageHeader], kAllocKindRaw, 0,
                    nullptr, 0));
        if (grown == nullptr)
            return false;
        if (g_registry.deferred != nullptr) {
            std::memcpy(grown, g_registry.deferred, sizeof(bkResource*) * g_registry.deferredCount);
            bkFree(g_registry.deferred, 1);
        }
        g_registry.deferred = grown;
        g_registry.deferredCapacity = capacity;
    }
    g_registry.deferred[g_registry.deferredCount++] = resource;
    return true;
}

// Lets the type's handler decide; the resource goes when it agrees.
void ReleaseOne(bkResource* resource)
{
    if (resource->useCount != 0) {
        resource->flags &= uint8_t(~kResourceReleasing);
        return; // taken again while it waited
    }
    // The mark stays while the handler runs: the record is the registry's to free, and a
    // handler that freed it too would free it twice.
    if (bkCallResourceRelease(resource) == 0) {
        resource->flags &= uint8_t(~kResourceReleasing);
        return;
    }
    if ((resource->flags & kResourceRegistered) != 0)
        Unlink(resource);
    bkFreeResource(resource);
}

void Defer(bkResource* resource)
{
    if ((resource->flags & kResourceReleasing) != 0)
        return;
    resource->flags |= kResourceReleasing;
    if (!AppendDeferred(resource)) {
        // No room to wait: release it now rather than lose it.
        bkMessage("bkReleaseResource: deferred list full, releasing at once\n");
        ReleaseOne(resource);
    }
}

} // namespace

void bkInitResources()
{
    bkFree(g_registry.deferred, 1);
    std::memset(&g_registry, 0, sizeof(g_registry));
    g_registry.deferred = static_cast<bkResource**>(bkAlloc(sizeof(bkResource*) * kDeferredInitialCapacity,
                                                            &MemoryCategoryTable[kMemCategoryPackageHeader],
                                                            kAllocKindRaw, 0, nullptr, 0));
    if (g_registry.deferred != nullptr)
        g_registry.deferredCapacity = kDeferredInitialCapacity;
}

void bkShutdownResources()
{
    bkFree(g_registry.deferred, 1);
    std::memset(&g_registry, 0, sizeof(g_registry));
}

bkResource* bkFindResource(uint32_t nameHash, int typeIndex, int language)
{
    ++g_registry.lookups;
    bkResource* neutral = nullptr;
    for (bkResource* at = RootOf(nameHash); at != nullptr;) {
        if (at->nameHash == nameHash && (typeIndex == kResourceAnyType || at->typeIndex == typeIndex)) {
            if (language == 0 || at->language == language)
                return at;
            if (at->language == 0)
                neutral = at;
        }
        at = nameHash < at->nameHash ? at->left : at->right;
    }
    return neutral;
}

bkResource* bkFindResourceAddRef(uint32_t nameHash, int typeIndex)
{
    bkResource* found = bkFindResource(nameHash, typeIndex, 0);
    if (found != nullptr)
        ++found->useCount;
    return found;
}

void bkAddResource(bkResource* resource)
{
    if (resource == nullptr || (resource->flags & kResourceRegistered) != 0)
        return;
    resource->flags |= kResourceRegistered;
    if (resource->useCount == 0)
        resource->useCount = 1;
    Insert(resource);
}

void bkRegisterResource(bkResource* resource, Package* package, int typeIndex)
{
    (void)package;
    if (resource == nullptr)
        return;
    resource->typeIndex = uint8_t(typeIndex);
    resource->package = nullptr;
    bkAddResource(resource);
}

void bkReleaseResource(bkResource* resource)
{
    if (resource == nullptr)
        return;
    if (resource->useCount > 0)
        --resource->useCount;
    if (resource->useCount != 0 || resource->typeIndex == kResourceUntyped)
        return;
    bkEnterReleaseSection();
    Defer(resource);
    bkLeaveReleaseSection();
}

void bkEnterReleaseSection()
{
    ++g_registry.releaseDepth;
}

void bkLeaveReleaseSection()
{
    if (g_registry.releaseDepth <= 0)
        return;
    if (g_registry.releaseDepth > 1) {
        --g_registry.releaseDepth;
        return;
    }
    // Still inside while the list drains, so that handlers releasing more resources append
    // to it instead of recursing.
    for (uint32_t i = 0; i < g_registry.deferredCount; ++i)
        ReleaseOne(g_registry.deferred[i]);
    g_registry.deferredCount = 0;
    g_registry.releaseDepth = 0;
}

void bkReleaseAllResources()
{
    for (int bucket = 0; bucket < kBucketCount; ++bucket) {
        bkEnterReleaseSection();
        for (int tree = 0; tree < kTreesPerBucket; ++tree) {
            // Post-order: children before parents.
            bkResource* at = g_registry.roots[bucket * kTreesPerBucket + tree];
            bkResource* last = nullptr;
            while (at != nullptr) {
                if (last == at->parent && at->left != nullptr) {
                    last = at;
                    at = at->left;
                    continue;
                }
                if ((last == at->parent || last == at->left) && at->right != nullptr) {
                    last = at;
                    at = at->right;
                    continue;
                }
                bkResource* parent = at->parent;
                if (at->typeIndex != kResourceUntyped) {
                    at->useCount = 0;
                    Defer(at);
                }
                last = at;
                at = parent;
            }
        }
        bkLeaveReleaseSection();
    }
}

bkResource* bkNextResource(bkResource* resource, int* bucketCursor)
{
    int tree;
    if (resource == nullptr) {
        tree = (bucketCursor != nullptr ? *bucketCursor : 0) * kTreesPerBucket;
    } else {
        if (resource->left != nullptr)
            return resource->left;
        if (resource->right != nullptr)
            return resource->right;
        for (bkResource* at = resource; at->parent != nullptr; at = at->parent) {
            if (at->parent->left == at && at->parent->right != nullptr)
                return at->parent->right;
        }
        tree = TreeIndexOf(resource->nameHash) + 1;
    }
    for (; tree < kTreeCount; ++tree) {
        if (g_registry.roots[tree] != nullptr) {
            if (bucketCursor != nullptr)
                *bucketCursor = tree / kTreesPerBucket;
            return g_registry.roots[tree];
        }
    }
    if (bucketCursor != nullptr)
        *bucketCursor = kBucketCount;
    return nullptr;
}

bkResource* bkNextResourceOfType(int typeIndex, bkResource* resource, int* bucketCursor)
{
    do {
        resource = bkNextResource(resource, bucketCursor);
    } while (resource != nullptr && typeIndex != kResourceAnyType && resource->typeIndex != typeIndex);
    return resource;
}

int bkRegistryFreesRecord(const bkResource* resource)
{
    return resource != nullptr && (resource->flags & (kResourceRegistered | kResourceReleasing)) != 0 ? 1 : 0;
}

int bkIsResourceRegistered(const bkResource* resource)
{
    int cursor = 0;
    for (bkResource* at = bkNextResource(nullptr, &cursor); at != nullptr; at = bkNextResource(at, &cursor)) {
        if (at == resource)
            return 1;
    }
    return 0;
}

uint32_t bkResourceLookupCount()
{
    return g_registry.lookups;
}

void bkSetResourceFixup(int typeIndex, ResourceFixupHandler handler)
{
    if (typeIndex >= 0 && typeIndex < kResourceTypeCount)
        g_fixups[typeIndex] = handler;
}

void bkSetResourceRelease(int typeIndex, ResourceReleaseHandler handler)
{
    if (typeIndex >= 0 && typeIndex < kResourceTypeCount)
        g_releases[typeIndex] = handler;
}

ResourceFixupHandler bkGetResourceFixup(int typeIndex)
{
    return typeIndex >= 0 && typeIndex < kResourceTypeCount ? g_fixups[typeIndex] : nullptr;
}

int bkCallResourceRelease(bkResource* resource)
{
    const int type = resource->typeIndex;
    if (type >= kResourceTypeCount || g_releases[type] == nullptr)
        return 1;
    return g_releases[type](resource);
}

int bkResourceTypeIndex(uint32_t typeCode)
{
    for (int i = 0; i < kResourceTypeCount; ++i) {
        if (bkMakeTypeCode(kTypes[i].code) == typeCode)
            return i;
    }
    return -1;
}

uint32_t bkResourceTypeAlignment(uint32_t typeCode)
{
    const int index = bkResourceTypeIndex(typeCode);
    return index < 0 ? kCopyAlignmentDefault : kTypes[index].copyAlignment;
}

uint32_t bkResourceTypeCode(int typeIndex)
{
    return typeIndex >= 0 && typeIndex < kResourceTypeCount ? bkMakeTypeCode(kTypes[typeIndex].code) : 0;
}

const int kResourceFixupOrder[kResourceTypeCount] = {
    kResourceREFD, kResourceVTXD, kResourceVTXB, kResourceIDXB, kResourceVSHR, kResourcePSHR, kResourceRNDT,
    kResourceTEXR, kResourceMTRL, kResourceMAPP, kResourceACTR, kResourceSAMP, kResourceFONT, kResourceSTAB,
    kResourceSPLA, kResourceCMES, kResourceASTR, kResourceLIPS, kResourceSBNK, kResourceSPAT, kResourceLTMX,
    kResourceSIMD, kResourceSUBT, kResourcePOST, kResourceANMT, kResourceANMG, kResourceFACE, kResourceSPGR,
    kResourceUSER, kResourceLUAS, kResourceLUVM, kResourceTERR, kResource_SND, kResourceCURV, kResourceSTRD,
    kResource_SPT, kResourceSEQU,
};

bool bkIsDeviceResourceType(int typeIndex)
{
    return typeIndex >= 0 && typeIndex < kResourceTypeCount && kTypes[typeIndex].device;
}

bool bkDeviceResourcesHeld()
{
    return (bkGetDisplayState() & kDisplayStateDeviceResources) != 0;
}

bkResource* bkAllocateResource(size_t size)
{
    if (size < sizeof(bkResource))
        size = sizeof(bkResource);
    void* block = bkAlloc(size, &MemoryCategoryTable[kMemCategoryPackageResources], kAllocKindRaw,
                          uint32_t(alignof(bkResource)), nullptr, 0);
    if (block != nullptr)
        std::memset(block, 0, size);
    return static_cast<bkResource*>(block);
}

void bkFreeResource(bkResource* resource)
{
    if (resource == nullptr)
        return;
    void* owned = resource->ownedData;
    resource->ownedData = nullptr;
    bkFree(owned, 1);
    if ((resource->flags & kResourceNotOwned) != 0)
        return;
    // The memory manager refuses, with a message, a block it did not make.
    bkFree(resource, 1);
}
