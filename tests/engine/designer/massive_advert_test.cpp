// MassiveAdvert's entity-data objects: made with the class's defaults behind a vtable and one
// word, answering the class's hash, failing cleanly on an exhausted heap, and acquiring and
// releasing what their own values name.

#include "engine/designer/massive_advert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/registry/resource_creator.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/registry/property_types.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/heap_backend.h"
#include "support/entity_class_support.h"
#include "support/memory_system.h"
#include "support/refd_writer.h"

namespace {

using test_support::RefdCreator;
using test_support::RefdWriter;
using test_support::TestEntityClassResource;

// MassiveAdvert's fields.
constexpr uint32_t kAssetText = 0xafa36ddb;      // m_massiveadvertassettext1
constexpr uint32_t kDefaultTexture = 0x94219b22;  // m_defaulttexture
constexpr uint32_t kDescription = 0x79cee4b1;     // m_description
constexpr uint32_t kMode = 0x06f8a6f9;            // m_massiveadvertmode1
constexpr uint32_t kFixed = 0x1936b8a2;           // m_fixed

constexpr uint32_t kAdvertCountingAsset = 0xadadadad;
constexpr int16_t kAdvertCountingType = 38;

using AdvertCounting = test_support::CountingResource<kAdvertCountingType>;

class MassiveAdvertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        AdvertCounting::live = 0;
        CreateAssetCreatorRegistry();
        RegisterResourceType(kAdvertCountingAsset, AdvertCounting::Create);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    }
    void TearDown() override
    {
        ClearTypeModules();
        DeleteAssetCreatorRegistry();
        EXPECT_EQ(AdvertCounting::live, 0);
    }
    static CQEntityClass* NewAdvert(CQResource* resource)
    {
        return CreateEntityClassInstance(FindTypeDescriptor(HashName("MassiveAdvert"), nullptr), resource, 1, nullptr);
    }
    static uint8_t* ValueOf(EntityDataObject* data, uint32_t key)
    {
        const int32_t offset = EngineCatalogueFieldOffset(HashName("MassiveAdvert"), key, kNativePointerWidth);
        EXPECT_GE(offset, 0) << std::hex << key;
        return data->Values() + offset;
    }
    // The class's resource: its texture is acquired when its values are.
    static std::vector<uint8_t> AdvertRecord(uint32_t classFlags)
    {
        return RefdWriter(HashName("MassiveAdvert"), classFlags)
            .Field(kDefaultTexture, kPropAsset, 1, kAttrAcquire)
            .Creator(RefdCreator{uint32_t(kAdvertCountingType), 0, kAdvertCountingAsset, 0, 1})
            .Field(kFixed, kPropByteBool)
            .Build();
    }
};

TEST_F(MassiveAdvertTest, TheDataObjectHoldsTheClassDefaultsBehindItsWord)
{
    CQEntityClass* advert = NewAdvert(nullptr);
    ASSERT_NE(advert, nullptr);
    auto* data = static_cast<EntityDataValues*>(static_cast<EntityDataObject*>(advert->CreateEntityData()));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->nodeWord, 0u);
    EXPECT_EQ(data->Values(), reinterpret_cast<uint8_t*>(data) + 2 * sizeof(void*));

    uint32_t hash = 0;
    EXPECT_EQ(data->GetClassHash(&hash), HashName("MassiveAdvert"));
    EXPECT_EQ(hash, HashName("MassiveAdvert"));
    EXPECT_EQ(data->IsDerivedFrom(HashName("MassiveAdvert")), 0);

    EXPECT_STREQ(reinterpret_cast<const char*>(ValueOf(data, kDescription)), "comment");
    EXPECT_EQ(*ValueOf(data, kFixed), 1);
    int32_t mode = -1;
    std::memcpy(&mode, ValueOf(data, kMode), sizeof mode);
    EXPECT_EQ(mode, 0);
    const auto* texture = reinterpret_cast<const AssetValue*>(ValueOf(data, kDefaultTexture));
    EXPECT_EQ(texture->nameHash, 0u);
    EXPECT_EQ(texture->handle, nullptr);
    EXPECT_EQ(texture->mode, 4);
    // The named asset attribute: hash 0 and an empty name.
    const uint8_t* text = ValueOf(data, kAssetText);
    EXPECT_EQ(std::count(text, text + PropertyTypes[kPropAssetAttributeStr].size, 0),
              PropertyTypes[kPropAssetAttributeStr].size);
    delete data;
    advert->Release();
}

