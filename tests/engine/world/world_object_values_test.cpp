// What a world's designer objects own through their values goes with the objects: when the
// world reads its object table again, unloads or is destroyed, each object's owned values are
// freed through the class record that laid them out, and that record is let go.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/name_hash.h"
#include "support/counted_entity_data.h"
#include "support/designer_data_writer.h"
#include "support/designer_stream_values.h"
#include "support/entity_class_support.h"
#include "support/instance_store.h"
#include "support/memory_system.h"
#include "support/logging_behaviour.h"
#include "support/refd_writer.h"
#include "support/test_world.h"

namespace {

using test_support::BehaviourLog;
using test_support::CountedEntityData;
using test_support::DesignerDataWriter;
using test_support::LoggingEntity;

constexpr uint32_t kObjectHeldInstance = 0x0b1e0001;  // the object class's one EntityClass field
constexpr uint32_t kObjectTypeHash = 0x0b1ec1a5;
constexpr uint32_t kOtherData = 0xbadc1a55;  // not the class's own data: the values are passed over

long DestroyedHeld()
{
    return long(std::count(BehaviourLog().begin(), BehaviourLog().end(), "entity:Destroyed"));
}

// How the world lets its objects go.
enum class LetGo { kReadAgain, kUnload, kDestroy };

struct ObjectValuesCase {
    const char* name;
    uint32_t storedClassFlags;
    LetGo letGo;
};

void PrintTo(const ObjectValuesCase& c, std::ostream* out)
{
    *out << c.name;
}

class WorldObjectValuesTest : public ::testing::TestWithParam<ObjectValuesCase> {
protected:
    void SetUp() override
    {
        CountedEntityData::live = 0;
        BehaviourLog().clear();
    }
    // The world reads a table of `names.size()` objects of the class from the stream.
    void ReadObjects(test_support::TestWorld& world, const std::string& className,
                     const std::vector<std::string>& names)
    {
        DesignerDataWriter data(true);
        data.Int(int32_t(names.size()));
        for (const std::string& name : names) {
            data.String(name);
            data.EntityInstance(className, test_support::kModeShared, 0, 0, 0);
            data.Hash(1).Hash(kOtherData).Int(0).Hash(0);
        }
        bytes_.push_back(data.Bytes());
        world.reader = CQDataReader();
        world.reader.StartStream(bytes_.back().data(), bytes_.back().size());
        world.reader.flags |= CQDataReader::kFlagHashedNames;
        world.SetLoadState(kWorldLoadLoading);  // the table is read while the world loads
        world.ReadWorldObjects();
    }

