// Entity-class instances bound to their entity-class resources: the bulk operations walk the
// resource's fields, activation acquires what the values name once and the last
// deactivation releases it, clones and copies match fields by name, and reading follows the
// designer data's two forms.

#include "engine/designer/entity_class.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/world_hooks.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/resource_creator.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/entity_class_support.h"
#include "support/message_capture.h"
#include "support/refd_writer.h"

namespace {

using test_support::DesignerDataWriter;
using test_support::MessageCapture;
using test_support::RefdCreator;
using test_support::RefdWriter;
using test_support::TestEntityClassResource;

constexpr uint32_t kWeight = 0xa0000001;
constexpr uint32_t kCount = 0xa0000002;
constexpr uint32_t kModel = 0xa0000003;
constexpr uint32_t kLabel = 0xa0000004;
constexpr uint32_t kOnlyInCrate = 0xa0000005;
constexpr uint32_t kOnlyInBarrel = 0xa0000006;
constexpr uint32_t kCountingAsset = 0xc0c0c0c0;
constexpr int16_t kCountingType = 37;

using Counting = test_support::CountingResource<kCountingType>;

struct CrateValues {
    float weight;
    int32_t count;
};

class Crate : public CQEntityClass {
public:
    static constexpr float kDefaultWeight = 2.5f;
    static constexpr int32_t kDefaultCount = 3;
    Crate() { className = "Crate"; typeHash = HashName("Crate"); }
    void InitDefaults(const AllocParams*) override { values = {kDefaultWeight, kDefaultCount}; }
    CrateValues values;
};

class Barrel : public CQEntityClass {
public:
    Barrel() { className = "Barrel"; typeHash = HashName("Barrel"); }
    int CanInterpolate() const override { return 1; }
};

const FieldDescriptor kCrateFields[] = {{kWeight, kPropFloat, 0}, {kCount, kPropInt32, 4}};

class EntityInstances : public ::testing::Test {
protected:
    void SetUp() override
    {
        Counting::live = 0;
        CreateAssetCreatorRegistry();
        RegisterResourceType(kCountingAsset, Counting::Create);
        types_[0] = TypeDescriptor{CreateEntityClassOf<Crate>, sizeof(CrateValues), 4, "Crate", 0, 2, 0, 0, 0, nullptr};
        types_[1] = TypeDescriptor{CreateEntityClassOf<Barrel>, 0, 4, "Barrel", 0, 0, 0, 0, 0, nullptr};
        RegisterTypeModule(2, types_, fields_);
    }
    void TearDown() override
    {
        ClearTypeModules();
        DeleteAssetCreatorRegistry();
        EXPECT_EQ(Counting::live, 0);
    }
    // A crate resource: its two compiled fields, a model Asset acquired on activation, a label.
    static std::vector<uint8_t> CrateRecord(uint32_t classFlags)
    {
        return RefdWriter(HashName("Crate"), classFlags)
            .Field(kWeight, kPropFloat)
            .Field(kCount, kPropInt32)
            .Field(kModel, kPropAsset, 1, kAttrAcquire)
            .Creator(RefdCreator{uint32_t(kCountingType), 0, kCountingAsset, 0, 1})
            .Field(kLabel, kPropString, 32)
            .Field(kOnlyInCrate, kPropInt32)
            .Build();
    }
    template <class T>
    static T* Value(CQEntityClass* instance, uint32_t hash)
    {
        PropertyRef ref = PropertyRef::Init();
        return instance->FindProperty(hash, &ref) != 0 ? static_cast<T*>(ref.address) : nullptr;
    }
    static void NameTheModel(CQEntityClass* instance, uint32_t hash)
    {
        auto* model = Value<AssetValue>(instance, kModel);
        ASSERT_NE(model, nullptr);
        model->nameHash = hash;
        model->mode = 1;
    }

