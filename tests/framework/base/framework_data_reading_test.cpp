// Framework designer data as the program meets it: entity-class resources ("REFD") of
// framework classes, made by our writer, bound to the framework's classes and read by the
// real designer-data reader over the classes' defaults; then the same resources and records
// damaged case after case from fixed seeds (sizes, counts, keys, types): each case binds or
// stays unbound with its message, nothing is written outside the instance, and every block
// and handle a case makes is given back by its end.

#include <gtest/gtest.h>

#include <cstring>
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

constexpr uint32_t kCountingAsset = 0xf022;
constexpr uint32_t kUnknownAsset = 0xf023;
constexpr int kCasesPerSeed = 120;
constexpr uint32_t kSeeds[] = {5, 8, 65, 2026};
constexpr uint32_t kStaticSwitch = 0xfb7c9e24;
constexpr uint32_t kStaticEnum = 0xcf4204d5;
constexpr uint32_t kStaticMessage = 0xf10c9f57;
constexpr uint32_t kStaticSkippable = 0x2dee0747;
constexpr uint32_t kStaticSector = 0xfd5a27ee;
constexpr uint32_t kStaticSeconds = 0x6ebd31ed;

constexpr int16_t kCountingType = 37;

using Counting = test_support::CountingResource<kCountingType>;

// The kernel's resources and the type index as the world system has them, with the engine's
// and the framework's modules.
class FrameworkDataReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        Counting::live = 0;
        CreateAssetCreatorRegistry();
        RegisterEngineAssetCreators();
        RegisterResourceType(kCountingAsset, Counting::Create);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        RegisterFrameworkTypeModule();
        bkInitResources();
        InstallResourceTypeHandlers();
        InstallEntityClassResourceHandlers();
    }
    void TearDown() override
    {
        RemoveResourceTypeHandlers();
        bkReleaseAllResources();
        bkShutdownResources();
        ClearTypeModules();
        DeleteAssetCreatorRegistry();
    }

    // A handle holding the record, as a package binds one.
    static CQResource* HandleOf(EntityClassResource* record)
    {
        auto* handle = new CQGenericResource(kAnyPackage, record->header.nameHash, int16_t(kResourceREFD));
        handle->data = &record->header;
        return handle;
    }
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

class FrameworkDataFuzz : public FrameworkDataReading {
protected:
    // A record of a framework class: mostly its fields as tabled (own and inherited, in block
    // order), sometimes with keys, types or counts changed, fields dropped or added, or the
    // hash of another class.
    std::vector<uint8_t> RandomRecord(uint32_t* classIndex)
    {
        const FixedSchema& schema = PreparedFrameworkSchema();
        *classIndex = uint32_t(random_() % schema.classCount);
        std::vector<uint32_t> chain;
        for (int32_t c = int32_t(*classIndex); c >= 0; c = schema.classes[c].base)
            chain.insert(chain.begin(), uint32_t(c));
        const uint32_t classHash = random_() % 6 != 0 ? schema.classHashes[*classIndex] : uint32_t(random_());
        RefdWriter writer(classHash, uint32_t(random_() % 8));
        int written = 0;
        for (uint32_t c : chain) {
            const FixedClass& entry = schema.classes[c];
            for (uint32_t f = entry.firstField; f < uint32_t(entry.firstField) + entry.fieldCount && written < 40; ++f) {
                const FixedField& field = schema.fields[f];
                if (random_() % 10 == 0)
                    continue;
                uint32_t key = field.key;
                auto type = uint8_t(field.typeIndex);
                auto count = uint8_t(field.count);
                switch (random_() % 12) {
                case 0:
                    key = uint32_t(random_());
                    break;
                case 1:
                    type = uint8_t(random_() % kPropertyTypeCount);
                    break;
                case 2:
                    count = uint8_t(random_() % 70);
                    break;
                default:
                    break;
                }
                const uint8_t bit = type == kPropBitfieldEntry || type == kPropEnumSetEntry ? uint8_t(random_() % 32) : 255;
                writer.Field(key, type, count == 0 ? 1 : count, random_() % 4 == 0 ? kAttrFlag20 : 0, bit);
                if (type == kPropAsset && random_() % 3 != 0) {
                    const uint32_t creators[] = {kCountingAsset, kAssetTypeGeneric, kUnknownAsset, kAssetTypeTexture};
                    writer.Creator(RefdCreator{uint32_t(random_() % 45), 16, creators[random_() % 4]});
                }
                ++written;
            }
        }
        if (written == 0 || random_() % 5 == 0)
            writer.Field(0x100 + uint32_t(random_() % 40), uint8_t(random_() % kPropertyTypeCount));
        return writer.Build();
    }

    void Damage(std::vector<uint8_t>& bytes) { test_support::DamageBytes(random_, bytes, 3, RefdWriter::kEntriesAt); }

