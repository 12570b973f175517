#include "platform/kernel/files/resource_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"
#include "support/test_resources.h"

namespace {

class ResourceRegistry : public ::testing::Test {
protected:
    test_support::PackageTestHeap packageHeap_;
    void SetUp() override
    {
        bkInitResources();
        log_ = &test_support::InstallTestHandlers();
        baseline_ = packageHeap_.LiveBlocks();
    }
    void TearDown() override
    {
        log_->keepOnRelease = 0;
        bkReleaseAllResources();
        int cursor = 0;
        EXPECT_EQ(bkNextResource(nullptr, &cursor), nullptr);
        EXPECT_EQ(packageHeap_.LiveBlocks(), baseline_);
        test_support::RemoveTestHandlers();
        bkShutdownResources();
    }
    bkResource* Make(uint32_t hash, int type, uint8_t language)
    {
        // The stand-in release handler reads the stand-in resource.
        bkResource* resource = bkAllocateResource(sizeof(test_support::TestResource));
        resource->nameHash = hash;
        resource->language = language;
        bkRegisterResource(resource, nullptr, type);
        return resource;
    }

    test_support::HandlerLog* log_ = nullptr;
    int64_t baseline_ = 0;
};

TEST_F(ResourceRegistry, LanguageVariantThenNeutralFallbackThenNothing)
{
    constexpr uint32_t kBoth = 0x12345678;
    constexpr uint32_t kNeutralOnly = 0x22345678;
    constexpr uint32_t kOtherOnly = 0x32345678;
    bkResource* neutral = Make(kBoth, kResourceTEXR, 0);
    bkResource* german = Make(kBoth, kResourceTEXR, 3);
    bkResource* neutralOnly = Make(kNeutralOnly, kResourceTEXR, 0);
    Make(kOtherOnly, kResourceTEXR, 5);

    EXPECT_EQ(bkFindResource(kBoth, kResourceTEXR, 3), german);
    EXPECT_EQ(bkFindResource(kNeutralOnly, kResourceTEXR, 3), neutralOnly);
    EXPECT_EQ(bkFindResource(kOtherOnly, kResourceTEXR, 3), nullptr);
    EXPECT_NE(bkFindResource(kBoth, kResourceTEXR, 0), nullptr);
    EXPECT_NE(neutral, german);
}

TEST_F(ResourceRegistry, AnyTypeMatchesEveryTypeButATypedLookupDoesNot)
{
    constexpr uint32_t kHash = 0xCAFEF00D;
    bkResource* sample = Make(kHash, kResourceSAMP, 0);
    EXPECT_EQ(bkFindResource(kHash, kResourceAnyType, 0), sample);
    EXPECT_EQ(bkFindResource(kHash, kResourceTEXR, 0), nullptr);
    const uint32_t before = bkResourceLookupCount();
    bkFindResource(kHash, kResourceSAMP, 0);
    EXPECT_EQ(bkResourceLookupCount(), before + 1);
}

TEST_F(ResourceRegistry, FindAddRefRaisesTheUseCount)
{
    bkResource* resource = Make(0x1000, kResourceUSER, 0);
    EXPECT_EQ(resource->useCount, 1u);
    EXPECT_EQ(bkFindResourceAddRef(0x1000, kResourceUSER), resource);
    EXPECT_EQ(resource->useCount, 2u);
    bkReleaseResource(resource);
    EXPECT_EQ(bkIsResourceRegistered(resource), 1);
    bkReleaseResource(resource);
    EXPECT_EQ(bkFindResource(0x1000, kResourceUSER, 0), nullptr);
}

TEST_F(ResourceRegistry, ReleaseInsideSectionWaitsForTheOutermostEnd)
{
    bkResource* resource = Make(0x4000, kResourceUSER, 0);
    bkEnterReleaseSection();
    bkEnterReleaseSection();
    bkReleaseResource(resource);
    EXPECT_EQ(bkIsResourceRegistered(resource), 1);
    bkLeaveReleaseSection();
    EXPECT_EQ(bkIsResourceRegistered(resource), 1);
    EXPECT_TRUE(log_->released.empty());
    bkLeaveReleaseSection();
    ASSERT_EQ(log_->released.size(), 1u);
    EXPECT_EQ(log_->released[0], 0x4000u);
    EXPECT_EQ(bkFindResource(0x4000, kResourceUSER, 0), nullptr);
}

TEST_F(ResourceRegistry, ReleaseHandlerThatRefusesKeepsTheResourceRegistered)
{
    bkResource* resource = Make(0x5000, kResourceUSER, 0);
    log_->keepOnRelease = 1;
    bkReleaseResource(resource);
    EXPECT_EQ(bkFindResource(0x5000, kResourceUSER, 0), resource);
    EXPECT_EQ(resource->flags & kResourceReleasing, 0);
    EXPECT_EQ(resource->flags & kResourceRegistered, kResourceRegistered);
}

TEST_F(ResourceRegistry, AHandlerFindsTheRecordTheRegistrysToFreeWhileTheRegistryReleasesIt)
{
    static std::vector<int> seen;
    seen.clear();
    bkSetResourceRelease(kResourceUSER, [](bkResource* resource) {
        seen.push_back(bkRegistryFreesRecord(resource));
        return 1;
    });
    bkResource* registered = Make(0x7000, kResourceUSER, 0);
    bkResource* loose = bkAllocateResource(sizeof(test_support::TestResource));
    loose->typeIndex = kResourceUSER;
    loose->useCount = 1;
    EXPECT_EQ(bkRegistryFreesRecord(registered), 1);
    EXPECT_EQ(bkRegistryFreesRecord(loose), 0) << "a record outside the registry is its maker's to free";
    bkReleaseResource(registered);
    bkReleaseResource(loose);
    EXPECT_EQ(seen, (std::vector<int>{1, 1})) << "the registry frees what it releases, registered or not";
    log_ = &test_support::InstallTestHandlers();
}

TEST_F(ResourceRegistry, UntypedResourceIsNeverReleasedThroughAType)
{
    bkResource resource{};
    resource.nameHash = 0x6000;
    resource.flags = kResourceNotOwned;
    bkRegisterResource(&resource, nullptr, kResourceUntyped);
    bkReleaseResource(&resource);
    EXPECT_EQ(bkFindResource(0x6000, kResourceAnyType, 0), &resource);
    EXPECT_EQ(resource.useCount, 0u);
    // Not freed by the registry: it is not the kernel's.
    bkShutdownResources();
    bkInitResources();
}

// Many resources with colliding hashes in a few trees: after releasing a random half,
// every survivor is found, every released one is gone and the walk visits exactly the
// survivors.
TEST_F(ResourceRegistry, TreesStayConsistentThroughRandomInsertsAndReleases)
{
    std::mt19937 random(12345);
    std::vector<bkResource*> all;
    for (int i = 0; i < 3000; ++i) {
        // Few distinct values in few buckets, so equal hashes and deep trees are common.
        const uint32_t hash = (random() % 4) << 23 | (random() % 2) << 22 | (random() % 700);
        all.push_back(Make(hash, int(random() % 3), 0));
    }
    std::shuffle(all.begin(), all.end(), random);
    std::vector<bkResource*> kept(all.begin(), all.begin() + 1500);
    std::multiset<std::pair<uint32_t, int>> keys;
    for (bkResource* r : kept)
        keys.insert({r->nameHash, r->typeIndex});
    for (size_t i = 1500; i < all.size(); ++i)
        bkReleaseResource(all[i]);

    std::set<bkResource*> walked;
    int cursor = 0;
    for (bkResource* r = bkNextResource(nullptr, &cursor); r != nullptr; r = bkNextResource(r, &cursor))
        EXPECT_TRUE(walked.insert(r).second);
    EXPECT_EQ(walked, std::set<bkResource*>(kept.begin(), kept.end()));
    for (const auto& [hash, type] : keys) {
        bkResource* found = bkFindResource(hash, type, 0);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->nameHash, hash);
        EXPECT_EQ(found->typeIndex, type);
    }
}

