// Finding a package's record by name hash, and detaching a loaded package from its data
// block: the header copy that takes its place, the filename table and resources that stay,
// and the memory that goes.

#include "platform/kernel/files/package_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/memory/memory.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/test_resources.h"

namespace {

using test_support::Bytes;
using test_support::GetU32;
using test_support::PackedNameHash;

// Resident data large enough that its freeing shows in the heap's free space.
constexpr uint32_t kBulkBytes = 96 << 10;
// What the header copy and its package record take back.
constexpr uint32_t kHeaderCopySlack = 4096;

class PackageDetach : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_ = packageHeap_.LiveBlocks();
        bkInitResources();
        bkInitFiles();
        log_ = &test_support::InstallTestHandlers();
    }
    void TearDown() override
    {
        bkReleaseAllResources();
        test_support::RemoveTestHandlers();
        bkShutdownFiles();
        bkShutdownResources();
        EXPECT_EQ(packageHeap_.LiveBlocks(), start_) << "package memory leaked";
    }
    static Bytes Package(uint32_t flags)
    {
        test_support::PackageWriterOptions options;
        options.flags = flags;
        options.infoA = 0;
        test_support::PackageWriter writer(options);
        writer.Add("alpha", "USER", Bytes(16, 0xA1));
        writer.Add("bulk", "TEXR", Bytes(kBulkBytes, 0xB2));
        writer.Add("gamma", "MTRL", Bytes(8, 0xC3));
        return writer.Build();
    }
    ::Package* Load(const Bytes& bytes)
    {
        ::Package* package = nullptr;
        EXPECT_EQ(test_support::LoadPackageImage(bytes, "detachable.pc", &package), 0);
        if (package != nullptr)
            bkFixupPackageResources(package, "PAKLOADED");
        return package;
    }
    static uint32_t HeapFree()
    {
        return bkGetHeapFreeSize(nullptr, MemoryCategoryTable[kMemCategoryPackageData].heap, 0, 0);
    }

    test_support::PackageTestHeap packageHeap_;
    int64_t start_ = 0;
    test_support::HandlerLog* log_ = nullptr;
};

struct EntryCase {
    const char* name;
    uint32_t key;      // 0: the hash of `record`
    const char* record;
    bool found;
};

void PrintTo(const EntryCase& c, std::ostream* out)
{
    *out << c.name;
}

class PackageEntrySearch : public PackageDetach, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(PackageEntrySearch, FindsTheRecordOfItsNameHashOrNone)
{
    ::Package* package = Load(Package(0));
    ASSERT_NE(package, nullptr);
    const EntryCase& c = GetParam();
    const uint32_t key = c.record != nullptr ? PackedNameHash(c.record) : c.key;
    const uint8_t* entry = bkFindPackageEntry(package, key);
    if (c.found) {
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(bkReadU32(entry, kRecordNameHash), key);
        // It is a record of the package's own table.
        EXPECT_GE(entry, package->records);
        EXPECT_LT(entry, package->records + package->header.recordCount * kPackageRecordSize);
    } else {
        EXPECT_EQ(entry, nullptr);
    }
    bkReleasePackage(package, 0);
}

// The three names sort by hash; keys below, between and above them are absent.
uint32_t SortedHash(int index)
{
    uint32_t hashes[3] = {PackedNameHash("alpha"), PackedNameHash("bulk"), PackedNameHash("gamma")};
    std::sort(hashes, hashes + 3);
    return hashes[index];
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PackageEntrySearch,
    ::testing::Values(EntryCase{"first", SortedHash(0), nullptr, true}, EntryCase{"middle", SortedHash(1), nullptr, true},
                      EntryCase{"last", SortedHash(2), nullptr, true},
                      EntryCase{"below_the_first", SortedHash(0) - 1, nullptr, false},
                      EntryCase{"between_two", SortedHash(0) + 1, nullptr, false},
                      EntryCase{"above_the_last", SortedHash(2) + 1, nullptr, false}),
    test_support::CaseNameFrom(&EntryCase::name));

TEST_F(PackageDetach, AnEmptyOrMissingTableFindsNothing)
{
    EXPECT_EQ(bkFindPackageEntry(nullptr, PackedNameHash("alpha")), nullptr);
    ::Package* package = Load(Package(kPackageDetachable));
    ASSERT_NE(package, nullptr);
    ASSERT_EQ(bkCopyPackageRecord(&package), 1);
    // The header copy has no records.
    EXPECT_EQ(bkFindPackageEntry(package, PackedNameHash("alpha")), nullptr);
    bkReleasePackage(package, 0);
}

