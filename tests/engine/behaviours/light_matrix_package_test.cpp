// The light matrix's grid comes from a package: its handle names the grid by hash, registers
// with the node's sector package while the behaviour is active, binds when the real package
// handler loads that package and lets go when it goes. Samples follow: the grid's colours
// while bound, mid-grey and not inside otherwise.

#include "../resources/resource_fixture.h"

#include "display/draw/image_resources.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/registry/data_reader.h"
#include "engine/resources/package_handler.h"
#include "engine/resources/resource.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/package_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace resource_tests {
namespace {

constexpr const char* kVaultPackage = "vault";
constexpr const char* kVaultGrid = "vault_grid";

// A dense 2 x 2 x 2 grid stored as the display reads it: cell (x, y, z) holds red 100 x,
// green 200 y, blue 40 + 80 z, rows in y, then z, then x order.
test_support::Bytes VaultGridRecord()
{
    test_support::StoredLightMatrix stored;
    stored.kind = kLightMatrixDense;
    stored.sizeX = stored.sizeY = stored.sizeZ = 2;
    stored.data.resize(24);
    for (int y = 0; y < 2; ++y)
        for (int z = 0; z < 2; ++z)
            for (int x = 0; x < 2; ++x) {
                const size_t at = size_t(x + 2 * (z + 2 * y)) * 3;
                stored.data[at] = uint8_t(100 * x);
                stored.data[at + 1] = uint8_t(200 * y);
                stored.data[at + 2] = uint8_t(40 + 80 * z);
            }
    return test_support::LightMatrixRecord(stored);
}

struct VaultSample {
    int inside = -1;
    uint8_t rgb[3] = {};
};

class PackagedLightMatrix : public ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        test_support::PackageWriter writer;
        writer.Add(kVaultGrid, "LTMX", VaultGridRecord());
        loader_->files[kVaultPackage] = writer.Build();
        behaviours_ = std::make_unique<test_support::BehaviourFixture>(16);
        world_ = std::make_unique<test_support::TestWorld>("Vault");
    }
    void TearDown() override
    {
        world_.reset();
        behaviours_.reset();
        ResourceTest::TearDown();
    }

    // A matrix over the unit box naming the grid by the hash, read as a world file gives it.
    BakedLightMatrix* ReadMatrix(CQSector* sector, uint32_t gridHash)
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeEnabled, 0);
        auto* matrix = new BakedLightMatrix(node);
        node->AddBehaviour(matrix);
        test_support::DesignerDataWriter data(true);
        data.Hash(gridHash);
        for (float f : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f})
            data.Float(f);
        bytes_ = data.Bytes();
        world_->reader = CQDataReader();
        world_->reader.StartStream(bytes_.data(), bytes_.size());
        matrix->ReadData(world_.get());
        return matrix;
    }
    static VaultSample Sample(BakedLightMatrix* matrix, float x, float y, float z)
    {
        VaultSample s;
        s.inside = matrix->SampleColour({x, y, z, 1.0f}, s.rgb);
        return s;
    }
    static void ExpectGrey(const VaultSample& s, const char* when)
    {
        EXPECT_EQ(s.inside, 0) << when;
        EXPECT_EQ(s.rgb[0], 127) << when;
        EXPECT_EQ(s.rgb[1], 127) << when;
        EXPECT_EQ(s.rgb[2], 127) << when;
    }
    static void ExpectVaultCentre(const VaultSample& s, const char* when)
    {
        EXPECT_EQ(s.inside, 1) << when;
        EXPECT_EQ(s.rgb[0], 50) << when;
        EXPECT_EQ(s.rgb[1], 100) << when;
        EXPECT_EQ(s.rgb[2], 80) << when;
    }
    static void Remove(BakedLightMatrix* matrix)
    {
        matrix->node->RemoveBehaviour(matrix, 0, 1);
    }

    std::unique_ptr<test_support::BehaviourFixture> behaviours_;
    std::unique_ptr<test_support::TestWorld> world_;
    std::vector<uint8_t> bytes_;
};

