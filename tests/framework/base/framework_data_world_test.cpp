// A framework world as a mode loads it: a world file from our writer whose sector carries the
// designer data of a framework mode class, with the class's entity-class resource in the
// world's reference package, loaded through the real package handler and world reader. The
// sector's data is an instance of the framework class, found as a Framework_Base_Mode, with
// the designer's values read over the class's defaults.

#include "engine/resources/resource_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/entity_class_resource.h"
#include "engine/registry/value_layout.h"
#include "engine/startup/resource_types.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "framework/base/framework_schema.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/refd_writer.h"
#include "support/world_writer.h"

namespace resource_tests {
namespace {

using test_support::DesignerDataWriter;
using test_support::PackedNameHash;
using test_support::RefdWriter;
using test_support::SectorRecord;
using test_support::WorldWriter;

constexpr uint32_t kFirstEnum = 0x05bcd298;
constexpr uint32_t kSecondEnum = 0x7664c55f;
constexpr uint32_t kThirdEnum = 0x5ff940ba;
constexpr uint32_t kAddsMenuPages = 0x3e1a034e;
constexpr uint32_t kBaseAsset = 0xd11b1879;
constexpr int32_t kNewInstance = 1;
constexpr const char* kSettingsResource = "front end settings";

template <class T>
T BlockValue(CQEntityClass* instance, uint32_t key)
{
    // The class's own field descriptors place the value, whether or not the resource names it.
    FieldDescriptor* fields = nullptr;
    T value{};
    for (const TypeDescriptor* d = FindTypeDescriptor(instance->typeHash, &fields); d != nullptr;
         d = d->parentHash != 0 ? FindTypeDescriptor(d->parentHash, &fields) : nullptr) {
        for (uint32_t f = d->firstField; f < uint32_t(d->firstField) + d->fieldCount; ++f) {
            if (fields[f].nameHash == key) {
                std::memcpy(&value, instance->Attributes() + fields[f].offset, sizeof(value));
                return value;
            }
        }
    }
    ADD_FAILURE() << "no field " << std::hex << key;
    return value;
}

class FrameworkDataWorld : public ResourceTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        InstallEntityClassResourceHandlers();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        RegisterFrameworkTypeModule();
        world_ = new CQMode_World(0, "FrontEndWorld");
        std::snprintf(world_->worldName, sizeof world_->worldName, "%s", "FrontEndWorld");
    }
    void TearDown() override
    {
        world_->OnPopped(0);
        world_->Release();
        ClearTypeModules();
        RemoveEntityClassResourceHandlers();
        ResourceTest::TearDown();
    }
    int32_t Load(const std::vector<uint8_t>& file, const std::vector<uint8_t>& refd)
    {
        test_support::PackageWriter refs;
        refs.Add(kSettingsResource, "REFD", refd);
        loader_->files[test_support::WorldReferencePackageName("", "FrontEndWorld")] = refs.Build();
        test_support::PackageWriter writer;
        writer.Add(test_support::WorldFileName("FrontEndWorld"), "STRD", file);
        loader_->files[test_support::WorldPackageName("", "FrontEndWorld")] = writer.Build();
        world_->OnPush(0);
        for (int i = 0; i < 60; ++i) {
            Pump(1);
            world_->Update();
            if (world_->LoadState() == kWorldLoadRunning || world_->LoadState() == kWorldLoadStopped)
                break;
        }
        return world_->LoadState();
    }

    CQMode_World* world_ = nullptr;
};

// The designer tools' resource names the two enumerations and the switch; the third
// enumeration and the base's Assets keep the class's defaults.
std::vector<uint8_t> FrontEndRecord()
{
    return RefdWriter(HashName("Framework_FrontEnd_Mode"), 0)
        .Field(kFirstEnum, kPropEnum)
        .Field(kSecondEnum, kPropEnum)
        .Field(kAddsMenuPages, kPropByteBool)
        .Build();
}

std::vector<uint8_t> FrontEndWorld(bool binary)
{
    WorldWriter writer(binary);
    writer.Header().World({});
    SectorRecord sector;
    sector.name = "World";
    // The file's format 2 reads values only, in either encoding.
    sector.instance = [](DesignerDataWriter& data) {
        data.EntityInstance("Framework_FrontEnd_Mode", kNewInstance, 0, PackedNameHash(kSettingsResource), 3);
        data.Int(11).Int(12).Int(0);
    };
    writer.Sector(sector).End();
    return writer.Bytes();
}

