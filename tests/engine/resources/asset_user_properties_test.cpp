#include "engine/resources/small_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/designer/entity_class.h"
#include "engine/resources/user_properties_data.h"
#include "engine/startup/resource_types.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"
#include "support/package_writer.h"

namespace {

using test_support::Bytes;
using test_support::PutU32;

constexpr char kTableRecord[] = "asset user properties table";
constexpr char kLoadEvent[] = "PAKLOADED";
constexpr uint32_t kCrateHash = 0x11112222u;
constexpr uint32_t kBarrelHash = 0x33334444u;
constexpr uint32_t kGhostHash = 0x55556666u;

int g_liveProps = 0;

class TestProps : public CQEntityClass {
public:
    TestProps() { ++g_liveProps; }
    ~TestProps() override { --g_liveProps; }
};

// Designer data of one property set: version and flag word, then the instance record.
std::string PropsText(const char* className)
{
    return std::string("# user properties\n1 0\n") + className + " 1 0 0 0 2 1.5 \"a \\\"b\\\" c\"\n";
}

// A user-properties record; entries with hash 0 still carry data, which must not be read.
Bytes UserRecord(const std::vector<std::pair<uint32_t, std::string>>& entries)
{
    const uint32_t count = uint32_t(entries.size());
    Bytes bytes(kUserPropertiesHeaderSize + count * kUserPropertiesEntrySize);
    PutU32(bytes, kUserPropertiesEntryCount, count);
    PutU32(bytes, kUserPropertiesEntriesOffset, kUserPropertiesHeaderSize);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = kUserPropertiesHeaderSize + i * kUserPropertiesEntrySize;
        PutU32(bytes, at + kUserPropertiesEntryHash, entries[i].first);
        PutU32(bytes, at + kUserPropertiesEntryData, uint32_t(bytes.size()));
        bytes.insert(bytes.end(), entries[i].second.begin(), entries[i].second.end());
    }
    return bytes;
}

Bytes PackageWith(const Bytes& record)
{
    test_support::PackageWriter writer;
    writer.Add("crate", "TEXR", Bytes(16, 1));
    writer.Add(kTableRecord, "USER", record);
    return writer.Build();
}

class AssetUserProperties : public ::testing::Test {
protected:
    test_support::PackageTestHeap packageHeap_;
    void SetUp() override
    {
        start_ = packageHeap_.LiveBlocks();
        g_liveProps = 0;
        bkInitResources();
        InstallResourceTypeHandlers();
        descriptors_[0] = EntityClassBaseDescriptor();
        descriptors_[0].factory = CreateEntityClassOf<TestProps>;
        descriptors_[0].className = "TestProps";
        RegisterTypeModule(1, descriptors_, nullptr);
    }
    void TearDown() override
    {
        for (Package* package : packages_)
            bkReleasePackage(package, 0);
        bkReleaseAllResources();
        RemoveResourceTypeHandlers();
        ClearTypeModules();
        bkShutdownResources();
        EXPECT_EQ(g_liveProps, 0);
        EXPECT_EQ(packageHeap_.LiveBlocks(), start_);
    }
    Package* Load(const Bytes& bytes, const char* name)
    {
        Package* package = nullptr;
        EXPECT_EQ(test_support::LoadPackageImage(bytes, name, &package), 0);
        if (package == nullptr)
            return nullptr;
        packages_.push_back(package);
        bkFixupPackageResources(package, kLoadEvent);
        return package;
    }
    static UserPropertiesEntry* Entry(AssetUserPropertiesTable& handle, uint32_t hash)
    {
        UserPropertiesData* table = handle.data;
        for (uint32_t i = 0; table != nullptr && i < table->entryCount; ++i) {
            if (table->entries[i].nameHash == hash)
                return &table->entries[i];
        }
        return nullptr;
    }

    int64_t start_ = 0;
    TypeDescriptor descriptors_[1];
    std::vector<Package*> packages_;
};

