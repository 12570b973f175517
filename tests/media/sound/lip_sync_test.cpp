// Lip-sync records from packages through the real package fix-up: single LIPS records, the
// packed "__lipsyncarray__" file with and without its closing record, and release marking.

#include "media/sound/lip_sync.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/resource_count.h"
#include "support/stream_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::Bytes;
using test_support::PackageWriter;
using test_support::PackedNameHash;

class LipSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bkInitResources();
        bsInstallLipSyncType();
    }
    void TearDown() override
    {
        for (Package* package : packages_)
            bkReleasePackage(package, 0);
        bkReleaseAllResources();
        bsRemoveLipSyncType();
        bkShutdownResources();
    }
    Package* Load(const PackageWriter& writer)
    {
        Package* package = nullptr;
        if (test_support::LoadPackageImage(writer.Build(), "lips.pc", &package) != 0)
            return nullptr;
        count_ = bkFixupPackageResources(package, "PAKLOADED");
        packages_.push_back(package);
        return package;
    }
    static void ExpectParameters(const bsLipSync* record)
    {
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Parameter(kLipSyncRecordParameterA), 1310);
        EXPECT_EQ(record->Parameter(kLipSyncRecordParameterB), 37);
        EXPECT_EQ(record->Parameter(kLipSyncRecordParameterC), 154);
    }

    test_support::PackageTestHeap heap_;
    std::vector<Package*> packages_;
    int count_ = 0;
};

TEST_F(LipSyncTest, SeparateRecordsEachGetTheParametersAndThePackageKeepsItsBytes)
{
    PackageWriter writer;
    writer.Add("mouthA", "LIPS", test_support::LipSyncRecord(0, 0x11));
    writer.Add("mouthB", "LIPS", test_support::LipSyncRecord(0, 0x22));
    Package* package = Load(writer);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(count_, 2);
    for (const char* name : {"mouthA", "mouthB"}) {
        const bsLipSync* record = bsFindLipSync(PackedNameHash(name));
        ExpectParameters(record);
        EXPECT_EQ(record->Flags() & kLipSyncInArray, 0u);
    }
    // The data bytes come along unchanged.
    EXPECT_EQ(bsFindLipSync(PackedNameHash("mouthB"))->bytes[60], 0x22);
    // The package's own bytes stay as stored.
    const int index = bkFindPackedFileByHash(package, PackedNameHash("mouthA"));
    ASSERT_GE(index, 0);
    const auto* stored = static_cast<const uint8_t*>(package->state[index].data);
    if (stored != nullptr) {
        EXPECT_EQ(bkReadU16(stored, kLipSyncRecordParameterA), 0);  // as the writer stored it
    }
}

TEST_F(LipSyncTest, ArrayOfThreeRegistersThreeAndReplacesTheSeparateRecords)
{
    const std::vector<uint32_t> hashes = {PackedNameHash("a"), PackedNameHash("b"), PackedNameHash("c")};
    PackageWriter writer;
    writer.Add("__lipsyncarray__", "LIPA", test_support::LipSyncArray(hashes));
    writer.Add("single", "LIPS", test_support::LipSyncRecord(0));
    ASSERT_NE(Load(writer), nullptr);
    EXPECT_EQ(count_, 3);
    for (uint32_t hash : hashes) {
        const bsLipSync* record = bsFindLipSync(hash);
        ExpectParameters(record);
        EXPECT_EQ(record->Flags() & kLipSyncInArray, kLipSyncInArray);
    }
    // With an array, the package's separate records are not fixed up one by one.
    EXPECT_EQ(bsFindLipSync(PackedNameHash("single")), nullptr);
    const bsLipSync* first = bsFindLipSync(hashes[0]);
    const bsLipSync* closing = bsLipSyncArrayEnd(first);
    ASSERT_NE(closing, nullptr);
    EXPECT_EQ(closing->array, first);
    EXPECT_EQ(closing->bytes[kLipSyncRecordTypeByte], uint8_t(kResourceLIPS));
    // The 32-bit room at 72 stays 0: the address lives beside it.
    EXPECT_EQ(bkReadU32(closing->bytes, kLipSyncRecordArray), 0u);
}

TEST_F(LipSyncTest, ArrayWithoutClosingRecordTakesTheRecordsThatFitAndSaysSo)
{
    Bytes array = test_support::LipSyncArray({PackedNameHash("x"), PackedNameHash("y")}, false);
    array.resize(array.size() + 30, 0x77);  // a torn third record
    PackageWriter writer;
    writer.Add("__lipsyncarray__", "LIPA", array);
    test_support::MessageCapture messages;
    ASSERT_NE(Load(writer), nullptr);
    EXPECT_EQ(count_, 2);
    ExpectParameters(bsFindLipSync(PackedNameHash("x")));
    ExpectParameters(bsFindLipSync(PackedNameHash("y")));
    EXPECT_TRUE(messages.Has("bsFixupLipSyncArray:"));
}

