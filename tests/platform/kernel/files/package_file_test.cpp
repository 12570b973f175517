#include "platform/kernel/files/package_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/app/window_settings.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"
#include "support/loader_session.h"
#include "support/message_capture.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/base/name_hash.h"
#include "support/package_writer.h"
#include "support/test_resources.h"

namespace {

using test_support::Bytes;
using test_support::GetU32;
using test_support::PutU32;

class PackageFile : public ::testing::Test {
protected:
    test_support::PackageTestHeap packageHeap_;
    void SetUp() override
    {
        start_ = packageHeap_.LiveBlocks();
        bkInitResources();
        bkInitFiles();
        log_ = &test_support::InstallTestHandlers();
        baseline_ = packageHeap_.LiveBlocks();
    }
    void TearDown() override
    {
        bkSetDisplayState(0);
        bdSetDisplayFlags(0);
        bkReleaseAllResources();
        test_support::RemoveTestHandlers();
        bkShutdownFiles();
        bkShutdownResources();
        EXPECT_EQ(packageHeap_.LiveBlocks(), start_);
    }
    static Bytes Word(uint32_t value)
    {
        Bytes bytes(4);
        PutU32(bytes, 0, value);
        return bytes;
    }
    Package* Load(const Bytes& bytes, const char* name)
    {
        Package* package = nullptr;
        EXPECT_EQ(test_support::LoadPackageImage(bytes, name, &package), 0);
        return package;
    }
    int64_t start_ = 0;
    int64_t baseline_ = 0;  // with the registry up
    test_support::HandlerLog* log_ = nullptr;
};

Bytes SimplePackage(const test_support::PackageWriterOptions& options = {})
{
    test_support::PackageWriter writer(options);
    writer.Add("first", "USER", Bytes(8, 1));
    writer.Add("second", "TEXR", Bytes(20, 2));
    return writer.Build();
}

struct DamageCase {
    const char* what;
    uint32_t offset;
    uint32_t value;
    int code;
};

TEST_F(PackageFile, DamagedHeadersAndTablesGetTheirCompletionCodes)
{
    const Bytes good = SimplePackage();
    const uint32_t recordTable = GetU32(good, kHeaderRecordTable) * 64;
    const DamageCase cases[] = {
        {"version 163", kHeaderVersion, 163, 3},
        {"compressed body", kHeaderFlags, kPackageCompressed, 3},
        {"not loadable", kHeaderFlags, kPackageNotLoadable, 3},
        {"fixed-up flag from a file", kHeaderFlags, kPackageFixedUp, 3},
        {"keep flag from a file", kHeaderFlags, kPackageKeepMemory, 3},
        {"block size 0", kHeaderBlockSize, 0, 3},
        {"block size 48", kHeaderBlockSize, 48, 3},
        {"negative block size", kHeaderBlockSize, 0x80000000u, 3},
        {"loaded part beyond the file", kHeaderBodySize, 1, 3},
        {"no records", kHeaderRecordCount, 0, 4},
        {"record table beyond the data", kHeaderRecordTable, 0x1000, 8},
        {"record table over the header", kHeaderRecordTable, 0, 8},
        {"more records than the data", kHeaderRecordCount, 0x08000000, 8},
        {"filename blob beyond the file", kHeaderFilenameSize, 0x7FFFFFFF, 4},
        {"record data beyond the file", recordTable + kRecordDataSize, 0xFFFFFFF0u, 8},
        {"record offset beyond the file", recordTable + kRecordDataOffset, 0x00FFFFFF, 8},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good;
        PutU32(bytes, c.offset, c.value);
        if (c.offset == kHeaderBodySize)
            PutU32(bytes, kHeaderLoadedSize, uint32_t(bytes.size()));
        Package* package = nullptr;
        EXPECT_EQ(test_support::LoadPackageImage(bytes, "damaged.pc", &package), c.code);
        EXPECT_EQ(package, nullptr);
        EXPECT_EQ(packageHeap_.LiveBlocks(), baseline_);
    }
}

TEST_F(PackageFile, UnsortedRecordsAreRejected)
{
    Bytes bytes = SimplePackage();
    const uint32_t table = GetU32(bytes, kHeaderRecordTable) * 64;
    const uint32_t firstHash = GetU32(bytes, table + kRecordNameHash);
    PutU32(bytes, table + kRecordNameHash, GetU32(bytes, table + kPackageRecordSize + kRecordNameHash));
    PutU32(bytes, table + kPackageRecordSize + kRecordNameHash, firstHash);
    Package* package = nullptr;
    EXPECT_NE(test_support::LoadPackageImage(bytes, "unsorted.pc", &package), 0);
}

TEST_F(PackageFile, SetupNamesThePackageAndHashesItsIdFromTheSeed)
{
    test_support::PackageWriterOptions options;
    options.idSeed = 0x1234;
    Package* package = Load(SimplePackage(options), "levels/arena.pc");
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->id, HashPath("LEVELS\\ARENA.PC", '/', '\\', 0x1234));
    EXPECT_STREQ(package->name, "levels/arena");
    EXPECT_STREQ(reinterpret_cast<const char*>(package->memory + kHeaderName), "levels/arena");
    EXPECT_EQ(package->flags & (kPackageInMemory | kPackageSetUp), kPackageInMemory | kPackageSetUp);
    EXPECT_EQ(package->flags & kPackageFixedUp, 0u);
    bkReleasePackage(package, 0);
}

