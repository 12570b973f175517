// Entity-class resources carried by packages: the kernel fixes them up with the world
// system's loader, the resource manager binds their handles, and instances and the
// designer-data reader take the laid-out fields from them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/designer/entity_class.h"
#include "engine/designer/entity_class_resource.h"
#include "engine/registry/data_reader.h"
#include "engine/resources/resource_fixture.h"
#include "engine/startup/resource_types.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/refd_writer.h"

namespace {

using test_support::DesignerDataWriter;
using test_support::MessageCapture;
using test_support::PackageWriter;
using test_support::PackedNameHash;
using test_support::RefdWriter;

constexpr uint32_t kPropsWeight = 0xb0000001;
constexpr uint32_t kDirection = 0xb0000002;

struct PropsValues {
    float weight;
    int32_t spare;
};

class Props : public CQEntityClass {
public:
    Props() { className = "Props"; typeHash = HashName("Props"); }
    void InitDefaults(const AllocParams*) override { values = {1.0f, 0}; }
    PropsValues values;
};

class EntityClassPackages : public resource_tests::ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        InstallEntityClassResourceHandlers();
        RegisterTypeModule(1, &descriptor_, &field_);
    }
    void TearDown() override
    {
        ClearTypeModules();
        RemoveEntityClassResourceHandlers();
        ResourceTest::TearDown();
    }
    PackageRecord* Load(const char* name, const std::vector<uint8_t>& refd)
    {
        PackageWriter writer;
        writer.Add("props fields", "REFD", refd);
        loader_->files[name] = writer.Build();
        PackageRecord* record = Request(name);
        Pump();
        return record;
    }
    static std::vector<uint8_t> PropsRecord()
    {
        return RefdWriter(HashName("Props"), 0).Field(kPropsWeight, kPropFloat).Field(kDirection, kPropVector3).Build();
    }

    FieldDescriptor field_ = {kPropsWeight, kPropFloat, 0};
    TypeDescriptor descriptor_ = {CreateEntityClassOf<Props>, sizeof(PropsValues), 4, "Props", 0, 1, 0, 0, 0, nullptr};
};

TEST_F(EntityClassPackages, AnInstanceIsBoundToTheResourceItsPackageHolds)
{
    PackageRecord* package = Load("props", PropsRecord());
    ASSERT_NE(package, nullptr);
    auto* props = static_cast<Props*>(
        CreateEntityClassInstanceFromResource(&descriptor_, PackedNameHash("props fields"), package, 1, nullptr));
    ASSERT_NE(props, nullptr);
    ASSERT_NE(props->resource, nullptr);
    EXPECT_EQ(props->attributes.count, 2u);
    PropertyRef ref = PropertyRef::Init();
    ASSERT_EQ(props->FindProperty(kPropsWeight, &ref), 1);
    EXPECT_EQ(ref.address, &props->values.weight);
    ASSERT_EQ(props->FindProperty(kDirection, &ref), 1);
    EXPECT_EQ(static_cast<uint8_t*>(ref.address), props->Attributes() + sizeof(PropsValues));
    props->Release();

    // A resource the package does not hold leaves the instance unbound, and no handle behind.
    Props* plain = static_cast<Props*>(
        CreateEntityClassInstanceFromResource(&descriptor_, PackedNameHash("no such fields"), package, 1, nullptr));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->resource, nullptr);
    EXPECT_EQ(plain->values.weight, 1.0f);
    plain->Release();
}