TEST_F(PackageDetach, TheHeaderCopyTakesThePlaceOfTheDataBlock)
{
    const Bytes file = Package(kPackageDetachable);
    ::Package* package = Load(file);
    ASSERT_NE(package, nullptr);
    ::Package* const original = package;
    const uint32_t id = package->id;
    uint8_t header[kPackageHeaderSize];
    std::memcpy(header, package->memory, kPackageHeaderSize);
    ASSERT_GT(package->memorySize, size_t(kBulkBytes));
    const uint32_t freeBefore = HeapFree();

    ASSERT_EQ(bkCopyPackageRecord(&package), 1);
    ASSERT_NE(package, original);
    // The copy's bytes are the header's, with flags, record count, filename blob size and
    // word 48 cleared; the record table beside them is gone.
    ASSERT_EQ(package->memorySize, size_t(kPackageHeaderSize));
    for (uint32_t offset = 0; offset < kPackageHeaderSize; offset += 4) {
        const bool cleared = offset == kHeaderFlags || offset == kHeaderRecordCount || offset == kHeaderFilenameSize ||
                             offset == kHeaderWord48;
        EXPECT_EQ(bkReadU32(package->memory, offset), cleared ? 0u : bkReadU32(header, offset)) << "offset " << offset;
    }
    EXPECT_EQ(package->records, nullptr);
    EXPECT_EQ(package->state, nullptr);
    EXPECT_EQ(package->header.recordCount, 0u);
    EXPECT_EQ(package->flags, 0u);
    EXPECT_EQ(package->id, id);
    EXPECT_STREQ(package->name, "detachable");
    // The data block went back to the heap; the filename table stayed.
    EXPECT_GE(HeapFree(), freeBefore + kBulkBytes - kHeaderCopySlack);
    EXPECT_NE(bkFindFilenameTable(id), nullptr);
    // The resources stay registered and unreleased: they hold their own copies.
    EXPECT_TRUE(log_->released.empty());
    for (const char* name : {"alpha", "bulk", "gamma"})
        EXPECT_NE(bkFindResource(PackedNameHash(name), kResourceAnyType, 0), nullptr) << name;

    // A second detach finds nothing to do.
    ::Package* const copy = package;
    EXPECT_EQ(bkCopyPackageRecord(&package), 1);
    EXPECT_EQ(package, copy);

    // Releasing the copy releases the filename table; the resources keep the use the
    // package held and stay until the registry releases them.
    bkReleasePackage(package, 0);
    EXPECT_EQ(bkFindFilenameTable(id), nullptr);
    EXPECT_TRUE(log_->released.empty());
    EXPECT_NE(bkFindResource(PackedNameHash("bulk"), kResourceAnyType, 0), nullptr);
}

TEST_F(PackageDetach, APackageWithoutTheFlagIsLeftAsItIs)
{
    ::Package* package = Load(Package(0));
    ASSERT_NE(package, nullptr);
    ::Package* const original = package;
    const uint8_t* records = package->records;
    EXPECT_EQ(bkCopyPackageRecord(&package), 1);
    EXPECT_EQ(package, original);
    EXPECT_EQ(package->records, records);
    EXPECT_EQ(package->header.recordCount, 3u);
    bkReleasePackage(package, 0);
}

TEST_F(PackageDetach, NullAnswersZero)
{
    EXPECT_EQ(bkCopyPackageRecord(nullptr), 0);
    ::Package* none = nullptr;
    EXPECT_EQ(bkCopyPackageRecord(&none), 0);
}

TEST_F(PackageDetach, ACopyThatCannotBeMadeLeavesThePackageAttached)
{
    ::Package* package = Load(Package(kPackageDetachable));
    ASSERT_NE(package, nullptr);
    ::Package* const original = package;
    test_support::FullHeap full;
    AllocParams& category = MemoryCategoryTable[kMemCategoryPackageHeader];
    bkHeap* const previous = category.heap;
    category.heap = full.get();
    test_support::AllocatorMessageCapture messages;
    const int result = bkCopyPackageRecord(&package);
    category.heap = previous;
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(messages.Contains("bkCopyPackageRecord: no memory"));
    EXPECT_EQ(package, original);
    EXPECT_EQ(package->header.recordCount, 3u);
    EXPECT_NE(bkFindPackageEntry(package, PackedNameHash("gamma")), nullptr);
    // Once memory is there the detach goes through.
    EXPECT_EQ(bkCopyPackageRecord(&package), 1);
    EXPECT_NE(package, original);
    bkReleasePackage(package, 0);
}

} // namespace