    FieldDescriptor fields_[2] = {kCrateFields[0], kCrateFields[1]};
    TypeDescriptor types_[2];
};

TEST_F(EntityInstances, CompiledFieldsAreFoundAtTheClassesOwnMembers)
{
    TestEntityClassResource resource(CrateRecord(0));
    auto* crate = static_cast<Crate*>(resource.NewInstance(types_[0]));
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(Value<float>(crate, kWeight), &crate->values.weight);
    EXPECT_EQ(Value<int32_t>(crate, kCount), &crate->values.count);
    EXPECT_EQ(crate->values.weight, Crate::kDefaultWeight);
    // The designer's fields lie behind them, zero-filled.
    const char* label = Value<char>(crate, kLabel);
    ASSERT_NE(label, nullptr);
    EXPECT_GE(label, reinterpret_cast<char*>(crate->Attributes()) + sizeof(CrateValues));
    EXPECT_STREQ(label, "");
    crate->Release();
}

TEST_F(EntityInstances, FirstActivationAcquiresAndLastDeactivationReleases)
{
    TestEntityClassResource resource(CrateRecord(kClassAcquires));
    CQEntityClass* crate = resource.NewInstance(types_[0]);
    ASSERT_NE(crate, nullptr);
    NameTheModel(crate, 0x5151);
    crate->Activate(nullptr, 7, 9);
    const AssetValue* model = Value<AssetValue>(crate, kModel);
    ASSERT_NE(model->handle, nullptr);
    EXPECT_EQ(model->handle->nameHash, 0x5151u);
    EXPECT_EQ(model->handle->GetPackageId(), 7);  // mode 1: the first package id
    crate->Activate(nullptr, 7, 9);
    EXPECT_EQ(Counting::live, 1);
    crate->Deactivate();
    EXPECT_EQ(Counting::live, 1);
    EXPECT_NE(crate->flags & CQEntityClass::kFlagActive, 0u);
    crate->Deactivate();
    EXPECT_EQ(Counting::live, 0);
    EXPECT_EQ(model->handle, nullptr);
    EXPECT_EQ(crate->flags & CQEntityClass::kFlagActive, 0u);
    crate->Release();
}

TEST_F(EntityInstances, LastReleaseOfAnInstanceActivatedTwiceReleasesItsResourcesOnce)
{
    TestEntityClassResource resource(CrateRecord(kClassAcquires));
    CQEntityClass* crate = resource.NewInstance(types_[0]);
    NameTheModel(crate, 0x5151);
    crate->Activate(nullptr, 1, 2);
    crate->Activate(nullptr, 1, 2);
    EXPECT_EQ(Counting::live, 1);
    crate->Release();
    EXPECT_EQ(Counting::live, 0);
}

TEST_F(EntityInstances, WithoutTheAcquireClassFlagActivationAcquiresNothing)
{
    TestEntityClassResource resource(CrateRecord(0));
    CQEntityClass* crate = resource.NewInstance(types_[0]);
    NameTheModel(crate, 0x5151);
    crate->Activate(nullptr, 1, 2);
    EXPECT_EQ(Counting::live, 0);
    crate->Release();
}

TEST_F(EntityInstances, CloningASharedInstanceGivesItBackWithOneMoreReference)
{
    TestEntityClassResource resource(CrateRecord(0));
    CQEntityClass* crate = resource.NewInstance(types_[0]);
    crate->flags |= CQEntityClass::kFlagShared | CQEntityClass::kFlagSharedPair;
    EXPECT_EQ(CloneEntityClassInstance(crate, nullptr, nullptr, nullptr), crate);
    EXPECT_EQ(crate->refCount, 2);
    crate->Release();
    crate->Release();
}

TEST_F(EntityInstances, AClonePairsItsDefaultsWithTheOriginalsValues)
{
    TestEntityClassResource resource(CrateRecord(0));
    auto* crate = static_cast<Crate*>(resource.NewInstance(types_[0]));
    crate->values = {9.0f, 11};
    std::strcpy(Value<char>(crate, kLabel), "fragile");
    const uint16_t handleRefs = crate->resource->refCount;
    auto* clone = static_cast<Crate*>(CloneEntityClassInstance(crate, nullptr, nullptr, nullptr));
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone, crate);
    EXPECT_EQ(clone->resource, crate->resource);
    EXPECT_EQ(crate->resource->refCount, handleRefs + 1);
    EXPECT_EQ(clone->values.weight, 9.0f);
    EXPECT_EQ(clone->values.count, 11);
    EXPECT_STREQ(Value<char>(clone, kLabel), "fragile");
    auto* shallow = static_cast<Crate*>(CloneEntityClassInstanceShallow(crate, nullptr));
    EXPECT_EQ(shallow->values.weight, Crate::kDefaultWeight);
    shallow->Release();
    clone->Release();
    crate->Release();
}

TEST_F(EntityInstances, CopyingBetweenClassesTakesExactlyTheFieldsBothHave)
{
    TestEntityClassResource crates(CrateRecord(0));
    TestEntityClassResource barrels(RefdWriter(HashName("Barrel"), 0)
                                        .Field(kLabel, kPropString, 32)
                                        .Field(kWeight, kPropFloat)
                                        .Field(kOnlyInBarrel, kPropInt32)
                                        .Field(kCount, kPropFloat)  // another type than the crate's
                                        .Build(),
                                    0x7e57c1a6);
    auto* crate = static_cast<Crate*>(crates.NewInstance(types_[0]));
    CQEntityClass* barrel = barrels.NewInstance(types_[1]);
    crate->values = {4.5f, 6};
    std::strcpy(Value<char>(crate, kLabel), "thirty-one characters of text!!");
    *Value<int32_t>(crate, kOnlyInCrate) = 77;
    *Value<int32_t>(barrel, kOnlyInBarrel) = 88;
    *Value<float>(barrel, kCount) = -1.0f;

    EXPECT_EQ(barrel->CopyFrom(crate, nullptr, nullptr, nullptr, nullptr), barrel);
    EXPECT_EQ(*Value<float>(barrel, kWeight), 4.5f);
    EXPECT_STREQ(Value<char>(barrel, kLabel), "thirty-one characters of text!!");
    EXPECT_EQ(*Value<int32_t>(barrel, kOnlyInBarrel), 88);
    EXPECT_EQ(*Value<float>(barrel, kCount), -1.0f);
    EXPECT_EQ(barrel->CopyFrom(barrel, nullptr, nullptr, nullptr, nullptr), barrel);
    barrel->Release();
    crate->Release();
}

