// Damaged package files, made from good ones with a fixed random sequence, must each end
// with a clear result: refused with a code, or set up, fixed up, their sections read or
// refused, and released, without a crash and with every block returned.

#include "platform/kernel/files/package_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/kernel/files/decompression.h"
#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/shared_copies.h"
#include "support/package_writer.h"
#include "support/test_resources.h"

namespace {

using test_support::Bytes;

constexpr int kCasesPerSeed = 1500;
constexpr uint32_t kSeeds[] = {1, 2, 3};

Bytes Template(uint32_t seed)
{
    std::mt19937 random(seed);
    test_support::PackageWriterOptions options;
    options.blockSize = 16u << (seed % 3);
    options.windowSize = seed % 2 == 0 ? 0 : 600;
    options.residentHeaderOnly = seed == 3;
    test_support::PackageWriter writer(options);
    const char* types[] = {"TEXR", "USER", "STRD", "SPAT", "ZZZZ", "ANMT", "SAMP"};
    for (int i = 0; i < 12; ++i) {
        Bytes data(4 + random() % 60);
        for (uint8_t& b : data)
            b = uint8_t(random());
        writer.Add("item" + std::to_string(i), types[i % 7], data, uint32_t(i));
    }
    for (int i = 0; i < 4; ++i) {
        Bytes payload(100 + random() % 300, uint8_t(i));
        const test_support::SectionPlacement placement = writer.AddSection(payload, i % 2 == 1);
        writer.Add("mesh" + std::to_string(i), "CMES", test_support::SectionRecord(placement));
    }
    return writer.Build();
}

// Overwrites a few words with values that break sizes and offsets, or flips bytes.
void Damage(Bytes& bytes, std::mt19937& random, size_t hotSize)
{
    static const uint32_t kNasty[] = {0, 1, 3, 16, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF0u, 164, 0x10000};
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
        const size_t limit = random() % 4 == 0 ? bytes.size() : std::min(hotSize, bytes.size());
        const size_t offset = (random() % (limit - 3)) & ~size_t(3);
        switch (random() % 3) {
        case 0:
            test_support::PutU32(bytes, offset, kNasty[random() % std::size(kNasty)]);
            break;
        case 1:
            test_support::PutU32(bytes, offset, uint32_t(random()));
            break;
        default:
            bytes[offset + random() % 4] ^= uint8_t(1u << (random() % 8));
            break;
        }
    }
}

size_t FromBytes(void* context, uint64_t position, void* destination, size_t bytes)
{
    const Bytes& file = *static_cast<const Bytes*>(context);
    if (position >= file.size())
        return 0;
    const size_t count = std::min<size_t>(bytes, file.size() - size_t(position));
    std::memcpy(destination, file.data() + position, count);
    return count;
}

TEST(PackageFileFuzz, DamagedPackagesEndCleanlyAndReturnEveryBlock)
{
    test_support::PackageTestHeap packageHeap;
    const int64_t start = packageHeap.LiveBlocks();
    bkInitResources();
    bkInitFiles();
    test_support::InstallTestHandlers();
    ASSERT_EQ(bkConfigureSharedCopies(1024, 4, 16), 1);
    const int64_t baseline = packageHeap.LiveBlocks();

    int loaded = 0;
    int refused = 0;
    for (uint32_t seed : kSeeds) {
        const Bytes good = Template(seed);
        // The header, the record table and the blob are where damage matters most.
        const size_t hotSize = 1024;
        std::mt19937 random(seed * 7919);
        for (int i = 0; i < kCasesPerSeed; ++i) {
            Bytes bytes = good;
            Damage(bytes, random, hotSize);
            Package* package = nullptr;
            const int code = test_support::LoadPackageImage(bytes, "fuzz.pc", &package);
            if (code != 0) {
                ASSERT_TRUE(code == 3 || code == 4 || code == 8) << "seed " << seed << " case " << i;
                ++refused;
                ASSERT_EQ(packageHeap.LiveBlocks(), baseline) << "seed " << seed << " case " << i;
                continue;
            }
            ++loaded;
            bkFixupPackageResources(package, "PAKLOADED");
            const int32_t state = bkReadStreamedSections(package, FromBytes, &bytes);
            EXPECT_GE(state, kDecompressFinished);
            bkReleasePackageResources(package);
            bkReleasePackage(package, 0);
            int cursor = 0;
            ASSERT_EQ(bkNextResource(nullptr, &cursor), nullptr) << "seed " << seed << " case " << i;
            ASSERT_EQ(packageHeap.LiveBlocks(), baseline) << "seed " << seed << " case " << i;
        }
    }
    // Both roads were taken many times.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);

    bkShutdownSharedCopies();
    test_support::RemoveTestHandlers();
    bkShutdownFiles();
    bkShutdownResources();
    EXPECT_EQ(packageHeap.LiveBlocks(), start);
}

} // namespace
