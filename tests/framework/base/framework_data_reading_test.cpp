// Framework designer data as the program meets it: entity-class resources ("REFD") of
// framework classes, made by our writer, bound to the framework's classes and read by the
// real designer-data reader over the classes' defaults; then the same resources and records
// damaged case after case from fixed seeds (sizes, counts, keys, types): each case binds or
// stays unbound with its message, nothing is written outside the instance, and every block
// and handle a case makes is given back by its end.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/animation/actor_asset_creators.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/entity_class_resource.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/resource_creator.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/startup/resource_types.h"
#include "framework/base/framework_data_module.h"
#include "framework/base/framework_schema.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/heap_backend.h"
#include "support/designer_data_writer.h"
#include "support/designer_fuzz.h"
#include "support/entity_class_support.h"
#include "support/case_random.h"
#include "support/framework_data_fuzz.h"
#include "support/guard_page_bytes.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/refd_writer.h"

namespace {

using test_support::AllocatorMessageCapture;
using test_support::DesignerDataWriter;
using test_support::GuardPageBytes;
using test_support::RefdCreator;
using test_support::RefdWriter;

constexpr int kCasesPerSeed = 120;
constexpr uint32_t kSeeds[] = {5, 8, 65, 2026};
constexpr uint32_t kStaticSwitch = 0xfb7c9e24;
constexpr uint32_t kStaticEnum = 0xcf4204d5;
constexpr uint32_t kStaticMessage = 0xf10c9f57;
constexpr uint32_t kStaticSkippable = 0x2dee0747;
constexpr uint32_t kStaticSector = 0xfd5a27ee;
constexpr uint32_t kStaticSeconds = 0x6ebd31ed;

// The kernel's resources and the type index as the world system has them, with the engine's
// and the framework's modules.
class FrameworkDataReading : public ::testing::Test {
protected:
    void SetUp() override { scope_ = std::make_unique<test_support::FrameworkDataScope>(); }
    void TearDown() override { scope_.reset(); }

    static CQResource* HandleOf(EntityClassResource* record) { return test_support::FrameworkRecordHandle(record); }