    std::vector<std::vector<uint8_t>> bytes_;
};

TEST_P(WorldObjectValuesTest, EachObjectsOwnedValuesAreFreedWhenTheWorldLetsItGo)
{
    const ObjectValuesCase& c = GetParam();
    test_support::TestEntityClassResource resource(
        test_support::RefdWriter(HashName("ValuedObject"), c.storedClassFlags)
            .Field(kObjectHeldInstance, kPropEntityClass)
            .Build());
    test_support::NamedInstanceStore store;
    store.Add("ValuedObject", [&resource] {
        return test_support::MakeCountedDataClass("ValuedObject", kObjectTypeHash, resource.NewHandle());
    });
    auto world = std::make_unique<test_support::TestWorld>("Harbour");
    world->referenceData = &store;
    ReadObjects(*world, "ValuedObject", {"Bell", "Buoy"});
    ASSERT_EQ(world->worldObjects.Count(), 2u);
    ASSERT_EQ(CountedEntityData::live, 2);

    CQEntityClass* shared = store.GetInstance(HashName("ValuedObject"));
    ASSERT_NE(shared, nullptr);
    const uint16_t referencesWhileHeld = shared->refCount;
    for (const char* name : {"Bell", "Buoy"}) {
        const WorldObjectEntry* entry = world->FindNamedObject(HashName(name));
        ASSERT_NE(entry, nullptr) << name;
        ASSERT_NE(entry->object, nullptr) << name;
        PropertyRef ref = PropertyRef::Init();
        ASSERT_EQ(shared->LiveTable().Find(&ref, kObjectHeldInstance, entry->object->Values()), 1) << name;
        static_cast<EntityClassValue*>(ref.address)->instance = LoggingEntity::Make(0xbe11);
    }

    switch (c.letGo) {
    case LetGo::kReadAgain:
        ReadObjects(*world, "ValuedObject", {});
        EXPECT_EQ(world->worldObjects.Count(), 0u);
        break;
    case LetGo::kUnload:
        world->Unload();
        EXPECT_EQ(world->worldObjects.Count(), 0u);
        break;
    case LetGo::kDestroy:
        world->referenceData = nullptr;
        world.reset();
        break;
    }
    EXPECT_EQ(CountedEntityData::live, 0) << "the objects themselves";
    EXPECT_EQ(DestroyedHeld(), 2) << "each object's held instance";
    EXPECT_EQ(shared->refCount, referencesWhileHeld - 2) << "each object's hold on its class record is let go";
    shared->Release();
    if (world)
        world->referenceData = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    WorldObjects, WorldObjectValuesTest,
    ::testing::Values(ObjectValuesCase{"ReadAgain", kClassOwnsMemory, LetGo::kReadAgain},
                      ObjectValuesCase{"Unloaded", kClassOwnsMemory | kClassAcquires, LetGo::kUnload},
                      ObjectValuesCase{"Destroyed", kClassOwnsMemory, LetGo::kDestroy},
                      ObjectValuesCase{"StoredClassLeavesTheFlagOut", 0, LetGo::kDestroy}),
    [](const ::testing::TestParamInfo<ObjectValuesCase>& info) { return std::string(info.param.name); });

// A stored class may lay out more values than the object its maker builds can hold: such an
// object is not used (its values would be read past its block), and the table reads on.
TEST(WorldObjectBlockTest, AnObjectTooSmallForItsStoredClassIsNotUsed)
{
    test_support::EnsureMemorySystem();  // the objects come from its heaps, which know their sizes
    CountedEntityData::live = 0;
    BehaviourLog().clear();
    constexpr uint32_t kWideField = 0x0b1e0002;
    struct Width {
        const char* name;
        uint8_t ints;  // Int32 values the stored class lays out
        bool fits;
    };
    for (const Width& width : {Width{"WithinTheRoom", 8, true}, Width{"PastTheRoom", 40, false}}) {
        SCOPED_TRACE(width.name);
        test_support::TestEntityClassResource resource(
            test_support::RefdWriter(HashName("WideObject"), 0).Field(kWideField, kPropInt32, width.ints).Build());
        test_support::NamedInstanceStore store;
        store.Add("WideObject", [&resource] {
            return test_support::MakeCountedDataClass("WideObject", kObjectTypeHash, resource.NewHandle());
        });
        std::vector<uint8_t> bytes;
        {
            DesignerDataWriter data(true);
            data.Int(2);
            for (const char* name : {"Gate", "Quay"}) {
                data.String(name);
                data.EntityInstance("WideObject", test_support::kModeShared, 0, 0, 0);
                data.Hash(1).Hash(kOtherData).Int(0).Hash(HashName("Pier"));
            }
            bytes = data.Bytes();
        }
        auto world = std::make_unique<test_support::TestWorld>("Harbour");
        world->referenceData = &store;
        world->reader = CQDataReader();
        world->reader.StartStream(bytes.data(), bytes.size());
        world->reader.flags |= CQDataReader::kFlagHashedNames;
        world->SetLoadState(kWorldLoadLoading);
        world->ReadWorldObjects();
        ASSERT_EQ(world->worldObjects.Count(), 2u);
        EXPECT_EQ(CountedEntityData::live, width.fits ? 2 : 0);
        for (const char* name : {"Gate", "Quay"}) {
            const WorldObjectEntry* entry = world->FindNamedObject(HashName(name));
            ASSERT_NE(entry, nullptr) << name;
            EXPECT_EQ(entry->object != nullptr, width.fits) << name;
            if (entry->object != nullptr) {
                EXPECT_EQ(entry->object->nodeWord, HashName("Pier")) << name;
            }
        }
        world->referenceData = nullptr;
        world.reset();
        EXPECT_EQ(CountedEntityData::live, 0);
    }
}

} // namespace
