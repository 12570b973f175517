// A world's reference data: registrations kept once in the map or the class's descriptor,
// one shared instance per class with a reference for every caller, fresh instances never
// shared, and a full map that says what it dropped.

#include "engine/world/world_reference_data.h"

#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "platform/kernel/base/name_hash.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

class WorldReferenceDataTest : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        // The descriptors are the program's tables, and a world an earlier test loaded may have
        // left the class bound: each case starts with it unbound.
        if (TypeDescriptor* advert = FindTypeDescriptor(HashName("MassiveAdvert"), nullptr)) {
            advert->resourceHash = 0;
            advert->sharedInstance = nullptr;
        }
        ASSERT_EQ(data_.Reserve(6), 1);
    }
    void TearDown() override
    {
        data_.Release(nullptr);
        // The descriptors are the program's tables: their words must not outlive the test.
        if (TypeDescriptor* advert = FindTypeDescriptor(HashName("MassiveAdvert"), nullptr))
            advert->resourceHash = 0;
        ClearTypeModules();
    }

    WorldReferenceData data_;
};

TEST_F(WorldReferenceDataTest, TheSameRegistrationTwiceStoresNothingNew)
{
    data_.Register("Crate", 0x1111);
    ASSERT_EQ(data_.Count(), 1u);
    const WorldReferenceData::Entry* entry = data_.FindEntry(HashName("Crate"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->reference, 0x1111u);
    EXPECT_EQ(entry->dataNameHash, HashName("refdata_Crate_0x00001111")) << "the hash, never an address";
    data_.Register("crate", 0x1111);
    EXPECT_EQ(data_.Count(), 1u);
    // A class with a descriptor keeps its first resource there, not in the map.
    data_.Register("MassiveAdvert", 0x2222);
    EXPECT_EQ(data_.Count(), 1u);
    EXPECT_EQ(FindTypeDescriptor(HashName("MassiveAdvert"), nullptr)->resourceHash, 0x2222u);
    data_.Register("MassiveAdvert", 0x2222);
    EXPECT_EQ(data_.Count(), 1u);
    data_.Register("MassiveAdvert", 0x3333);
    EXPECT_EQ(data_.Count(), 2u) << "a second resource of a described class goes to the map";
}

TEST_F(WorldReferenceDataTest, TheSharedInstanceGainsAReferencePerCallerAndFreshOnesAreNotShared)
{
    data_.Register("Crate", 0x1111);
    CQEntityClass* first = data_.GetInstance(HashName("Crate"));
    CQEntityClass* second = data_.GetInstance(HashName("Crate"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->refCount, 3) << "the store's and one per caller";
    EXPECT_NE(first->flags & CQEntityClass::kFlagShared, 0u);
    EXPECT_EQ(first->typeHash, HashName("Crate")) << "a class without a descriptor: the base class with its hash";
    CQEntityClass* fresh = data_.CreateInstance(HashName("Crate"), nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(fresh->flags & (CQEntityClass::kFlagShared | CQEntityClass::kFlagSharedPair), 0u);
    EXPECT_EQ(first->refCount, 3) << "the shared instance is not touched";
    EXPECT_EQ(data_.GetInstance(HashName("Unknown")), nullptr);
    EXPECT_EQ(data_.CreateInstance(HashName("Unknown"), nullptr), nullptr);
    fresh->Release();
    first->Release();
    second->Release();
}

TEST_F(WorldReferenceDataTest, ReleasingTheStoreUnbindsTheDescriptorsItBoundAndNoOthers)
{
    TypeDescriptor* advert = FindTypeDescriptor(HashName("MassiveAdvert"), nullptr);
    ASSERT_NE(advert, nullptr);
    data_.Register("MassiveAdvert", 0x2222);
    CQEntityClass* shared = data_.GetInstance(HashName("MassiveAdvert"));
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(advert->sharedInstance, shared);
    EXPECT_EQ(shared->refCount, 2);

    // Another store finds the descriptor taken and keeps its registration in its map.
    WorldReferenceData other;
    ASSERT_EQ(other.Reserve(2), 1);
    other.Register("MassiveAdvert", 0x3333);
    EXPECT_EQ(other.Count(), 1u);
    other.Release(nullptr);
    EXPECT_EQ(advert->sharedInstance, shared) << "the other store never bound the descriptor";
    EXPECT_EQ(advert->resourceHash, 0x2222u);

    data_.Release(nullptr);
    EXPECT_EQ(advert->sharedInstance, nullptr) << "the instance of a package about to go is not kept";
    EXPECT_EQ(advert->resourceHash, 0u);
    EXPECT_EQ(shared->refCount, 1) << "the caller's reference stays";
    shared->Release();

    // The next world's store binds the class afresh.
    ASSERT_EQ(data_.Reserve(2), 1);
    data_.Register("MassiveAdvert", 0x4444);
    EXPECT_EQ(data_.Count(), 0u);
    EXPECT_EQ(advert->resourceHash, 0x4444u);
}

TEST_F(WorldReferenceDataTest, AFullMapReportsTheDroppedRegistration)
{
    // Room for 6 entries: four thirds of 6 is 8 slots.
    EXPECT_EQ(data_.Capacity(), 8u);
    test_support::MessageCapture messages;
    for (int i = 0; i < 9; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Class%d", i);
        data_.Register(name, 0x100u + uint32_t(i));
    }
    EXPECT_EQ(data_.Count(), 8u);
    EXPECT_EQ(data_.dropped, 1u);
    EXPECT_EQ(messages.CountStartingWith("WorldReferenceData::Register:"), 1);
    EXPECT_EQ(data_.FindEntry(HashName("Class8")), nullptr);
    // A larger map takes the entries along.
    ASSERT_EQ(data_.Reserve(12), 1);
    EXPECT_EQ(data_.Count(), 8u);
    EXPECT_NE(data_.FindEntry(HashName("Class3")), nullptr);
}

} // namespace
