// The packages the build writes from content/, damaged as the package fuzz program damages its
// corpus, at a fixed seed: each undamaged one loads, and each damaged copy is refused with a
// code or set up, fixed up, its sections read and released, without a crash and with every
// block returned.

#include "platform/kernel/files/package_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/kernel/files/decompression.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/shared_copies.h"
#include "platform/kernel/memory/memory.h"
#include "support/built_packages.h"
#include "support/case_random.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/test_resources.h"

namespace {

using test_support::Bytes;

constexpr uint32_t kBuiltFuzzSeed = 1;
constexpr int kBuiltCasesPerPackage = 150;
constexpr size_t kBuiltHotBytes = 1024;  // as the fuzz program: header, record table and blob
constexpr int kBuiltBadHeader = 3;
constexpr int kBuiltNothingToLoad = 4;
constexpr int kBuiltChunkListFailed = 8;

size_t BuiltBytesAt(void* context, uint64_t position, void* destination, size_t bytes)
{
    const Bytes& file = *static_cast<const Bytes*>(context);
    if (position >= file.size())
        return 0;
    const size_t count = std::min<size_t>(bytes, file.size() - size_t(position));
    std::memcpy(destination, file.data() + position, count);
    return count;
}

// Loads, fixes up, reads and releases one package image; its load code.
int LoadAndRelease(Bytes& bytes)
{
    Package* package = nullptr;
    const int code = test_support::LoadPackageImage(bytes, "built.pc", &package);
    if (code != 0)
        return code;
    bkFixupPackageResources(package, "PAKLOADED");
    const int32_t state = bkReadStreamedSections(package, BuiltBytesAt, &bytes);
    EXPECT_GE(state, kDecompressFinished);
    bkReleasePackageResources(package);
    bkReleasePackage(package, 0);
    return 0;
}

TEST(BuiltPackageFuzz, DamagedBuiltPackagesEndCleanlyAndReturnEveryBlock)
{
    const std::vector<test_support::BuiltPackage> built = test_support::ReadBuiltPackages();
    ASSERT_FALSE(built.empty()) << "no packages in " << test_support::BuiltPackagesFolder();

    test_support::PackageTestHeap packageHeap;
    const int64_t start = packageHeap.LiveBlocks();
    bkInitResources();
    bkInitFiles();
    test_support::InstallTestHandlers();
    ASSERT_EQ(bkConfigureSharedCopies(1024, 4, 16), 1);
    const int64_t baseline = packageHeap.LiveBlocks();

    int loaded = 0;
    int refused = 0;
    uint64_t index = 0;
    for (const test_support::BuiltPackage& package : built) {
        Bytes whole = package.bytes;
        EXPECT_EQ(LoadAndRelease(whole), 0) << package.name << " as built";
        ASSERT_EQ(packageHeap.LiveBlocks(), baseline) << package.name;
        for (int i = 0; i < kBuiltCasesPerPackage; ++i, ++index) {
            std::mt19937 random = test_support::CaseRandom(kBuiltFuzzSeed, index);
            Bytes bytes = package.bytes;
            test_support::DamagePackageBytes(bytes, random, kBuiltHotBytes);
            const int code = LoadAndRelease(bytes);
            if (code != 0) {
                ASSERT_TRUE(code == kBuiltBadHeader || code == kBuiltNothingToLoad || code == kBuiltChunkListFailed)
                    << package.name << " case " << index << ": code " << code;
                ++refused;
            } else {
                ++loaded;
            }
            int cursor = 0;
            ASSERT_EQ(bkNextResource(nullptr, &cursor), nullptr) << package.name << " case " << index;
            ASSERT_EQ(packageHeap.LiveBlocks(), baseline) << package.name << " case " << index;
        }
    }
    // Both roads were taken.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);

    bkShutdownSharedCopies();
    test_support::RemoveTestHandlers();
    bkShutdownFiles();
    bkShutdownResources();
    EXPECT_EQ(packageHeap.LiveBlocks(), start);
}

} // namespace