TEST_F(PackageFile, FixupVisitsTypesInTheFixedOrderAndSkipsSpatialData)
{
    test_support::PackageWriter writer;
    const char* types[] = {"SEQU", "STRD", "SPAT", "TEXR", "VTXD", "REFD", "LIPS", "ZZZZ"};
    for (const char* type : types)
        writer.Add(std::string("res_") + type, type, Word(7));
    Package* package = Load(writer.Build(), "order.pc");
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(bkFixupPackageResources(package, "PAKLOADED"), 6);
    const std::vector<int> expected = {kResourceREFD, kResourceVTXD, kResourceTEXR, kResourceLIPS, kResourceSTRD,
                                       kResourceSEQU};
    EXPECT_EQ(log_->fixedTypes, expected);
    EXPECT_EQ(bkFixupPackageResources(package, "PAKLOADED"), 0);
    bkReleasePackage(package, 0);
}

TEST_F(PackageFile, DeviceTypesAreLeftToTheDisplayWhileItHoldsThem)
{
    test_support::PackageWriter writer;
    writer.Add("texture", "TEXR", Word(1));
    writer.Add("material", "MTRL", Word(2));
    writer.Add("indices", "IDXB", Word(3));
    Package* package = Load(writer.Build(), "device.pc");
    ASSERT_NE(package, nullptr);
    bkSetDisplayState(kDisplayStateDeviceResources);
    EXPECT_EQ(bkFixupPackageResources(package, "PAKLOADED"), 1);
    EXPECT_EQ(log_->fixedTypes, std::vector<int>{kResourceIDXB});
    bkSetDisplayState(0);
    bkReleasePackage(package, 0);
}

TEST_F(PackageFile, TheNoRenderingDisplayFlagLeavesDeviceTypesToTheKernel)
{
    // The same bit in the display flags word means something else: the kernel fixes up.
    test_support::PackageWriter writer;
    writer.Add("texture", "TEXR", Word(1));
    writer.Add("indices", "IDXB", Word(3));
    Package* package = Load(writer.Build(), "device.pc");
    ASSERT_NE(package, nullptr);
    bdSetDisplayFlags(kDisplayFlagNoRendering);
    EXPECT_EQ(bkFixupPackageResources(package, "PAKLOADED"), 2);
    EXPECT_EQ(log_->fixedTypes, (std::vector<int>{kResourceIDXB, kResourceTEXR}));
    bdSetDisplayFlags(0);
    bkReleasePackage(package, 0);
}

TEST_F(PackageFile, ResourcesAreRegisteredWithTheirRecordWordAndReleasedWithThePackage)
{
    test_support::PackageWriter writer;
    writer.Add("hero", "ACTR", Word(0xABCD), 77);
    Package* package = Load(writer.Build(), "hero.pc");
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(bkFixupPackageResources(package, "PAKLOADED"), 1);
    const uint32_t hash = HashNameExact("hero");
    bkResource* resource = bkFindResource(hash, kResourceACTR, 0);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->useCount, 1u);
    EXPECT_EQ(resource->recordWord, 77u);
    EXPECT_EQ(reinterpret_cast<test_support::TestResource*>(resource)->firstWord, 0xABCDu);
    bkReleasePackage(package, 0);
    EXPECT_EQ(bkFindResource(hash, kResourceACTR, 0), nullptr);
    EXPECT_EQ(log_->released, std::vector<uint32_t>{hash});
}