TEST_F(AssetUserProperties, FirstBindingMakesAnInstanceForEachUsedEntry)
{
    Package* package = Load(PackageWith(UserRecord({{kCrateHash, PropsText("TestProps")},
                                                    {0, PropsText("TestProps")},
                                                    {kBarrelHash, PropsText("testprops")},
                                                    {kGhostHash, PropsText("NoSuchClass")}})),
                            "props.pc");
    ASSERT_NE(package, nullptr);
    AssetUserPropertiesTable handle(int32_t(package->id));
    EXPECT_EQ(handle.nameHash, HashName("Asset user properties table"));
    EXPECT_EQ(handle.type, kResourceTypeUserProperties);
    ASSERT_EQ(handle.Fixup(nullptr), 1);
    ASSERT_NE(handle.data, nullptr);
    EXPECT_EQ(handle.GetData(), handle.data);
    EXPECT_EQ(handle.data->entryCount, 4u);
    EXPECT_EQ(handle.data->useCount, 1u);

    // Class names are matched by their case-folded hash; the unused entry is not read and
    // an unknown class leaves its entry without an instance.
    EXPECT_EQ(g_liveProps, 2);
    ASSERT_NE(Entry(handle, kCrateHash)->instance, nullptr);
    EXPECT_EQ(Entry(handle, kCrateHash)->instance->refCount, 1);
    EXPECT_NE(Entry(handle, kBarrelHash)->instance, nullptr);
    EXPECT_EQ(Entry(handle, kGhostHash)->instance, nullptr);
    EXPECT_EQ(Entry(handle, 0)->instance, nullptr);

    handle.Unload();
    EXPECT_EQ(g_liveProps, 0);
    EXPECT_EQ(handle.GetData(), nullptr);
}

TEST_F(AssetUserProperties, HandlesOfTwoPackagesShareOneTableConvertedOnce)
{
    const Bytes record = UserRecord({{kCrateHash, PropsText("TestProps")}, {kBarrelHash, PropsText("TestProps")}});
    Package* first = Load(PackageWith(record), "first.pc");
    Package* second = Load(PackageWith(record), "second.pc");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    AssetUserPropertiesTable a(int32_t(first->id));
    AssetUserPropertiesTable b(int32_t(second->id));
    ASSERT_EQ(a.Fixup(nullptr), 1);
    CQEntityClass* crate = Entry(a, kCrateHash)->instance;
    ASSERT_EQ(b.Fixup(nullptr), 1);
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.data->useCount, 2u);
    EXPECT_EQ(g_liveProps, 2);
    EXPECT_EQ(Entry(b, kCrateHash)->instance, crate);

    a.Unload();
    EXPECT_EQ(g_liveProps, 2);  // b still holds the table
    EXPECT_EQ(Entry(b, kCrateHash)->instance, crate);
    b.Unload();
    EXPECT_EQ(g_liveProps, 0);
}

TEST_F(AssetUserProperties, LastUnloadClearsTheReleasedInstancesAndALaterBindingMakesNewOnes)
{
    Package* package = Load(PackageWith(UserRecord({{kCrateHash, PropsText("TestProps")}})), "props.pc");
    ASSERT_NE(package, nullptr);
    UserPropertiesData* table =
        reinterpret_cast<UserPropertiesData*>(bkFindResource(AssetUserPropertiesNameHash(), kResourceTypeUserProperties, 0));
    ASSERT_NE(table, nullptr);

    AssetUserPropertiesTable handle(int32_t(package->id));
    ASSERT_EQ(handle.Fixup(nullptr), 1);
    handle.Unload();
    EXPECT_EQ(table->useCount, 0u);
    EXPECT_EQ(table->entries[0].instance, nullptr);

    ASSERT_EQ(handle.Fixup(nullptr), 1);
    EXPECT_EQ(g_liveProps, 1);
    EXPECT_NE(table->entries[0].instance, nullptr);
    handle.Unload();
    EXPECT_EQ(g_liveProps, 0);
}

