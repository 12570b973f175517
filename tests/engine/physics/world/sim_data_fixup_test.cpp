#include "engine/physics/world/sim_data_fixup.h"

#include "support/message_capture.h"
#include "support/sim_data_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using test_support::GetWord;
using test_support::PutWord;
using test_support::SimDataContent;
using test_support::WriteSimData;

SimDataContent Sample()
{
    SimDataContent c;
    c.shapes = {{1, 0}, {4, 48}, {14, 16}, {4, 0}};
    c.nodes = 3;
    c.joints = 2;
    c.controllers = 0;
    c.nodePhysics = 1;
    return c;
}

TEST(SimDataFixup, ResolvesTablesAndTriangleListsWithoutWritingTheBytes)
{
    const std::vector<unsigned char> bytes = WriteSimData(Sample());
    const std::vector<unsigned char> copy = bytes;
    SimDataTables tables{};
    ASSERT_EQ(simDataFixup(bytes.data(), uint32_t(bytes.size()), "Ragdoll", &tables), 1);
    EXPECT_EQ(bytes, copy);
    const uint32_t sizes[5] = {224, 96, 160, 160, 112};
    const int32_t counts[5] = {4, 3, 2, 0, 1};
    uint32_t expectedAt = 96;
    for (int t = 0; t < 5; ++t) {
        EXPECT_EQ(tables.counts[t], counts[t]) << t;
        if (counts[t] == 0) {
            EXPECT_EQ(tables.tables[t], nullptr) << "an absent table stays absent";
            continue;
        }
        EXPECT_EQ(tables.tables[t], bytes.data() + expectedAt) << t;
        expectedAt += uint32_t(counts[t]) * sizes[t];
    }
    // Lists follow the tables in shape order: shape 1's first, then shape 2's.
    EXPECT_EQ(simDataTriangleList(tables, 0), nullptr) << "kind 1 has none";
    ASSERT_NE(simDataTriangleList(tables, 1), nullptr);
    EXPECT_EQ(simDataTriangleList(tables, 1), bytes.data() + expectedAt);
    EXPECT_EQ(*simDataTriangleList(tables, 1), 0xA1);
    EXPECT_EQ(simDataTriangleList(tables, 2), bytes.data() + expectedAt + 48);
    EXPECT_EQ(*simDataTriangleList(tables, 2), 0xA2);
    EXPECT_EQ(simDataTriangleList(tables, 3), nullptr) << "a zero offset stays null";
    EXPECT_EQ(simDataTriangleList(tables, 4), nullptr);
}

TEST(SimDataFixup, RefusesBlocksWhoseTablesOrListsLeaveThem)
{
    struct Case {
        const char* name;
        uint32_t at;       // word to change; 0: cut the block instead
        uint32_t value;
        uint32_t cut;      // bytes to drop from the end
    };
    const std::vector<unsigned char> good = WriteSimData(Sample());
    const uint32_t shapeTable = GetWord(good, 76);
    const Case cases[] = {
        {"ShapeCountTooLarge", 56, 1000, 0},
        {"NegativeNodeCount", 60, 0xFFFFFFFF, 0},
        {"JointTableAtTheEnd", 84, uint32_t(good.size()) - 10, 0},
        {"ControllerTableWithCountAndNoRoom", 68, 1, 0},
        {"HugeOffset", 92, 0xFFFFFFF0, 0},
        {"TriangleListPastTheEnd", shapeTable + 224 + 84, uint32_t(good.size()), 0},
        {"LastTableShortByOneByte", 0, 0, 48 + 16 + 1},  // the lists and one byte of the tables
        {"HeaderOnlyPart", 0, 0, uint32_t(good.size()) - 40},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes = good;
        if (c.at)
            PutWord(bytes, c.at, c.value);
        if (c.name == std::string("ControllerTableWithCountAndNoRoom"))
            PutWord(bytes, 88, uint32_t(bytes.size()) - 100);
        bytes.resize(bytes.size() - c.cut);
        test_support::MessageCapture messages;
        SimDataTables tables{};
        tables.fixedUp = 7;
        EXPECT_EQ(simDataFixup(bytes.data(), uint32_t(bytes.size()), "Broken", &tables), 0) << c.name;
        EXPECT_EQ(tables.fixedUp, 0) << c.name;
        EXPECT_EQ(tables.tables[0], nullptr) << c.name;
        EXPECT_TRUE(messages.Has("simDataFixup: \"Broken\"")) << c.name;
    }
}

TEST(SimDataFixup, SeededMutationsEndFixedInsideOrRefused)
{
    const std::vector<unsigned char> good = WriteSimData(Sample());
    std::mt19937 random(57);
    int fixed = 0;
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<unsigned char> bytes = good;
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) {
            // Mostly the header and the shape kinds and offsets, where the offsets lie.
            const uint32_t at = (random() % 2) ? uint32_t(56 + random() % 40) : uint32_t(random() % bytes.size());
            bytes[at] = static_cast<unsigned char>(random());
        }
        if (random() % 5 == 0)
            bytes.resize(random() % bytes.size());
        test_support::MessageCapture messages;
        SimDataTables tables{};
        if (simDataFixup(bytes.data(), uint32_t(bytes.size()), "Fuzz", &tables) == 0) {
            ++refused;
            continue;
        }
        ++fixed;
        const uint32_t sizes[5] = {224, 96, 160, 160, 112};
        for (int t = 0; t < 5; ++t) {
            if (!tables.tables[t])
                continue;
            const size_t end = size_t(tables.tables[t] - bytes.data()) + size_t(tables.counts[t]) * sizes[t];
            EXPECT_LE(end, bytes.size()) << round;
        }
        for (int32_t s = 0; s < tables.counts[0]; ++s) {
            if (const unsigned char* list = simDataTriangleList(tables, s)) {
                EXPECT_LT(size_t(list - bytes.data()), bytes.size()) << round;
            }
        }
    }
    EXPECT_GT(fixed, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