TEST_F(EntityInstances, BlendingWritesEachFieldOfTheSameNameFromBothSides)
{
    TestEntityClassResource resource(RefdWriter(HashName("Barrel"), 0)
                                         .Field(kWeight, kPropFloat)
                                         .Field(kCount, kPropInt32)
                                         .Field(kLabel, kPropFloat, 1, kAttrNotRead)
                                         .Build());
    CQEntityClass* out = resource.NewInstance(types_[1]);
    CQEntityClass* a = resource.NewInstance(types_[1]);
    CQEntityClass* b = resource.NewInstance(types_[1]);
    *Value<float>(a, kWeight) = 1.0f;
    *Value<float>(b, kWeight) = 3.0f;
    *Value<int32_t>(a, kCount) = 0;
    *Value<int32_t>(b, kCount) = 3;
    *Value<float>(a, kLabel) = 10.0f;
    *Value<float>(b, kLabel) = 20.0f;
    out->Interpolate(a, b, 0.5f);
    EXPECT_EQ(*Value<float>(out, kWeight), 2.0f);
    EXPECT_EQ(*Value<int32_t>(out, kCount), 1);
    EXPECT_EQ(*Value<float>(out, kLabel), 0.0f);  // not blended
    for (CQEntityClass* instance : {out, a, b})
        instance->Release();
}

// Text designer data of a class with fields A (Float), B (Bitfield), C (BitfieldEntry) holds
// name and type before A and C but not before B, and one closing value after C; values-only
// data holds just the values.
TEST_F(EntityInstances, ReadingTextGivesNamesAndTypesBeforeEveryFieldButABitfield)
{
    const std::vector<uint8_t> record = RefdWriter(HashName("Barrel"), 0)
                                            .Field(0xa, kPropFloat)
                                            .Field(0xb, kPropBitfield)
                                            .Field(0xc, kPropBitfieldEntry, 1, 0, 2)
                                            .Build();
    TestEntityClassResource resource(record);
    for (bool valuesOnly : {false, true}) {
        DesignerDataWriter data(false);
        if (!valuesOnly)
            data.String("m_a").String("Float");
        data.Float(1.25f);
        if (!valuesOnly)
            data.String("m_c").String("BitfieldEntry");
        data.Int(1);
        if (!valuesOnly)
            data.String("end");
        data.String("after");
        const std::string text = data.Text();
        CQDataReader reader;
        reader.StartStream(text.data(), text.size());
        if (valuesOnly)
            reader.flags |= CQDataReader::kFlagHashedNames;
        CQEntityClass* barrel = resource.NewInstance(types_[1]);
        // Reading the Bitfield clears its word.
        std::memset(Value<uint32_t>(barrel, 0xb), 0xff, 4);
        EXPECT_EQ(barrel->Read(&reader), 0);
        EXPECT_EQ(*Value<float>(barrel, 0xa), 1.25f) << valuesOnly;
        EXPECT_EQ(*Value<uint32_t>(barrel, 0xb), 0u) << valuesOnly;
        EXPECT_EQ(*Value<uint32_t>(barrel, 0xc), 0x4u) << valuesOnly;
        char next[16];
        reader.ReadString(next, sizeof next);
        EXPECT_STREQ(next, "after") << valuesOnly;
        barrel->Release();
    }
}

TEST_F(EntityInstances, AnInstanceWithoutAResourceConsumesOnlyTheClosingValue)
{
    CQEntityClass* barrel = CreateEntityClassInstance(&types_[1], nullptr, 1, nullptr);
    const std::string text = "# data\nend next";
    CQDataReader reader;
    reader.StartStream(text.data(), text.size());
    barrel->Read(&reader);
    char next[16];
    reader.ReadString(next, sizeof next);
    EXPECT_STREQ(next, "next");
    barrel->Release();
}