    std::unique_ptr<test_support::FrameworkDataScope> scope_;
};

// The static boot state's fields as the designer tools describe them, the seconds left out
// when asked: the class's default then stays.
std::vector<uint8_t> StaticRecord(bool withSeconds)
{
    RefdWriter writer(HashName("Framework_BootState_Static"), 0);
    writer.Field(kStaticSwitch, kPropByteBool)
        .Field(kStaticEnum, kPropEnum)
        .Field(kStaticMessage, kPropEnum)
        .Field(kStaticSkippable, kPropByteBool)
        .Field(kStaticSector, kPropNode);
    if (withSeconds)
        writer.Field(kStaticSeconds, kPropFloat);
    return writer.Build();
}

template <class T>
T ValueOf(CQEntityClass* instance, uint32_t key)
{
    PropertyRef ref = PropertyRef::Init();
    T value{};
    if (instance->FindProperty(key, &ref) == 1)
        std::memcpy(&value, ref.address, sizeof(value));
    return value;
}

TEST_F(FrameworkDataReading, DesignerValuesAreReadOverTheDefaultsOfTheBoundClass)
{
    for (bool withSeconds : {true, false}) {
        for (bool binary : {true, false}) {
            SCOPED_TRACE(std::string(binary ? "binary" : "text") + (withSeconds ? ", all fields" : ", no seconds"));
            const std::vector<uint8_t> bytes = StaticRecord(withSeconds);
            EntityClassResource* record =
                MakeEntityClassResource(bytes.data(), uint32_t(bytes.size()), 0x5a7c, PropertyTypes.data());
            ASSERT_NE(record, nullptr);
            record->header.typeIndex = kResourceREFD;

            DesignerDataWriter data(binary);
            auto named = [&](const char* name, const char* type) {
                if (!binary)
                    data.String(name).String(type);
            };
            named("m_switch", "ByteBool");
            data.Int(0);
            named("m_enum", "Enum");
            data.Int(7);
            named("m_message", "Enum");
            data.Int(4);
            named("m_skippable", "ByteBool");
            data.Int(0);
            named("m_sector", "Node");
            data.Hash(0x5ec7042).Int(0);
            if (withSeconds) {
                named("m_seconds", "Float");
                data.Float(9.5f);
            }
            if (!binary)
                data.String("end");
            data.String("after");
            const std::vector<uint8_t> values = data.Bytes();
            GuardPageBytes guarded(values);
            CQDataReader reader;
            reader.StartStream(guarded.data(), guarded.size());
            if (binary)
                reader.flags |= CQDataReader::kFlagHashedNames;

            const TypeDescriptor* descriptor = FindTypeDescriptor(HashName("Framework_BootState_Static"), nullptr);
            ASSERT_NE(descriptor, nullptr);
            CQEntityClass* instance = CreateEntityClassInstance(descriptor, HandleOf(record), 1, nullptr);
            ASSERT_NE(instance, nullptr);
            ASSERT_NE(instance->resource, nullptr);
            // Before reading: the reset's defaults, the inherited switch on.
            EXPECT_EQ(ValueOf<uint8_t>(instance, kStaticSwitch), 1);
            EXPECT_EQ(ValueOf<int32_t>(instance, kStaticMessage), 1);
            instance->Read(&reader);
            EXPECT_FALSE(reader.RanOut());
            EXPECT_EQ(ValueOf<uint8_t>(instance, kStaticSwitch), 0);
            EXPECT_EQ(ValueOf<int32_t>(instance, kStaticEnum), 7);
            EXPECT_EQ(ValueOf<int32_t>(instance, kStaticMessage), 4);
            EXPECT_EQ(ValueOf<uint8_t>(instance, kStaticSkippable), 0);
            EXPECT_EQ(ValueOf<NodeValue>(instance, kStaticSector).nameHash, 0x5ec7042u);
            // The seconds: read when the resource names them, else the class's default.
            int32_t secondsAt = -1;
            for (uint32_t f = descriptor->firstField; f < uint32_t(descriptor->firstField) + descriptor->fieldCount; ++f) {
                if (FrameworkFieldDescriptors()[f].nameHash == kStaticSeconds)
                    secondsAt = FrameworkFieldDescriptors()[f].offset;
            }
            ASSERT_GE(secondsAt, 0);
            float seconds = 0;
            std::memcpy(&seconds, instance->Attributes() + secondsAt, sizeof(seconds));
            EXPECT_EQ(seconds, withSeconds ? 9.5f : 3.0f);
            char next[16] = {};
            reader.ReadString(next, sizeof next);
            EXPECT_STREQ(next, "after");
            instance->Release();
            bkFreeResource(&record->header);
        }
    }
}

// Damaged records of every framework class, from fixed seeds (the framework-data fuzz program
// runs the same cases on demand).
TEST(FrameworkDataFuzz, DamagedRecordsOfFrameworkClassesEndCleanly)
{
    test_support::FrameworkDataFuzz fuzz({});
    int bound = 0;
    int refused = 0;
    for (uint32_t seed : kSeeds) {
        for (int c = 0; c < kCasesPerSeed; ++c) {
            std::mt19937 random = test_support::CaseRandom(seed, uint64_t(c));
            std::string outcome;
            std::vector<uint8_t> input;
            ASSERT_EQ(fuzz.Case(random, &outcome, &input), "") << "seed " << seed << " case " << c << " (" << outcome
                                                                << ")";
            bound += outcome.rfind("bound ", 0) == 0 ? 1 : 0;
            refused += outcome.rfind("refused ", 0) == 0 ? 1 : 0;
        }
    }
    // Both outcomes were reached: the cases were neither all refused nor all bound.
    EXPECT_GT(bound, 50);
    EXPECT_GT(refused, 50);
}

} // namespace