TEST_F(AssetUserProperties, SecondUnloadOfOneHandleLeavesTheOtherHandlesInstances)
{
    Package* package = Load(PackageWith(UserRecord({{kCrateHash, PropsText("TestProps")}})), "props.pc");
    ASSERT_NE(package, nullptr);
    AssetUserPropertiesTable a(int32_t(package->id));
    AssetUserPropertiesTable b(int32_t(package->id));
    ASSERT_EQ(a.Fixup(nullptr), 1);
    ASSERT_EQ(b.Fixup(nullptr), 1);
    a.Unload();
    a.Unload();
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(b.data->useCount, 1u);
    EXPECT_EQ(g_liveProps, 1);
    b.Unload();
    EXPECT_EQ(g_liveProps, 0);
}

TEST_F(AssetUserProperties, PackageWithoutTheTableLeavesTheHandleUnbound)
{
    test_support::PackageWriter writer;
    writer.Add("crate", "TEXR", Bytes(16, 1));
    Package* package = Load(writer.Build(), "plain.pc");
    ASSERT_NE(package, nullptr);
    AssetUserPropertiesTable handle(int32_t(package->id));
    EXPECT_EQ(handle.Fixup(nullptr), 0);
    EXPECT_EQ(handle.data, nullptr);
    EXPECT_EQ(handle.GetData(), nullptr);
    handle.Unload();
    EXPECT_EQ(handle.Clone(nullptr), nullptr);
}

TEST_F(AssetUserProperties, RecordsThatDoNotHoldTheirEntriesAreRefused)
{
    const Bytes good = UserRecord({{kCrateHash, PropsText("TestProps")}});
    constexpr uint32_t kCutHeader = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        uint32_t offset;  // kCutHeader: cut the record to 8 bytes instead
        uint32_t value;
    };
    const Case cases[] = {
        {"header cut short", kCutHeader, 0},
        {"entries beyond the record", kUserPropertiesEntriesOffset, uint32_t(good.size())},
        // In 32 bits the end of the entries would wrap round to 4 and pass.
        {"entries whose end wraps 32 bits", kUserPropertiesEntriesOffset, 0xFFFFFFFCu},
        {"entry count beyond the record", kUserPropertiesEntryCount, 0x20000000u},
        {"data beyond the record", kUserPropertiesHeaderSize + kUserPropertiesEntryData, uint32_t(good.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes record = good;
        if (c.offset == kCutHeader)
            record.resize(8);
        else
            PutU32(record, c.offset, c.value);
        Package* package = Load(PackageWith(record), "damaged.pc");
        ASSERT_NE(package, nullptr);
        EXPECT_EQ(bkFindResource(AssetUserPropertiesNameHash(), kResourceTypeUserProperties, 0), nullptr);
        AssetUserPropertiesTable handle(int32_t(package->id));
        EXPECT_EQ(handle.Fixup(nullptr), 0);
        EXPECT_EQ(g_liveProps, 0);
        packages_.pop_back();
        bkReleasePackage(package, 0);
    }
}

TEST_F(AssetUserProperties, UnusedEntriesAndEmptyTablesAreAccepted)
{
    // An unused entry's data offset is never read, so it is not checked either.
    Bytes record = UserRecord({{0, PropsText("TestProps")}, {kCrateHash, PropsText("TestProps")}});
    PutU32(record, kUserPropertiesHeaderSize + kUserPropertiesEntryData, 0xFFFFFFF0u);
    Package* package = Load(PackageWith(record), "sparse.pc");
    ASSERT_NE(package, nullptr);
    AssetUserPropertiesTable handle(int32_t(package->id));
    ASSERT_EQ(handle.Fixup(nullptr), 1);
    EXPECT_EQ(handle.data->entryCount, 2u);
    EXPECT_EQ(g_liveProps, 1);
    handle.Unload();
    packages_.pop_back();
    bkReleasePackage(package, 0);  // else its table would be found for the next package too

    Package* empty = Load(PackageWith(UserRecord({})), "empty.pc");
    ASSERT_NE(empty, nullptr);
    AssetUserPropertiesTable none(int32_t(empty->id));
    ASSERT_EQ(none.Fixup(nullptr), 1);
    EXPECT_EQ(none.data->entryCount, 0u);
    EXPECT_EQ(none.data->entries, nullptr);
    none.Unload();
    EXPECT_EQ(g_liveProps, 0);
}

} // namespace