TEST_P(FrameworkDataWorld, SectorDataIsAFrameworkModeClassReadOverItsDefaults)
{
    ASSERT_EQ(Load(FrontEndWorld(GetParam()), FrontEndRecord()), kWorldLoadRunning);
    ASSERT_EQ(world_->SectorCount(), 1u);
    CQEntityClass* data = world_->SectorAt(0)->entityInstance;
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->typeHash, HashName("Framework_FrontEnd_Mode"));
    EXPECT_STREQ(data->className, "Framework_FrontEnd_Mode");
    EXPECT_EQ(data->layoutHash, 0x86495a63u);
    // What a framework mode asks of its settings sector.
    EXPECT_TRUE(data->IsKindOf(HashName("Framework_Base_Mode")));
    EXPECT_FALSE(data->IsKindOf(HashName("Framework_Game_Mode")));
    ASSERT_NE(data->resource, nullptr) << "bound to the resource of the reference package";
    EXPECT_NE(data->flags & CQEntityClass::kFlagRead, 0u);

    EXPECT_EQ(BlockValue<int32_t>(data, kFirstEnum), 11);
    EXPECT_EQ(BlockValue<int32_t>(data, kSecondEnum), 12);
    EXPECT_EQ(BlockValue<uint8_t>(data, kAddsMenuPages), 0) << "read over the default true";
    EXPECT_EQ(BlockValue<int32_t>(data, kThirdEnum), 8) << "the class's default";
    const AssetValue asset = BlockValue<AssetValue>(data, kBaseAsset);
    EXPECT_EQ(asset.nameHash, 0u);
    EXPECT_EQ(asset.mode, 4) << "the base class's default";
}

// A menu page's designer data carried by a sector: the designer's values read over the page's
// defaults and the online lobby user list's own resets.
constexpr uint32_t kPageEnum = 0x3063374e;
constexpr uint32_t kPageFloat = 0xbd752f83;
constexpr uint32_t kSwitch59 = 0xcc6cdc9a;
constexpr uint32_t kSwitch60 = 0xc4cb7e9e;
constexpr uint32_t kLabel67 = 0xab20b37f;
constexpr uint32_t kPageSwitch200 = 0xfdb5e131;
constexpr uint32_t kPageThirdFloat = 0x735b41d3;
constexpr const char* kUserListPage = "Framework_MenuPage_OnlineLobby_SimpleUserList";

std::vector<uint8_t> UserListRecord()
{
    return RefdWriter(HashName(kUserListPage), 0)
        .Field(kPageEnum, kPropEnum)
        .Field(kPageFloat, kPropFloat)
        .Field(kSwitch59, kPropByteBool)
        .Build();
}

std::vector<uint8_t> UserListWorld(bool binary)
{
    WorldWriter writer(binary);
    writer.Header().World({});
    SectorRecord sector;
    sector.name = "World";
    sector.instance = [](DesignerDataWriter& data) {
        data.EntityInstance(kUserListPage, kNewInstance, 0, PackedNameHash(kSettingsResource), 3);
        data.Int(6).Float(12.5f).Int(0);
    };
    writer.Sector(sector).End();
    return writer.Bytes();
}

TEST_P(FrameworkDataWorld, SectorDataIsAMenuPageReadOverItsDefaultsAndResets)
{
    ASSERT_EQ(Load(UserListWorld(GetParam()), UserListRecord()), kWorldLoadRunning);
    ASSERT_EQ(world_->SectorCount(), 1u);
    CQEntityClass* data = world_->SectorAt(0)->entityInstance;
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->typeHash, HashName(kUserListPage));
    EXPECT_EQ(data->layoutHash, 0xdd22162cu);
    EXPECT_TRUE(data->IsKindOf(0x2d3d174b));  // Framework_MenuPage
    EXPECT_TRUE(data->IsKindOf(HashName("Framework_MenuPage_OnlinePage")));
    EXPECT_FALSE(data->IsKindOf(HashName("Framework_MenuPage_LocalLobby")));
    ASSERT_NE(data->resource, nullptr);
    EXPECT_EQ(BlockValue<int32_t>(data, kPageEnum), 6);
    EXPECT_EQ(BlockValue<float>(data, kPageFloat), 12.5f) << "read over the default 40";
    EXPECT_EQ(BlockValue<uint8_t>(data, kSwitch59), 0) << "read over the class's reset to true";
    EXPECT_EQ(BlockValue<uint8_t>(data, kSwitch60), 1) << "the class's reset";
    EXPECT_EQ(BlockValue<AssetAttributeValue>(data, kLabel67).attributeHash, 0xf43d12e9u) << "the class's reset";
    EXPECT_EQ(BlockValue<uint8_t>(data, kPageSwitch200), 1) << "the page's default";
    EXPECT_EQ(BlockValue<float>(data, kPageThirdFloat), 3.0f) << "the page's default";
}

INSTANTIATE_TEST_SUITE_P(Encodings, FrameworkDataWorld, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Binary" : "Text");
                         });

// Mutated worlds: the sector's designer record (its class name, counts, resource hash and
// values) and the resource in the reference package (sizes, counts, keys, types) changed from
// fixed seeds. The load runs or stops with the world's message; a sector that keeps data of a
// framework class has its values inside its block; every package block is given back (the
// fixture's check).
class FrameworkDataWorldFuzz : public FrameworkDataWorld {
protected:
    // The sector's data, its class, the class it is looked for as, and the keys it names.
    struct Scenario {
        std::vector<uint8_t> (*world)(bool binary);
        std::vector<uint8_t> (*record)();
        const char* className;
        const char* kindOf;
        std::vector<uint32_t> keys;
    };