// An instance keeps the table of the resource it was bound to only while the resource holds
// it: once the package went, it has no properties left to touch.
TEST_F(EntityInstances, AnInstanceWhoseResourceWasUnboundHasNoProperties)
{
    TestEntityClassResource resource(CrateRecord(kClassAcquires | kClassOwnsMemory));
    CQEntityClass* crate = resource.NewInstance(types_[0]);
    PropertyRef ref = PropertyRef::Init();
    ASSERT_EQ(crate->FindProperty(kLabel, &ref), 1);
    TestEntityClassResource::Unbind(crate->resource);
    EXPECT_EQ(crate->FindProperty(kLabel, &ref), 0);
    EXPECT_EQ(crate->GetProperty(0, &ref), 0);
    EXPECT_EQ(crate->ClassFlags(), 0u);
    crate->Activate(nullptr, 0, 0);
    crate->Release();
}

TEST_F(EntityInstances, TheLaidOutSizeOfTheResourceSizesTheInstance)
{
    static uint32_t s_total = 0;
    types_[1].factory = [](const AllocParams* params, uint32_t alignment, uint32_t total) {
        s_total = total;
        return CreateEntityClassOf<Barrel>(params, alignment, total);
    };
    types_[1].size = 40;
    CQEntityClass* plain = CreateEntityClassInstance(&types_[1], nullptr, 1, nullptr);
    EXPECT_EQ(s_total, sizeof(CQEntityClass) + 40);
    plain->Release();
    TestEntityClassResource resource(RefdWriter(HashName("Barrel"), 0).Field(kWeight, kPropVector3).Build());
    ASSERT_EQ(resource.Record()->size, 56u);
    CQEntityClass* bound = resource.NewInstance(types_[1]);
    EXPECT_EQ(s_total, sizeof(CQEntityClass) + 56);
    bound->Release();
}

// A 16-bit count that would wrap to 0 is held at its top instead: the instance stays alive.
TEST_F(EntityInstances, AnOverflowingReferenceCountIsCaughtAndPinsTheInstance)
{
    CQEntityClass* barrel = CreateEntityClassInstance(&types_[1], nullptr, 1, nullptr);
    barrel->refCount = 0xfffe;
    barrel->AddRef();
    EXPECT_EQ(barrel->refCount, 0xffff);
    MessageCapture messages;
    barrel->AddRef();
    EXPECT_EQ(barrel->refCount, 0xffff);
    EXPECT_TRUE(messages.Has("CQEntityClass::AddRef:"));
    barrel->Release();
    EXPECT_EQ(barrel->refCount, 0xffff);
    // Let it go by hand: the test owns it.
    barrel->refCount = 1;
    barrel->Release();
}

TEST_F(EntityInstances, SharedInstancesOfDescriptorsAreReleasedAndForgotten)
{
    CQEntityClass* shared = CreateEntityClassInstance(&types_[1], nullptr, 1, nullptr);
    shared->AddRef();
    types_[1].sharedInstance = shared;
    ReleaseSharedInstances();
    EXPECT_EQ(types_[1].sharedInstance, nullptr);
    EXPECT_EQ(shared->refCount, 1);
    shared->Release();
}

class ReferenceDataWorld : public WorldPort {
public:
    int released = 0;
    void ReleaseReferenceData() override { ++released; }
};

TEST_F(EntityInstances, ClearingTheModulesLetsTheWorldsReferenceDataGoFirst)
{
    ReferenceDataWorld world;
    WorldPort* previous = SetWorldPort(&world);
    CQEntityClass* shared = CreateEntityClassInstance(&types_[1], nullptr, 1, nullptr);
    types_[1].sharedInstance = shared;
    ClearTypeModules();
    SetWorldPort(previous);
    EXPECT_EQ(world.released, 1);
    EXPECT_EQ(types_[1].sharedInstance, nullptr);
    EXPECT_EQ(FindTypeDescriptor(HashName("Barrel"), nullptr), nullptr);
    RegisterTypeModule(2, types_, fields_);  // for TearDown
}

// The designer-data reader reads an instance record's values into a class bound to its
// entity-class resource.
TEST_F(EntityInstances, AnEntityDataObjectReadsTheClassesValuesAfterItsNodeWord)
{
    TestEntityClassResource resource(
        RefdWriter(HashName("Barrel"), 0).Field(kWeight, kPropFloat).Field(kCount, kPropInt32).Build());
    CQEntityClass* barrel = resource.NewInstance(types_[1]);
    struct Tile : EntityDataObject {
        float weight;
        int32_t count;
    } tile;
    const std::vector<uint8_t> data = DesignerDataWriter(true).Float(0.5f).Int(-4).Bytes();
    CQDataReader reader;
    reader.StartStream(data.data(), data.size());
    reader.flags |= CQDataReader::kFlagHashedNames;
    EntityData::ReadValues(&tile, barrel, &reader);
    EXPECT_EQ(tile.weight, 0.5f);
    EXPECT_EQ(tile.count, -4);
    barrel->Release();
}

} // namespace