TEST_F(EntityClassPackages, TheReaderReadsARecordsValuesThroughItsResource)
{
    ASSERT_NE(Load("props", PropsRecord()), nullptr);
    for (bool binary : {true, false}) {
        DesignerDataWriter data(binary);
        data.String("Props").Int(1).Hash(0).Hash(0).Hash(PackedNameHash("props fields")).Int(9);
        if (!binary)
            data.String("m_weight").String("Float");
        data.Float(7.5f);
        if (!binary)
            data.String("m_direction").String("Vector3");
        data.Float(1).Float(2).Float(3);
        if (!binary)
            data.String("end");
        data.String("after");
        const std::vector<uint8_t> bytes = data.Bytes();
        CQDataReader reader;
        reader.StartStream(bytes.data(), bytes.size());
        if (binary)
            reader.flags |= CQDataReader::kFlagHashedNames;
        auto* props = static_cast<Props*>(reader.ReadEntityInstance(nullptr, 1, 0, nullptr));
        ASSERT_NE(props, nullptr);
        EXPECT_EQ(props->values.weight, 7.5f);
        EXPECT_NE(props->flags & CQEntityClass::kFlagRead, 0u);
        PropertyRef ref = PropertyRef::Init();
        ASSERT_EQ(props->FindProperty(kDirection, &ref), 1);
        EXPECT_EQ(static_cast<Vector3*>(ref.address)->z, 3.0f);
        char next[16];
        reader.ReadString(next, sizeof next);
        EXPECT_STREQ(next, "after") << binary;
        props->Release();
    }
}

TEST_F(EntityClassPackages, ABadResourceStaysUnboundWithItsMessage)
{
    std::vector<uint8_t> refd = PropsRecord();
    bkWriteU32(refd.data(), kRefdSlotCount, 6);
    MessageCapture messages;
    PackageRecord* package = Load("props", refd);
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(messages.Has("LoadEntityClassResource:"));
    Props* props = static_cast<Props*>(
        CreateEntityClassInstanceFromResource(&descriptor_, PackedNameHash("props fields"), package, 1, nullptr));
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->resource, nullptr);
    props->Release();
}

// Records whose values hold records: designer data nests them no deeper than the reader allows.
// A record whose class hash names no class is laid out for the base class, its extra fields
// from the start of the block, where Props keeps its own: an instance of Props is not bound
// to it, keeps its defaults and says so once.
TEST_F(EntityClassPackages, ARecordLaidOutForASmallerClassIsNotBoundToALargerOne)
{
    const std::vector<uint8_t> refd =
        RefdWriter(HashName("NoSuchClass"), 0).Field(kDirection, kPropVector3).Build();
    PackageRecord* package = Load("props", refd);
    ASSERT_NE(package, nullptr);
    MessageCapture messages;
    Props* props = static_cast<Props*>(
        CreateEntityClassInstanceFromResource(&descriptor_, PackedNameHash("props fields"), package, 1, nullptr));
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->resource, nullptr);
    EXPECT_EQ(props->values.weight, 1.0f);
    EXPECT_EQ(messages.CountStartingWith("CreateEntityClassInstance:"), 1);
    props->Release();
}

TEST_F(EntityClassPackages, RecordsNestedPastTheReadersLimitStopIt)
{
    constexpr uint32_t kChild = 0xb0000003;
    ASSERT_NE(Load("props", RefdWriter(HashName("Props"), kClassOwnsMemory).Field(kChild, kPropEntityClass).Build()),
              nullptr);
    for (int depth : {CQDataReader::kMaxNesting, CQDataReader::kMaxNesting + 1}) {
        DesignerDataWriter data(true);
        for (int level = 0; level < depth; ++level)
            data.String("Props").Int(1).Hash(0).Hash(0).Hash(PackedNameHash("props fields")).Int(2).Hash(1).Int(1);
        data.String("<noentclass>");
        const std::vector<uint8_t> bytes = data.Bytes();
        CQDataReader reader;
        reader.StartStream(bytes.data(), bytes.size());
        reader.flags |= CQDataReader::kFlagHashedNames;
        MessageCapture messages;
        CQEntityClass* outer = reader.ReadEntityInstance(nullptr, 1, 0, nullptr);
        ASSERT_NE(outer, nullptr);
        const bool tooDeep = depth > CQDataReader::kMaxNesting;
        EXPECT_EQ(messages.Has("CQDataReader::ReadEntityInstance:"), tooDeep) << depth;
        EXPECT_EQ(reader.RanOut(), tooDeep) << depth;
        EXPECT_EQ(reader.nesting, 0);
        outer->Release();  // and with it every level it holds
    }
}

} // namespace
