// A package's resource chain: the references it holds go from the chain's end, each record is
// freed, and a package record that unloads its package lets go of the whole chain.

#include "resource_fixture.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/resources/resource_chain.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"
#include "support/package_writer.h"

namespace {

// Releases of a chain, as their type's handler hears them.
std::vector<uint32_t> g_chainReleases;

int RecordChainRelease(bkResource* resource)
{
    g_chainReleases.push_back(resource->nameHash);
    return 1;
}

class ResourceChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        bkInitResources();
        bkSetResourceRelease(kResourceANMT, RecordChainRelease);
        g_chainReleases.clear();
        baseline_ = heap_.LiveBlocks();
    }
    void TearDown() override
    {
        bkSetResourceRelease(kResourceANMT, nullptr);
        bkReleaseAllResources();
        bkShutdownResources();
        g_chainReleases.clear();
    }
    test_support::PackageTestHeap heap_;
    uint32_t baseline_ = 0;
    static bkResource* Resource(uint32_t name)
    {
        bkResource* resource = bkAllocateResource(sizeof(bkResource));
        resource->nameHash = name;
        resource->typeIndex = kResourceANMT;
        resource->useCount = 1;
        return resource;
    }
    // Records 1..n, record i holding resources 10i + 1 and 10i + 2 (the last one's second
    // reference null).
    static ResourceChainRecord* Chain(int n, std::vector<ResourceChainRecord*>* records)
    {
        ResourceChainRecord* next = nullptr;
        for (int i = n; i >= 1; --i) {
            auto* record = static_cast<ResourceChainRecord*>(
                bkAlloc(sizeof(ResourceChainRecord), &MemoryCategoryTable[kMemCategoryPackageResources],
                        kAllocKindRaw, 0, nullptr, 0));
            record->first = Resource(uint32_t(10 * i + 1));
            record->second = i == n ? nullptr : Resource(uint32_t(10 * i + 2));
            record->next = next;
            next = record;
            records->insert(records->begin(), record);
        }
        return next;
    }
};

TEST_F(ResourceChain, TheWholeChainGoesFromItsEndAndEachRecordIsFreed)
{
    std::vector<ResourceChainRecord*> records;
    ResourceChainRecord* chain = Chain(3, &records);
    EXPECT_EQ(heap_.LiveBlocks(), baseline_ + 3 + 5);
    bReleaseResourceChain(chain, 1, 1);
    EXPECT_EQ(g_chainReleases, (std::vector<uint32_t>{31, 21, 22, 11, 12}));
    EXPECT_EQ(heap_.LiveBlocks(), baseline_);
}

TEST_F(ResourceChain, WithoutTheFlagsOnlyTheFirstRecordLetsGoAndStays)
{
    std::vector<ResourceChainRecord*> records;
    ResourceChainRecord* chain = Chain(2, &records);
    bReleaseResourceChain(chain, 0, 0);
    EXPECT_EQ(g_chainReleases, (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(chain->first, nullptr);
    EXPECT_EQ(chain->second, nullptr);
    EXPECT_EQ(chain->next, records[1]);
    // The rest of the chain is the caller's still.
    bReleaseResourceChain(chain, 1, 1);
    EXPECT_EQ(g_chainReleases, (std::vector<uint32_t>{11, 12, 21}));
    EXPECT_EQ(heap_.LiveBlocks(), baseline_);
}

} // namespace

namespace resource_tests {
namespace {

using test_support::PackageWriter;

// A package of two string tables, which the kernel registers as resources of the package.
Bytes TwoTablePackage()
{
    PackageWriter writer;
    writer.Add("first", "STAB", BuildStringTable({{1, u"One", "one"}}));
    writer.Add("second", "STAB", BuildStringTable({{2, u"Two", "two"}}));
    return writer.Build();
}

// A chain record holding new references to two of the package's resources (either may be
// null), from the package memory the chain is freed to.
ResourceChainRecord* HoldPair(uint32_t first, uint32_t second, ResourceChainRecord* next)
{
    auto* record = static_cast<ResourceChainRecord*>(bkAlloc(
        sizeof(ResourceChainRecord), &MemoryCategoryTable[kMemCategoryPackageResources], kAllocKindRaw, 0, nullptr, 0));
    record->first = first != 0 ? bkFindResourceAddRef(first, kResourceSTAB) : nullptr;
    record->second = second != 0 ? bkFindResourceAddRef(second, kResourceSTAB) : nullptr;
    record->next = next;
    return record;
}

class PackageResourceChain : public ResourceTest {};

// Without the chain's release every unload would keep both tables alive, registered, and the
// chain's records in package memory.
TEST_F(PackageResourceChain, AHundredLoadsAndReleasesLeaveNoBlockBehind)
{
    loader_->files["tables"] = TwoTablePackage();
    const uint32_t first = HashNameExact("first");
    const uint32_t second = HashNameExact("second");
    const uint32_t before = packageHeap_.LiveBlocks();
    for (int round = 0; round < 100; ++round) {
        PackageRecord* record = Request("tables");
        ASSERT_NE(record, nullptr);
        Pump();
        ASSERT_EQ(record->state, kPackageLoaded) << "round " << round;
        ASSERT_NE(bkFindResource(first, kResourceSTAB, 0), nullptr);
        record->resourceChain = HoldPair(first, second, HoldPair(second, 0, nullptr));
        ASSERT_NE(record->resourceChain->next->first, nullptr);

        handler_->RequestPackage("tables", 0, nullptr, 1, 0, nullptr);
        ASSERT_EQ(record->state, kPackageIdle) << "round " << round;
        EXPECT_EQ(record->resourceChain, nullptr) << "the record forgets the chain it let go";
        EXPECT_EQ(bkFindResource(first, kResourceSTAB, 0), nullptr) << "round " << round;
        EXPECT_EQ(bkFindResource(second, kResourceSTAB, 0), nullptr) << "round " << round;
    }
    EXPECT_EQ(packageHeap_.LiveBlocks(), before);
}

// A record whose read is cancelled before the package arrived lets go of its chain too.
TEST_F(PackageResourceChain, ACancelledReadLetsGoOfTheChain)
{
    loader_->files["tables"] = TwoTablePackage();
    loader_->deferred = true;
    const uint32_t before = packageHeap_.LiveBlocks();
    PackageRecord* record = Request("tables");
    ASSERT_NE(record, nullptr);
    Pump(1);
    ASSERT_EQ(record->state, kPackageLoading);
    record->resourceChain = HoldPair(0, 0, HoldPair(0, 0, nullptr));
    handler_->RequestPackage("tables", 0, nullptr, 1, 0, nullptr);
    EXPECT_EQ(record->state, kPackageIdle);
    EXPECT_EQ(record->resourceChain, nullptr);
    // The read the loader still held arrives for nobody and goes.
    loader_->ServeAll();
    Pump(1);
    EXPECT_EQ(packageHeap_.LiveBlocks(), before);
}

} // namespace
} // namespace resource_tests