TEST_F(MassiveAdvertTest, AnExhaustedHeapGivesNoDataObject)
{
    CQEntityClass* advert = NewAdvert(nullptr);
    ASSERT_NE(advert, nullptr);
    {
        test_support::FullHeap full;
        test_support::AllocatorMessageCapture messages;
        test_support::RedirectDefaultHeap redirect(full.get());
        EXPECT_EQ(advert->CreateEntityData(), nullptr);
    }
    advert->Release();
}

TEST_F(MassiveAdvertTest, ItsOwnValuesAreAcquiredAndReleasedWhenTheClassAcquires)
{
    for (uint32_t classFlags : {kClassAcquires, 0u}) {
        SCOPED_TRACE(classFlags);
        TestEntityClassResource resource(AdvertRecord(classFlags));
        CQEntityClass* advert = resource.NewInstance(*FindTypeDescriptor(HashName("MassiveAdvert"), nullptr));
        ASSERT_NE(advert, nullptr);
        auto* data = static_cast<EntityDataValues*>(static_cast<EntityDataObject*>(advert->CreateEntityData()));
        ASSERT_NE(data, nullptr);
        auto* texture = reinterpret_cast<AssetValue*>(ValueOf(data, kDefaultTexture));
        texture->nameHash = 0x5eed;
        texture->mode = 1;

        data->Acquire(advert, nullptr, 3, 4);
        PropertyRef classTexture = PropertyRef::Init();
        ASSERT_EQ(advert->FindProperty(kDefaultTexture, &classTexture), 1);
        EXPECT_EQ(static_cast<AssetValue*>(classTexture.address)->handle, nullptr) << "the class's values stay";
        if (classFlags == kClassAcquires) {
            ASSERT_NE(texture->handle, nullptr);
            EXPECT_EQ(texture->handle->nameHash, 0x5eedu);
            EXPECT_EQ(AdvertCounting::live, 1);
        } else {
            EXPECT_EQ(texture->handle, nullptr);
        }
        data->Release(advert);
        EXPECT_EQ(AdvertCounting::live, 0);
        delete data;
        advert->Release();
    }
}

// A stored MassiveAdvert may lay out designer fields past the catalogue's block: the data
// object's block holds every value the instance's table places, the extra ones start empty,
// and writing them all leaves the heap sound.
TEST_F(MassiveAdvertTest, AStoredClassLaidOutPastTheCatalogueFitsInTheDataObject)
{
    struct Extra {
        const char* name;
        uint8_t typeIndex;
        uint8_t count;
    };
    constexpr uint32_t kExtraField = 0x5e7a0001;
    for (const Extra& extra : {Extra{"OneFloat", kPropFloat, 1}, Extra{"SixteenInts", kPropInt32, 16},
                               Extra{"ManyBytes", kPropUInt8, 200}}) {
        SCOPED_TRACE(extra.name);
        TestEntityClassResource resource(RefdWriter(HashName("MassiveAdvert"), 0)
                                             .Field(kFixed, kPropByteBool)
                                             .Field(kExtraField, extra.typeIndex, extra.count)
                                             .Build());
        ASSERT_NE(resource.Record(), nullptr);
        CQEntityClass* advert = resource.NewInstance(*FindTypeDescriptor(HashName("MassiveAdvert"), nullptr));
        ASSERT_NE(advert, nullptr);
        test_support::ScopedHeap heap(1u << 20);
        EntityDataObject* data = nullptr;
        {
            test_support::RedirectDefaultHeap redirect(heap.get());
            data = static_cast<EntityDataObject*>(advert->CreateEntityData());
        }
        ASSERT_NE(data, nullptr);
        const uint8_t* blockEnd = reinterpret_cast<uint8_t*>(data) + bkGetBlockSize(data, 1);
        const AttributeTable& table = advert->LiveTable();
        ASSERT_GT(table.count, 0u);
        for (uint32_t i = 0; i < table.count; ++i) {
            const AttributeEntry& entry = table.entries[i];
            PropertyRef ref = PropertyRef::Init();
            ASSERT_EQ(table.GetByIndex(&ref, i, data->Values()), 1);
            const uint32_t room = PropertyValueRoom(table.types, entry.typeIndex, entry.flags, entry.count);
            auto* value = static_cast<uint8_t*>(ref.address);
            ASSERT_LE(value + room, blockEnd) << std::hex << entry.nameHash;
            if (entry.nameHash == kExtraField) {
                EXPECT_EQ(std::count(value, value + room, 0), long(room)) << "the extra field starts empty";
                std::memset(value, 0xa5, room);
            }
        }
        EXPECT_EQ(*ValueOf(data, kFixed), 1) << "the catalogue's defaults stay";
        EXPECT_EQ(bkCheckHeap(heap.get()), 1);
        delete data;
        EXPECT_EQ(bkCheckHeap(heap.get()), 1);
        advert->Release();
    }
}

} // namespace