TEST_F(PackageFile, SecondPackageSharesARegisteredResourceAndDropsItsCopy)
{
    test_support::PackageWriter writer;
    writer.Add("shared", "SAMP", Word(5));
    const Bytes bytes = writer.Build();
    Package* first = Load(bytes, "first.pc");
    ASSERT_NE(first, nullptr);
    bkFixupPackageResources(first, "PAKLOADED");
    const int64_t afterFirst = packageHeap_.LiveBlocks();

    Package* second = Load(bytes, "second.pc");
    ASSERT_NE(second, nullptr);
    // The second package needs no copy of the record: only its memory, record and table.
    EXPECT_EQ(packageHeap_.LiveBlocks() - afterFirst, 3);
    EXPECT_EQ(bkFixupPackageResources(second, "PAKLOADED"), 1);
    bkResource* resource = bkFindResource(HashNameExact("shared"), kResourceSAMP, 0);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->useCount, 2u);
    EXPECT_EQ(log_->fixedTypes.size(), 1u);

    bkReleasePackage(first, 0);
    EXPECT_EQ(resource->useCount, 1u);
    EXPECT_EQ(bkFindResource(HashNameExact("shared"), kResourceSAMP, 0), resource);
    bkReleasePackage(second, 0);
    EXPECT_EQ(bkFindResource(HashNameExact("shared"), kResourceSAMP, 0), nullptr);
}

// A record without data shares the resource another package registered under its name:
// the use it takes at fix-up goes back at release, whichever package goes first.
TEST_F(PackageFile, RecordWithoutDataGivesBackTheUseItTookOfAnotherPackagesResource)
{
    test_support::PackageWriter full;
    full.Add("strings", "STAB", Word(11));
    full.Add("logo", "TEXR", Word(1));
    full.Add("theme", "SAMP", Word(2));
    full.Add("props", "USER", Word(3));
    full.Add("curve", "CURV", Word(4));
    const Bytes fullBytes = full.Build();
    test_support::PackageWriter empty;
    empty.Add("strings", "STAB", Bytes());
    const Bytes emptyBytes = empty.Build();
    const uint32_t hash = HashNameExact("strings");

    for (const bool fullGoesFirst : {false, true}) {
        SCOPED_TRACE(fullGoesFirst ? "full package released first" : "empty package released first");
        log_->released.clear();
        Package* a = Load(fullBytes, "a.pc");
        ASSERT_NE(a, nullptr);
        bkFixupPackageResources(a, "PAKLOADED");
        bkResource* strings = bkFindResource(hash, kResourceSTAB, 0);
        ASSERT_NE(strings, nullptr);
        Package* b = Load(emptyBytes, "b.pc");
        ASSERT_NE(b, nullptr);
        bkFixupPackageResources(b, "PAKLOADED");
        EXPECT_EQ(strings->useCount, 2u);

        bkReleasePackage(fullGoesFirst ? a : b, 0);
        EXPECT_EQ(bkFindResource(hash, kResourceSTAB, 0), strings) << "the other package still holds it";
        EXPECT_EQ(strings->useCount, 1u);
        bkReleasePackage(fullGoesFirst ? b : a, 0);
        EXPECT_EQ(bkFindResource(hash, kResourceSTAB, 0), nullptr) << "a use was left behind";
        EXPECT_EQ(std::count(log_->released.begin(), log_->released.end(), hash), 1);
        int cursor = 0;
        EXPECT_EQ(bkNextResource(nullptr, &cursor), nullptr);
    }
}

// An empty record with no package holding its resource makes nothing, and the fix-up says so
// once, naming the record; the rest of the package goes on. One that shares is not reported.
TEST_F(PackageFile, AnEmptyRecordWithNothingToShareIsReportedOnce)
{
    test_support::PackageWriter empty;
    empty.Add("strings", "STAB", Bytes());
    empty.Add("props", "USER", Word(3));
    const Bytes emptyBytes = empty.Build();
    test_support::PackageWriter full;
    full.Add("strings", "STAB", Word(11));
    const Bytes fullBytes = full.Build();
    char named[16];
    std::snprintf(named, sizeof(named), "%08x", HashNameExact("strings"));

    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "another package holds the resource" : "nothing to share");
        Package* other = shared ? Load(fullBytes, "full.pc") : nullptr;
        if (other != nullptr)
            bkFixupPackageResources(other, "PAKLOADED");
        Package* package = Load(emptyBytes, "empty.pc");
        ASSERT_NE(package, nullptr);
        test_support::MessageCapture messages;
        EXPECT_EQ(bkFixupPackageResources(package, "PAKLOADED"), shared ? 2 : 1);
        EXPECT_NE(bkFindResource(HashNameExact("props"), kResourceUSER, 0), nullptr);
        int reports = 0;
        for (const std::string& line : messages.Messages())
            reports += line.rfind("bkFixupPackageResources:", 0) == 0 && line.find(named) != std::string::npos;
        EXPECT_EQ(reports, shared ? 0 : 1) << ::testing::PrintToString(messages.Messages());
        bkReleasePackage(package, 0);
        if (other != nullptr)
            bkReleasePackage(other, 0);
    }
}