    void RunSeeds(bool binary)
    {
        RunSeeds(binary, Scenario{FrontEndWorld, FrontEndRecord, "Framework_FrontEnd_Mode", "Framework_Base_Mode",
                                  {kFirstEnum, kSecondEnum, kThirdEnum}});
    }

    // Counts into `bound` the seeds that left a sector whose data is of the class looked for.
    void RunSeeds(bool binary, const Scenario& scenario, int* bound = nullptr)
    {
        for (uint32_t seed : kSeeds) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            std::mt19937 random(seed);
            std::vector<uint8_t> file = scenario.world(binary);
            std::vector<uint8_t> refd = scenario.record();
            const std::string name = scenario.className;
            const auto record = std::search(file.begin(), file.end(), name.begin(), name.end());
            ASSERT_NE(record, file.end());
            if (random() % 3 != 0)
                MutateAround(file, size_t(record - file.begin()), name.size() + 40, random);
            if (random() % 2 == 0)
                MutateAround(refd, 0, refd.size(), random);

            test_support::MessageCapture messages;
            const int32_t state = Load(file, refd);
            ASSERT_TRUE(state == kWorldLoadRunning || state == kWorldLoadStopped) << state;
            if (state == kWorldLoadStopped) {
                EXPECT_GE(messages.CountStartingWith("CQMode_World::"), 1);
            }
            for (uint32_t i = 0; i < world_->SectorCount(); ++i) {
                CQEntityClass* data = world_->SectorAt(i)->entityInstance;
                if (bound != nullptr && data != nullptr && data->IsKindOf(HashName(scenario.kindOf)))
                    ++*bound;
                ExpectValuesInsideTheBlock(data, scenario);
            }
            // The next seed loads into a fresh world.
            world_->OnPopped(0);
            world_->Release();
            world_ = new CQMode_World(0, "FrontEndWorld");
            std::snprintf(world_->worldName, sizeof world_->worldName, "%s", "FrontEndWorld");
        }
    }

    static void ExpectValuesInsideTheBlock(CQEntityClass* data, const Scenario& scenario)
    {
        if (data == nullptr || !data->IsKindOf(HashName(scenario.kindOf)))
            return;
        const uint32_t block = FindTypeDescriptor(data->typeHash, nullptr)->size;
        EXPECT_EQ(data->GetInstanceSize(), sizeof(CQEntityClass) + block);
        // An instance bound to a resource is allocated at the resource's laid-out size, which a
        // damaged resource can make larger than the class's block (placing a value past it).
        const EntityClassResource* record = EntityClassResourceOf(data->resource);
        const uint32_t room = std::max(block, record != nullptr ? record->size : 0u);
        for (uint32_t key : scenario.keys) {
            PropertyRef ref = PropertyRef::Init();
            if (data->FindProperty(key, &ref) != 1)
                continue;
            EXPECT_GE(static_cast<uint8_t*>(ref.address), data->Attributes());
            EXPECT_LE(static_cast<uint8_t*>(ref.address) + sizeof(int32_t), data->Attributes() + room);
        }
    }

    // Seeds 323 and 445 lay the second enumeration out past the class's block, inside the
    // resource's own laid-out size.
    static constexpr uint32_t kSeeds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 323, 445};

    static void MutateAround(std::vector<uint8_t>& bytes, size_t from, size_t span, std::mt19937& random)
    {
        const int mutations = 1 + int(random() % 4);
        for (int i = 0; i < mutations && from < bytes.size(); ++i) {
            const size_t at = from + random() % std::min(span, bytes.size() - from);
            switch (random() % 4) {
            case 0:
                bytes.insert(bytes.begin() + long(at), uint8_t(random()));
                break;
            case 1:
                bytes.erase(bytes.begin() + long(at));
                break;
            default:
                bytes[at] = uint8_t(random());
                break;
            }
        }
    }
};

TEST_F(FrameworkDataWorldFuzz, AMutatedBinaryRecordOrResourceLoadsOrStopsCleanly)
{
    RunSeeds(true);
}

// Text tokens shift under damage, so later values land in other fields: at seed 1 the
// sector comes out wanted, and the load must stop rather than wait for a package that is
// not there.
TEST_F(FrameworkDataWorldFuzz, AMutatedTextRecordOrResourceLoadsOrStopsCleanly)
{
    RunSeeds(false);
}

// The same damage to a menu page's designer record and resource: the page's data binds or the
// load stops, and what binds keeps its values inside its block.
TEST_F(FrameworkDataWorldFuzz, AMutatedMenuPageRecordOrResourceLoadsOrStopsCleanly)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        // Some damage leaves the record readable: those seeds must bind the page's data.
        int bound = 0;
        RunSeeds(binary,
                 Scenario{UserListWorld, UserListRecord, kUserListPage, "Framework_MenuPage",
                          {kPageEnum, kPageFloat, kSwitch59, kSwitch60, kPageSwitch200}},
                 &bound);
        EXPECT_GT(bound, 0);
    }
}

} // namespace
} // namespace resource_tests
