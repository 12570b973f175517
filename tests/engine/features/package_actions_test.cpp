// Action lists stored in package user data: animation-event items and post-processing steps
// read, run and destroyed by the feature system.

#include "engine/animation/package_user_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feature_fixture.h"
#include "platform/kernel/base/byte_order.h"
#include "support/designer_data_writer.h"

namespace {

using namespace feature_test;
using test_support::DesignerDataWriter;

// Version 1, the flag word (2: names as hashes only) and the count, then the list's flag word
// and entries.
std::vector<uint8_t> BinaryItem(const std::vector<StoredEntry>& entries, uint32_t flagWord)
{
    DesignerDataWriter data(true);
    data.Int(0);
    for (const StoredEntry& entry : entries)
        WriteEntry(data, entry, flagWord != 2);
    const std::vector<uint8_t> list = data.Bytes();
    std::vector<uint8_t> item(12);
    bkWriteU32(item.data(), 0, 1);
    bkWriteU32(item.data(), 4, flagWord);
    bkWriteU32(item.data(), 8, uint32_t(entries.size()));
    item.insert(item.end(), list.begin(), list.end());
    return item;
}

TEST(PackageActions, AnimationEventItemsHoldARealListUntilFreed)
{
    for (uint32_t flagWord : {2u, 1u}) {
        ScopedTestFeatures features;
        StoredEntry a;
        a.tag = 31;
        StoredEntry unknown;
        unknown.nameHash = 0x0BAD0BAD;
        StoredEntry b;
        b.tag = 32;
        const std::vector<uint8_t> bytes = BinaryItem({a, unknown, b}, flagWord);
        AnimEventItem item{bytes.data(), uint32_t(bytes.size()), nullptr, 0};
        EXPECT_EQ(ReadAnimEventActions(nullptr, const_cast<char*>("event"), &item), 1);
        ASSERT_NE(item.list, nullptr);
        EXPECT_EQ(item.count, 3);
        ExecuteActionList(item.list, nullptr, 0);
        EXPECT_EQ(TheLog().calls, (std::vector<std::string>{"fire 31", "fire 32"}));
        FreeAnimEventActions(nullptr, nullptr, &item);
        EXPECT_EQ(item.list, nullptr);
        EXPECT_EQ(TheLog().live, 0);
    }
}

TEST(PackageActions, PostProcessingStepsReadTextAndRunTheirListInOnePass)
{
    ScopedTestFeatures features;
    DesignerDataWriter data(false);
    data.Int(0);
    StoredEntry a;
    a.tag = 41;
    a.delay = 5000;  // a one-pass run ignores it
    StoredEntry b;
    b.tag = 42;
    WriteEntry(data, a);
    WriteEntry(data, b);
    const std::string text = "1 2 2 " + data.Text();
    PostProcessStep step{reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), nullptr, 0, "step"};
    ASSERT_NE(ReadPostProcessActions(nullptr, &step), nullptr);
    EXPECT_EQ(step.count, 2u);
    EXPECT_EQ(RunPostProcessActions(nullptr, &step), 1);
    EXPECT_EQ(RunPostProcessActions(nullptr, &step), 1);
    EXPECT_EQ(TheLog().calls, (std::vector<std::string>{"fire 41", "fire 42", "fire 41", "fire 42"}));
    FreePostProcessActions(nullptr, &step);
    EXPECT_EQ(step.list, nullptr);
    EXPECT_EQ(TheLog().live, 0);
}

} // namespace
