// "SimulationData" resources packed by the package writer and loaded by the real package code.

#include "engine/physics/world/sim_data_fixup.h"

#include "platform/kernel/files/package_file.h"
#include "support/loader_session.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/sim_data_writer.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::Bytes;

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

test_support::SimDataContent ResourceSample()
{
    test_support::SimDataContent c;
    c.shapes = {{4, 32}, {2, 0}};
    c.nodes = 2;
    c.joints = 1;
    return c;
}

class SimDataResourceTest : public ::testing::Test {
protected:
    void SetUp() override { simDataInstallResourceType(); }
    void TearDown() override
    {
        for (Package* package : packages_)
            bkReleasePackage(package, 0);
        bkReleaseAllResources();
        simDataRemoveResourceType();
    }
    Package* Load(const std::string& name, const Bytes& bytes)
    {
        WriteFile(folder_.File(name + ".pc"), bytes);
        Package* package = nullptr;
        EXPECT_EQ(test_support::LoadPackageFile(folder_.File(name + ".pc"), &package), 0);
        if (!package)
            return nullptr;
        packages_.push_back(package);
        test_support::CompletionQueue loaded(name + "Loaded");
        bkFixupPackageResources(package, loaded.Name());
        return package;
    }
    const SimDataTables* Tables(const std::string& name)
    {
        return simDataTablesOf(bkFindResource(test_support::PackedNameHash(name), kResourceSIMD, 0));
    }

    test_support::LoaderSession session_;
    test_support::TempFolder folder_;
    std::vector<Package*> packages_;
};

TEST_F(SimDataResourceTest, LoadedBlockIsResolvedAndBadOneRefusedByName)
{
    const std::vector<unsigned char> good = test_support::WriteSimData(ResourceSample());
    std::vector<unsigned char> bad = good;
    test_support::PutWord(bad, 60, 1000);  // far more node records than the block holds
    test_support::PackageWriter writer;
    writer.Add("ragdoll", "SIMD", Bytes(good.begin(), good.end()));
    writer.Add("broken", "SIMD", Bytes(bad.begin(), bad.end()));
    test_support::MessageCapture messages;
    ASSERT_NE(Load("sims", writer.Build()), nullptr);

    const SimDataTables* tables = Tables("ragdoll");
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables->counts[0], 2);
    EXPECT_EQ(tables->counts[1], 2);
    EXPECT_EQ(tables->counts[2], 1);
    EXPECT_EQ(tables->tables[0], tables->block + 96);
    EXPECT_TRUE(std::equal(good.begin(), good.end(), tables->block)) << "the package bytes are never written";
    const unsigned char* list = simDataTriangleList(*tables, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(*list, 0xA0);
    EXPECT_EQ(list, tables->block + 96 + 2 * 224 + 2 * 96 + 160);

    EXPECT_EQ(Tables("broken"), nullptr);
    char shown[16];
    std::snprintf(shown, sizeof(shown), "%08x", test_support::PackedNameHash("broken"));
    EXPECT_TRUE(messages.Has(std::string("simDataFixup: \"") + shown + "\""));
}

TEST_F(SimDataResourceTest, SeededMutationsThroughTheLoaderEndFixedOrRefused)
{
    test_support::PackageTestHeap heap;
    const uint32_t start = heap.LiveBlocks();
    const std::vector<unsigned char> good = test_support::WriteSimData(ResourceSample());
    std::mt19937 random(5701);
    test_support::PackageWriter writer;
    std::vector<std::vector<unsigned char>> blocks;
    for (int i = 0; i < 24; ++i) {
        std::vector<unsigned char> bytes = good;
        for (int k = 0; k < 3; ++k)
            bytes[56 + random() % 40] = static_cast<unsigned char>(random());
        blocks.push_back(bytes);
        writer.Add("sim" + std::to_string(i), "SIMD", Bytes(bytes.begin(), bytes.end()));
    }
    test_support::MessageCapture messages;
    ASSERT_NE(Load("fuzz", writer.Build()), nullptr);
    EXPECT_GT(heap.LiveBlocks(), start) << "the package and its resources are counted";
    const uint32_t sizes[5] = {224, 96, 160, 160, 112};
    int fixed = 0;
    for (int i = 0; i < 24; ++i) {
        const SimDataTables* tables = Tables("sim" + std::to_string(i));
        if (!tables)
            continue;
        ++fixed;
        for (int t = 0; t < 5; ++t) {
            if (tables->tables[t]) {
                EXPECT_LE(size_t(tables->tables[t] - tables->block) + size_t(tables->counts[t]) * sizes[t],
                          size_t(tables->size)) << i;
            }
        }
    }
    EXPECT_EQ(fixed + messages.CountStartingWith("simDataFixup:"), 24);
    for (Package* package : packages_)
        bkReleasePackage(package, 0);
    packages_.clear();
    bkReleaseAllResources();
    EXPECT_EQ(heap.LiveBlocks(), start) << "everything the loads took went back";
}

} // namespace
