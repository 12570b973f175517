// Damaged entity-class resources and designer values, case after case from fixed seeds: each
// case ends with a clear result (bound, or refused with a message), nothing is read beyond
// the bytes given (they end at a page that may not be read), and every block a case makes
// is given back by its end.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/animation/actor_asset_creators.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/entity_class_resource.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/resource_creator.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/startup/resource_types.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/delayed_free.h"
#include "support/designer_data_writer.h"
#include "support/designer_fuzz.h"
#include "support/entity_class_support.h"
#include "support/guard_page_bytes.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/refd_writer.h"

namespace {

using test_support::AllocatorMessageCapture;
using test_support::DesignerDataWriter;
using test_support::GuardPageBytes;
using test_support::RefdCreator;
using test_support::RefdWriter;

constexpr uint32_t kFuzzCountingAsset = 0xf022;
constexpr uint32_t kUnknownAsset = 0xf023;
constexpr int kCasesPerSeed = 150;
constexpr uint32_t kSeeds[] = {1, 2, 3, 17, 1001};

constexpr int16_t kFuzzCountingType = 37;

using FuzzCounting = test_support::CountingResource<kFuzzCountingType>;

struct Fuzzed : CQEntityClass {
    Fuzzed() { className = "Fuzzed"; typeHash = HashName("Fuzzed"); }
    int CanInterpolate() const override { return 1; }
    float compiled[4];
};

class EntityClassFuzz : public ::testing::Test {
protected:
    void SetUp() override
    {
        FuzzCounting::live = 0;
        CreateAssetCreatorRegistry();
        RegisterEngineAssetCreators();
        RegisterResourceType(kFuzzCountingAsset, FuzzCounting::Create);
        RegisterTypeModule(1, &descriptor_, fields_);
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

    // A well-formed record of random fields, some bound to the compiled class.
    std::vector<uint8_t> RandomRecord()
    {
        RefdWriter writer(random_() % 4 != 0 ? HashName("Fuzzed") : uint32_t(random_()), uint32_t(random_() % 8));
        const int fields = int(random_() % 10) + 1;
        for (int i = 0; i < fields; ++i) {
            const uint32_t hash = i < 2 && random_() % 2 == 0 ? fields_[i].nameHash : 0x100 + uint32_t(random_() % 40);
            const auto type = uint8_t(random_() % kPropertyTypeCount);
            const auto count = uint8_t(type == kPropString ? random_() % 40 + 1 : random_() % 3 + 1);
            uint32_t flags = 0;
            for (uint32_t bit : {kAttrNotRead, kAttrFlag20, kAttrAcquire, kAttrLookupFirst}) {
                if (random_() % 3 == 0)
                    flags |= bit;
            }
            flags |= random_() % 3 == 0 ? kAttrFlag40 : random_() % 2 == 0 ? kAttrFlag80 : 0;
            const uint8_t bit = type == kPropBitfieldEntry || type == kPropEnumSetEntry ? uint8_t(random_() % 32) : 255;
            writer.Field(hash, type, count, flags, bit);
            if (type == kPropAsset && random_() % 4 != 0) {
                const uint32_t creators[] = {kFuzzCountingAsset, kAssetTypeGeneric, kUnknownAsset, kAssetTypeMaterial};
                writer.Creator(RefdCreator{uint32_t(random_() % 45), 16, creators[random_() % 4]});
            } else if (random_() % 5 == 0) {
                writer.Range(std::vector<uint8_t>(20, uint8_t(random_())));
            }
        }
        return writer.Build();
    }

    void Damage(std::vector<uint8_t>& bytes) { test_support::DamageBytes(random_, bytes, 4, 88); }

    std::vector<uint8_t> RandomValues(bool binary)
    {
        return test_support::RandomDesignerValues(random_, binary, 60, "Fuzzed", 80);
    }

    // Reads, activates, clones, copies, blends, resolves, deactivates and releases.
    void Exercise(const EntityClassResource* record)
    {
        const std::vector<uint8_t> values = RandomValues(random_() % 2 == 0);
        GuardPageBytes guarded(values);
        CQDataReader reader;
        reader.StartStream(guarded.data(), guarded.size());
        if (random_() % 2 == 0)
            reader.flags |= CQDataReader::kFlagHashedNames;
        auto* handle = new CQGenericResource(kAnyPackage, record->header.nameHash, int16_t(kResourceREFD));
        handle->data = const_cast<bkResource*>(&record->header);
        CQEntityClass* instance = CreateEntityClassInstance(&descriptor_, handle, 1, nullptr);
        ASSERT_NE(instance, nullptr);
        instance->Read(&reader);
        EXPECT_LE(reader.cursor, reader.end);
        instance->ResolveReferences(nullptr, nullptr, 0);
        instance->Activate(nullptr, 3, 4);
        CQEntityClass* clone = CloneEntityClassInstance(instance, nullptr, nullptr, nullptr);
        ASSERT_NE(clone, nullptr);
        clone->CopyFrom(instance, nullptr, nullptr, nullptr, nullptr);
        clone->Interpolate(instance, clone, 0.5f);
        clone->Activate(nullptr, 3, 4);
        instance->Deactivate();
        clone->Release();
        instance->Release();
    }

    std::mt19937 random_;
    FieldDescriptor fields_[2] = {{0x200, kPropFloat, 0}, {0x201, kPropVector3, 4}};
    TypeDescriptor descriptor_ = {CreateEntityClassOf<Fuzzed>, 20, 4, "Fuzzed", 0, 2, 0, 0, 0, nullptr};
};

TEST_F(EntityClassFuzz, DamagedRecordsAndValuesEndCleanly)
{
    test_support::PackageTestHeap packageHeap;
    test_support::ScopedHeap valueHeap(16u << 20);
    const uint32_t packageBlocks = packageHeap.LiveBlocks();
    int bound = 0;
    int refused = 0;
    for (uint32_t seed : kSeeds) {
        random_.seed(seed);
        for (int c = 0; c < kCasesPerSeed; ++c) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(c));
            std::vector<uint8_t> bytes = RandomRecord();
            Damage(bytes);
            AllocatorMessageCapture messages;
            const uint32_t valueBlocks = valueHeap->blocksUsed;
            {
                test_support::RedirectDefaultHeap redirect(valueHeap.get());
                GuardPageBytes guarded(bytes);
                EntityClassResource* record =
                    MakeEntityClassResource(guarded.data(), guarded.size(), 0xf0f0, PropertyTypes.data());
                if (record != nullptr) {
                    ++bound;
                    record->header.typeIndex = kResourceREFD;
                    Exercise(record);
                    bkFreeResource(&record->header);
                } else {
                    ++refused;
                    EXPECT_TRUE(messages.Contains("LoadEntityClassResource:") ||
                                messages.Contains("AttributeTable::Layout:") ||
                                messages.Contains("BuildAttributeTable:"));
                }
            }
            bkFlushDelayedFrees(1);
            EXPECT_EQ(valueHeap->blocksUsed, valueBlocks);
            EXPECT_EQ(FuzzCounting::live, 0);

            // Every fourth case also goes through a package: the kernel's fix-up gives the
            // same answer, and the package takes its resource with it.
            if (c % 4 == 0) {
                test_support::PackageWriter writer;
                writer.Add("fuzzed fields", "REFD", bytes);
                Package* package = nullptr;
                ASSERT_EQ(test_support::LoadPackageImage(writer.Build(), "fuzz.pc", &package), 0);
                bkFixupPackageResources(package, "PAKLOADED");
                const bkResource* found = bkFindResource(test_support::PackedNameHash("fuzzed fields"), kResourceREFD, 0);
                EXPECT_EQ(found != nullptr, messages.Contains("LoadEntityClassResource") == false &&
                                                !messages.Contains("AttributeTable::Layout:") &&
                                                !messages.Contains("BuildAttributeTable:"));
                bkReleasePackage(package, 0);
                EXPECT_EQ(bkFindResource(test_support::PackedNameHash("fuzzed fields"), kResourceREFD, 0), nullptr);
            }
        }
    }
    EXPECT_EQ(packageHeap.LiveBlocks(), packageBlocks);
    // Both outcomes were reached: the cases were neither all refused nor all accepted.
    EXPECT_GT(bound, 50);
    EXPECT_GT(refused, 50);
}

} // namespace