    std::vector<uint8_t> RandomValues(bool binary)
    {
        return test_support::RandomDesignerValues(random_, binary, 80, "WiiStrapImages", 90);
    }

    // Creates the class's instance bound to the record in the heap, reads, activates and lets go.
    void Exercise(const EntityClassResource* record, uint32_t classIndex, const AllocParams* params)
    {
        const std::vector<uint8_t> values = RandomValues(random_() % 2 == 0);
        GuardPageBytes guarded(values);
        CQDataReader reader;
        reader.StartStream(guarded.data(), guarded.size());
        if (random_() % 2 == 0)
            reader.flags |= CQDataReader::kFlagHashedNames;
        const TypeDescriptor* descriptor = &FrameworkTypeDescriptors()[classIndex];
        CQEntityClass* instance =
            CreateEntityClassInstance(descriptor, HandleOf(const_cast<EntityClassResource*>(record)), 1, params);
        ASSERT_NE(instance, nullptr);
        EXPECT_NE(instance->resource, nullptr);
        EXPECT_EQ(instance->typeHash, PreparedFrameworkSchema().classHashes[classIndex]);
        instance->Read(&reader);
        EXPECT_LE(reader.cursor, reader.end);
        instance->ResolveReferences(nullptr, nullptr, 0);
        instance->Activate(nullptr, 3, 4);
        instance->Deactivate();
        instance->Release();
    }

    std::mt19937 random_;
};

TEST_F(FrameworkDataFuzz, DamagedRecordsOfFrameworkClassesEndCleanly)
{
    test_support::PackageTestHeap packageHeap;
    test_support::ScopedHeap instanceHeap(8u << 20, false);
    test_support::ScopedHeap valueHeap(16u << 20);
    const AllocParams instanceParams{instanceHeap.get(), "Tests", 0, kAllocTagDefault, kPlaceBySize, nullptr};
    const uint32_t packageBlocks = packageHeap.LiveBlocks();
    int bound = 0;
    int refused = 0;
    for (uint32_t seed : kSeeds) {
        random_.seed(seed);
        for (int c = 0; c < kCasesPerSeed; ++c) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(c));
            uint32_t classIndex = 0;
            std::vector<uint8_t> bytes = RandomRecord(&classIndex);
            Damage(bytes);
            AllocatorMessageCapture messages;
            const uint32_t valueBlocks = valueHeap->blocksUsed;
            const uint32_t instanceBlocks = instanceHeap->blocksUsed;
            {
                test_support::RedirectDefaultHeap redirect(valueHeap.get());
                GuardPageBytes guarded(bytes);
                EntityClassResource* record =
                    MakeEntityClassResource(guarded.data(), guarded.size(), 0xf0f0, PropertyTypes.data());
                if (record != nullptr) {
                    ++bound;
                    record->header.typeIndex = kResourceREFD;
                    Exercise(record, classIndex, &instanceParams);
                    bkFreeResource(&record->header);
                } else {
                    ++refused;
                    EXPECT_TRUE(messages.Contains("LoadEntityClassResource:") ||
                                messages.Contains("AttributeTable::Layout:") ||
                                messages.Contains("BuildAttributeTable:"));
                }
            }
            bkFlushDelayedFrees(1);
            // Whatever the record said, the instance's writes stayed in its block.
            ASSERT_EQ(bkCheckHeap(instanceHeap.get()), 1);
            EXPECT_EQ(instanceHeap->blocksUsed, instanceBlocks);
            EXPECT_EQ(valueHeap->blocksUsed, valueBlocks);
            EXPECT_EQ(Counting::live, 0);

            // Every fourth case also goes through a package: the kernel's fix-up answers
            // alike, and the package takes its resource with it.
            if (c % 4 == 0) {
                test_support::PackageWriter writer;
                writer.Add("framework fields", "REFD", bytes);
                Package* package = nullptr;
                ASSERT_EQ(test_support::LoadPackageImage(writer.Build(), "fuzz.pc", &package), 0);
                bkFixupPackageResources(package, "PAKLOADED");
                const bkResource* found =
                    bkFindResource(test_support::PackedNameHash("framework fields"), kResourceREFD, 0);
                EXPECT_EQ(found != nullptr, !messages.Contains("LoadEntityClassResource") &&
                                                !messages.Contains("AttributeTable::Layout:") &&
                                                !messages.Contains("BuildAttributeTable:"));
                bkReleasePackage(package, 0);
                EXPECT_EQ(bkFindResource(test_support::PackedNameHash("framework fields"), kResourceREFD, 0), nullptr);
            }
        }
    }
    EXPECT_EQ(packageHeap.LiveBlocks(), packageBlocks);
    // Both outcomes were reached: the cases were neither all refused nor all bound.
    EXPECT_GT(bound, 50);
    EXPECT_GT(refused, 50);
}

} // namespace