TEST_F(PackagedLightMatrix, TheGridBindsWhenTheSectorsPackageLoadsAndGoesWithIt)
{
    PackageRecord* record = Request(kVaultPackage);
    ASSERT_NE(record, nullptr);
    CQSector* sector = world_->MakeSector("Vault", int32_t(record->id));
    BakedLightMatrix* matrix = ReadMatrix(sector, HashName(kVaultGrid));
    ASSERT_NE(matrix->resource, nullptr);
    EXPECT_EQ(matrix->resource->nameHash, HashName(kVaultGrid));
    EXPECT_EQ(matrix->resource->type, 13);
    matrix->Activate(world_.get(), -1, int32_t(record->id));
    ExpectGrey(Sample(matrix, 0.5f, 0.5f, 0.5f), "before the package arrives");

    Pump();
    ASSERT_EQ(record->state, kPackageLoaded);
    ASSERT_TRUE(matrix->resource->IsBound());
    ExpectVaultCentre(Sample(matrix, 0.5f, 0.5f, 0.5f), "with the package loaded");
    const VaultSample corner = Sample(matrix, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(corner.inside, 1) << "the maximum corner is the last cell, inside";
    EXPECT_EQ(corner.rgb[0], 100);
    EXPECT_EQ(corner.rgb[1], 200);
    EXPECT_EQ(corner.rgb[2], 120);

    ASSERT_NE(handler_->RequestPackage(kVaultPackage, 0, nullptr, 0, 0, nullptr), nullptr);
    Pump(1);
    EXPECT_EQ(record->state, kPackageIdle);
    EXPECT_FALSE(matrix->resource->IsBound());
    ExpectGrey(Sample(matrix, 0.5f, 0.5f, 0.5f), "once the package has gone");
    Remove(matrix);
}

TEST_F(PackagedLightMatrix, AMatrixOutOfItsWorldOrNamingNoGridOfThePackageSamplesGrey)
{
    PackageRecord* record = Request(kVaultPackage);
    ASSERT_NE(record, nullptr);
    CQSector* sector = world_->MakeSector("Vault", int32_t(record->id));
    Pump();
    ASSERT_EQ(record->state, kPackageLoaded);

    BakedLightMatrix* named = ReadMatrix(sector, HashName(kVaultGrid));
    ExpectGrey(Sample(named, 0.5f, 0.5f, 0.5f), "read but never active");
    named->Activate(world_.get(), -1, int32_t(record->id));
    ExpectVaultCentre(Sample(named, 0.5f, 0.5f, 0.5f), "active in a loaded package");
    named->Deactivate();
    EXPECT_EQ(named->resource->flags & kResRegistered, 0u);
    ExpectGrey(Sample(named, 0.5f, 0.5f, 0.5f), "deactivated");
    named->Activate(world_.get(), -1, int32_t(record->id));
    ExpectVaultCentre(Sample(named, 0.5f, 0.5f, 0.5f), "active again");

    BakedLightMatrix* missing = ReadMatrix(sector, HashName("no_such_grid"));
    missing->Activate(world_.get(), -1, int32_t(record->id));
    ExpectGrey(Sample(missing, 0.5f, 0.5f, 0.5f), "a name the package lacks");

    BakedLightMatrix* unnamed = ReadMatrix(sector, 0);
    EXPECT_EQ(unnamed->resource, nullptr) << "no hash, no handle";
    unnamed->Activate(world_.get(), -1, int32_t(record->id));
    ExpectGrey(Sample(unnamed, 0.5f, 0.5f, 0.5f), "no name");

    Remove(unnamed);
    Remove(missing);
    Remove(named);
}

TEST_F(PackagedLightMatrix, ACopyBindsAHandleOfItsOwn)
{
    PackageRecord* record = Request(kVaultPackage);
    ASSERT_NE(record, nullptr);
    CQSector* sector = world_->MakeSector("Vault", int32_t(record->id));
    Pump();
    BakedLightMatrix* original = ReadMatrix(sector, HashName(kVaultGrid));
    original->Activate(world_.get(), -1, int32_t(record->id));

    CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeEnabled, 0);
    auto* copy = new BakedLightMatrix(node);
    node->AddBehaviour(copy);
    original->CopyTo(copy, sector, node, nullptr);
    ASSERT_NE(copy->resource, nullptr);
    EXPECT_NE(copy->resource, original->resource);
    copy->Activate(world_.get(), -1, int32_t(record->id));
    ExpectVaultCentre(Sample(copy, 0.5f, 0.5f, 0.5f), "the copy, active");

    Remove(original);
    ExpectVaultCentre(Sample(copy, 0.5f, 0.5f, 0.5f), "the copy outlives its original");
    Remove(copy);
}

} // namespace
} // namespace resource_tests