TEST_F(PackageFile, HandlerFailureLeavesTheRecordUnresolvedAndTheRestGoesOn)
{
    test_support::PackageWriter writer;
    writer.Add("a", "USER", Word(1));
    writer.Add("b", "USER", Word(2));
    Package* package = Load(writer.Build(), "fail.pc");
    ASSERT_NE(package, nullptr);
    log_->refuseFixup = 1;
    EXPECT_EQ(bkFixupPackageResources(package, "PAKLOADED"), 0);
    EXPECT_EQ(log_->fixedTypes.size(), 2u);
    EXPECT_EQ(package->flags & kPackageFixedUp, kPackageFixedUp);
    log_->refuseFixup = 0;
    bkReleasePackage(package, 0);
}

TEST_F(PackageFile, UnregisteredResourcesAreFreedWithThePackage)
{
    test_support::PackageWriter writer;
    writer.Add("loose", "CURV", Word(9));
    Package* package = Load(writer.Build(), "loose.pc");
    ASSERT_NE(package, nullptr);
    log_->leaveUnregistered = 1;
    EXPECT_EQ(bkFixupPackageResources(package, "PAKLOADED"), 1);
    EXPECT_EQ(bkFindResource(HashNameExact("loose"), kResourceAnyType, 0), nullptr);
    bkReleasePackage(package, 0);  // the fixture checks that nothing is left
}

TEST_F(PackageFile, UseCountsFollowDropAddAndRefix)
{
    test_support::PackageWriter writer;
    writer.Add("x", "ANMT", Word(1));
    Package* package = Load(writer.Build(), "uses.pc");
    ASSERT_NE(package, nullptr);
    bkFixupPackageResources(package, "PAKLOADED");
    bkResource* resource = bkFindResource(HashNameExact("x"), kResourceANMT, 0);
    ASSERT_NE(resource, nullptr);
    bkPackageAddUses(package);
    EXPECT_EQ(resource->useCount, 2u);
    bkPackageDropUses(package);
    EXPECT_EQ(resource->useCount, 1u);
    // Another holder takes a use; refixing drops the package's own claim only.
    bkFindResourceAddRef(HashNameExact("x"), kResourceANMT);
    bkPackageRefix(package);
    EXPECT_EQ(resource->useCount, 2u);
    EXPECT_EQ(package->flags & kPackageFixedUp, 0u);
    bkReleasePackage(package, 0);
    bkReleaseResource(resource);
    bkReleaseResource(resource);
    EXPECT_EQ(bkFindResource(HashNameExact("x"), kResourceANMT, 0), nullptr);
}

TEST_F(PackageFile, PackageWithInformationWordPostsItsLoadEventAfterFixup)
{
    test_support::CompletionQueue loaded("MENULOADED");
    test_support::PackageWriterOptions options;
    options.infoA = 1;
    Package* package = Load(SimplePackage(options), "menus.pc");
    ASSERT_NE(package, nullptr);
    bkFixupPackageResources(package, "MENULOADED");
    test_support::Completion completion;
    ASSERT_TRUE(loaded.Next(&completion));
    // The event names the package without its file suffix.
    EXPECT_EQ(completion.parameter, "menus");
    EXPECT_EQ(completion.data.code, 0u);  // done
    EXPECT_TRUE(loaded.Empty());
    bkReleasePackage(package, 0);
}

TEST(PackageLayout, SectionDataStartsOnTheBlockAfterHeaderAreaAndStoredBody)
{
    struct Case {
        uint32_t blockSize;
        uint32_t storedBodySize;
        uint64_t sectionBase;  // the 400-byte header rounded up, plus the body, rounded up
    };
    const Case cases[] = {
        {64, 100, 576},      // 448 + 100 = 548
        {512, 0, 512},       // the header area alone
        {4096, 4096, 8192},  // already on a block boundary
        {1, 7, 407},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockSize);
        PackageHeader header{};
        header.blockSize = c.blockSize;
        header.storedBodySize = c.storedBodySize;
        EXPECT_EQ(bkPackageSectionDataBase(header), c.sectionBase);
    }
}

TEST(PackageNames, PackageFilesAreNamedPcButNotEnvironmentFiles)
{
    EXPECT_EQ(bkIsPackageFile("world.pc"), 1);
    EXPECT_EQ(bkIsPackageFile("world.pcx"), 1);
    EXPECT_EQ(bkIsPackageFile("envvars.pc"), 0);
    EXPECT_EQ(bkIsPackageFile("world.txt"), 0);
}

} // namespace