TEST_F(LipSyncTest, ReleaseMarksArrayRecordsOnly)
{
    Bytes inArray = test_support::LipSyncRecord(0);
    bkWriteU32(inArray.data(), kLipSyncRecordFlags, kLipSyncInArray);
    const Bytes alone = test_support::LipSyncRecord(0);
    struct Case {
        const Bytes* stored;
        uint32_t expectedFlags;
    } cases[] = {{&inArray, kLipSyncInArray | kLipSyncReleased}, {&alone, 0u}};
    for (const Case& c : cases) {
        Bytes copy = *c.stored;
        bkResource* resource = bsFixupLipSync(nullptr, nullptr, 5, nullptr, copy.data(), uint32_t(copy.size()));
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(bsReleaseLipSync(resource), 1);
        EXPECT_EQ(reinterpret_cast<bsLipSync*>(resource)->Flags(), c.expectedFlags);
        bkFreeResource(resource);
    }
    test_support::MessageCapture messages;
    Bytes shortRecord(kLipSyncRecordSize - 1, 0);
    EXPECT_EQ(bsFixupLipSync(nullptr, nullptr, 6, nullptr, shortRecord.data(), uint32_t(shortRecord.size())), nullptr);
    EXPECT_TRUE(messages.Has("bsFixupLipSync:"));
}

// Mutated arrays and records: every outcome is a registered record with the parameters or a
// refusal; nothing is read past the file.
TEST_F(LipSyncTest, MutatedArraysAndRecordsFixUpSafely)
{
    std::mt19937 random(77);
    for (int round = 0; round < 40; ++round) {
        std::vector<uint32_t> hashes;
        for (uint32_t i = 0; i < 1 + random() % 5; ++i)
            hashes.push_back(PackedNameHash("r" + std::to_string(round) + "_" + std::to_string(i)));
        Bytes array = test_support::LipSyncArray(hashes, random() % 2 == 0);
        for (int i = 0; i < 6; ++i)
            array[random() % array.size()] = uint8_t(random());
        array.resize(array.size() - random() % 90);
        Bytes single = test_support::LipSyncRecord(0);
        single.resize(random() % 100);
        PackageWriter writer;
        if (!array.empty())
            writer.Add("__lipsyncarray__", "LIPA", array);
        writer.Add("one" + std::to_string(round), "LIPS", single);
        Package* package = Load(writer);
        ASSERT_NE(package, nullptr) << round;
        EXPECT_LE(count_, int(array.size() / kLipSyncRecordSize) + 1) << round;
        int cursor = 0;
        for (bkResource* r = bkNextResourceOfType(kResourceLIPS, nullptr, &cursor); r != nullptr;
             r = bkNextResourceOfType(kResourceLIPS, r, &cursor))
            ExpectParameters(reinterpret_cast<const bsLipSync*>(r));
        bkReleasePackage(package, 0);
        packages_.clear();
        bkReleaseAllResources();
    }
}

// The array file is found by its name whatever its type code: loading and releasing its package
// again and again leaves no record registered and no block behind, under the lip-sync type's
// code or another.
TEST_F(LipSyncTest, ArrayPackagesLoadedAndReleasedLeaveTheHeapAndRegistryAsTheyWere)
{
    const std::vector<uint32_t> hashes = {PackedNameHash("p"), PackedNameHash("q"), PackedNameHash("r")};
    for (const char* typeCode : {"LIPA", "LIPS"}) {
        PackageWriter writer;
        writer.Add("__lipsyncarray__", typeCode, test_support::LipSyncArray(hashes));
        const uint32_t blocksBefore = heap_.LiveBlocks();
        const int recordsBefore = test_support::CountResources(kResourceLIPS);
        for (int round = 0; round < 100; ++round) {
            Package* package = Load(writer);
            ASSERT_NE(package, nullptr) << typeCode << " round " << round;
            ASSERT_EQ(count_, 3) << typeCode << " round " << round;
            ASSERT_NE(bsFindLipSync(hashes[2]), nullptr) << typeCode << " round " << round;
            bkReleasePackage(package, 0);
            packages_.clear();
            ASSERT_EQ(bsFindLipSync(hashes[0]), nullptr) << typeCode << " round " << round;
        }
        EXPECT_EQ(test_support::CountResources(kResourceLIPS), recordsBefore) << typeCode;
        EXPECT_EQ(heap_.LiveBlocks(), blocksBefore) << typeCode;
    }
}

} // namespace
