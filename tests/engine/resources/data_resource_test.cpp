// A data handle owns the bytes it holds, wherever its package keeps the record: in the
// package's memory block, in a copy the package made, or in the package's file. Unloading it
// and releasing the package free each block once, and its bytes outlive a package that is
// released or detached before it.

#include "resource_fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/resources/small_resources.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/memory/memory.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/temp_folder.h"

namespace resource_tests {
namespace {

using test_support::PackedNameHash;

constexpr char kRecordName[] = "blob";
// Free blocks smaller than this hold no record bytes worth covering.
constexpr uint32_t kSmallestFill = 64;
constexpr uint8_t kFillByte = 0xEE;

// The record's bytes: no run of the fill byte, so freed memory that was filled shows.
Bytes Payload()
{
    Bytes bytes(200);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

Bytes Held(const DataResource& handle)
{
    if (handle.data == nullptr)
        return {};
    const auto* at = static_cast<const uint8_t*>(handle.data);
    return Bytes(at, at + handle.size);
}

// Fills every free byte of `heap`, so that a pointer kept into memory given back to it reads
// the fill instead of the bytes that were there.
void FillFreeMemory(bkHeap* heap)
{
    AllocParams params;
    CopyAllocationDescriptor(&params, &MemoryCategoryTable[kMemCategoryTests]);
    params.heap = heap;
    params.flags |= kAllocNoPool;
    std::vector<void*> taken;
    for (;;) {
        uint32_t largest = 0;
        bkGetHeapFreeSize(&largest, heap, 0, 0);
        if (largest < kSmallestFill)
            break;
        void* block = bkAlloc(largest, &params, kAllocKindRaw, 0, nullptr, 0);
        if (block == nullptr)
            break;
        std::memset(block, kFillByte, largest);
        taken.push_back(block);
    }
    for (void* block : taken)
        bkFree(block, 1);
}

struct HeldCase {
    const char* name;
    const char* type;   // STRD stays in the package's block; other types get copies of their own
    bool onDisk;        // only the header and records are resident: the read goes to the file
};

void PrintTo(const HeldCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.type << (c.onDisk ? ", on disk)" : ", in memory)");
}

class DataResourceTest : public ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        // The fixture's own services hold package blocks until its tear-down.
        startBlocks_ = packageHeap_.LiveBlocks();
    }
    // A package with the record, loaded as the loader does, keeping its file open.
    Package* LoadPackage(const HeldCase& c)
    {
        test_support::PackageWriterOptions options;
        options.residentHeaderOnly = c.onDisk;
        test_support::PackageWriter writer(options);
        writer.Add("first", "USER", Bytes(40, 0x11));
        writer.Add(kRecordName, c.type, Payload());
        const std::string path = folder_.File("held.pc");
        EXPECT_TRUE(writer.Write(path));
        Package* package = nullptr;
        EXPECT_EQ(test_support::LoadPackageFile(path, &package), 0);
        return package;
    }
    bool FreedWrongly() const
    {
        return messages_.Contains("freed twice") || messages_.Contains("is not a block");
    }

    test_support::TempFolder folder_;
    test_support::AllocatorMessageCapture messages_;
    int64_t startBlocks_ = 0;
};

class DataResourceHeld : public DataResourceTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(DataResourceHeld, UnloadThenPackageReleaseFreesEveryBlockOnce)
{
    Package* package = LoadPackage(GetParam());
    ASSERT_NE(package, nullptr);
    {
        DataResource handle(0, PackedNameHash(kRecordName));
        ASSERT_EQ(handle.Fixup(package), 1);
        EXPECT_EQ(Held(handle), Payload());
        // Binding again lets the first copy go.
        ASSERT_EQ(handle.Fixup(package), 1);
        EXPECT_EQ(Held(handle), Payload());
        handle.Unload();
        EXPECT_EQ(handle.data, nullptr);
        EXPECT_EQ(handle.size, 0);
    }
    bkReleasePackage(package, 0);
    EXPECT_FALSE(FreedWrongly()) << messages_.Text();
    EXPECT_EQ(packageHeap_.LiveBlocks(), startBlocks_) << "package memory leaked";
}

TEST_P(DataResourceHeld, ItsBytesOutliveTheReleasedPackage)
{
    Package* package = LoadPackage(GetParam());
    ASSERT_NE(package, nullptr);
    {
        DataResource handle(0, PackedNameHash(kRecordName));
        ASSERT_EQ(handle.Fixup(package), 1);
        bkReleasePackage(package, 0);
        FillFreeMemory(packageHeap_.Heap());
        EXPECT_EQ(Held(handle), Payload());
        // Let go still bound: the destructor frees what the handle holds.
    }
    EXPECT_FALSE(FreedWrongly()) << messages_.Text();
    EXPECT_EQ(packageHeap_.LiveBlocks(), startBlocks_) << "package memory leaked";
}

INSTANTIATE_TEST_SUITE_P(Records, DataResourceHeld,
                         ::testing::Values(HeldCase{"in_the_package_block", "STRD", false},
                                           HeldCase{"in_the_package_copy", "USER", false},
                                           HeldCase{"in_the_file", "STRD", true}),
                         test_support::CaseNameFrom(&HeldCase::name));

TEST_F(DataResourceTest, ItsBytesStayReadableAfterThePackageIsDetached)
{
    test_support::PackageWriterOptions options;
    options.flags = kPackageDetachable;
    test_support::PackageWriter writer(options);
    writer.Add("first", "USER", Bytes(40, 0x11));
    writer.Add(kRecordName, "STRD", Payload());
    loader_->files["stage"] = writer.Build();
    PackageRecord* record = Request("stage");
    ASSERT_NE(record, nullptr);
    auto* handle = new DataResource(0, PackedNameHash(kRecordName));
    ASSERT_EQ(CQResource::Register(handle, int32_t(record->id), 0, 1, 0, 0), handle);

    Pump();
    ASSERT_EQ(record->state, kPackageLoaded);
    ASSERT_NE(record->package, nullptr);
    // Only the header copy is left: the data block went.
    ASSERT_EQ(record->package->records, nullptr);
    ASSERT_TRUE(handle->IsBound());
    FillFreeMemory(packageHeap_.Heap());
    EXPECT_EQ(Held(*handle), Payload());

    ASSERT_NE(handler_->RequestPackage("stage", 0, nullptr, 0, 0, nullptr), nullptr);
    Pump(1);
    EXPECT_EQ(record->state, kPackageIdle);
    EXPECT_FALSE(handle->IsBound());
    EXPECT_EQ(handle->data, nullptr);
    handle->Release();
    EXPECT_FALSE(FreedWrongly()) << messages_.Text();
}

} // namespace
} // namespace resource_tests