TEST_F(ResourceRegistry, ReleaseAllReleasesChildrenBeforeParents)
{
    // Inserted in this order the root 0x50 has 0x30 left and 0x70 right.
    Make(0x50, kResourceUSER, 0);
    Make(0x30, kResourceUSER, 0);
    Make(0x70, kResourceUSER, 0);
    bkReleaseAllResources();
    ASSERT_EQ(log_->released.size(), 3u);
    EXPECT_EQ(log_->released.back(), 0x50u);
}

struct TypeRow {
    const char code[5];
    int index;
    uint32_t alignment;
    bool device;
};

TEST(ResourceTypes, CodesIndicesAlignmentsAndDeviceTypes)
{
    const TypeRow rows[] = {
        {"TEXR", 0, 4, true},   {"CMES", 6, 16, false}, {"STRD", 9, 0, false}, {"SPAT", 12, 4, false},
        {"VTXD", 23, 4, true},  {"VTXB", 29, 4, true},  {"IDXB", 30, 4, false}, {"_SND", 32, 4, false},
        {"MAPP", 36, 4, false}, {"ZZZZ", -1, 4, false},
    };
    for (const TypeRow& row : rows) {
        const uint32_t code = uint32_t(uint8_t(row.code[0])) | uint32_t(uint8_t(row.code[1])) << 8 |
                              uint32_t(uint8_t(row.code[2])) << 16 | uint32_t(uint8_t(row.code[3])) << 24;
        EXPECT_EQ(bkResourceTypeIndex(code), row.index) << row.code;
        EXPECT_EQ(bkResourceTypeAlignment(code), row.alignment) << row.code;
        EXPECT_EQ(bkIsDeviceResourceType(row.index), row.device) << row.code;
    }
}

TEST(ResourceTypes, FixupOrderHoldsEveryTypeOnceStartingWithReferences)
{
    std::set<int> seen(std::begin(kResourceFixupOrder), std::end(kResourceFixupOrder));
    EXPECT_EQ(seen.size(), size_t(kResourceTypeCount));
    EXPECT_EQ(kResourceFixupOrder[0], kResourceREFD);
    EXPECT_EQ(kResourceFixupOrder[kResourceTypeCount - 1], kResourceSEQU);
}

} // namespace
