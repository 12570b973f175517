#include "platform/kernel/files/decompression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <zlib.h>

#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/shared_copies.h"
#include "support/package_writer.h"
#include "support/test_resources.h"

namespace {

using test_support::Bytes;

Bytes CompressiblePattern(size_t size, uint32_t seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i * 31 + seed * 7) % 11 + (i / 97) % 3);
    return bytes;
}

Bytes Deflate(const Bytes& data)
{
    uLongf size = compressBound(uLong(data.size()));
    Bytes packed(size);
    EXPECT_EQ(compress(packed.data(), &size, data.data(), uLong(data.size())), Z_OK);
    packed.resize(size);
    return packed;
}

TEST(DecompressJob, OtherKindIsNotRunAndTouchesNothing)
{
    const Bytes source = Deflate(CompressiblePattern(100, 1));
    Bytes destination(100, 0xEE);
    DecompressJob job{5, 7.0f, 9, source.data(), destination.data(), uint32_t(source.size()), 100};
    EXPECT_EQ(bkRunDecompressJob(&job), kDecompressNotRun);
    EXPECT_EQ(job.state, kDecompressNotRun);
    EXPECT_EQ(job.timeMs, 0.0f);
    EXPECT_EQ(destination, Bytes(100, 0xEE));
}

TEST(DecompressJob, CompleteStreamFinishesEvenIntoALargerDestination)
{
    const Bytes data = CompressiblePattern(5000, 2);
    const Bytes source = Deflate(data);
    Bytes destination(8000, 0);
    DecompressJob job{kDecompressInflate, 0, 0, source.data(), destination.data(), uint32_t(source.size()), 8000};
    EXPECT_EQ(bkRunDecompressJob(&job), kDecompressFinished);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), destination.begin()));
    EXPECT_GE(job.timeMs, 0.0f);
}

TEST(DecompressJob, TruncatedStreamStopsWithState4AndReturnsItsMemory)
{
    test_support::PackageTestHeap packageHeap;
    const int64_t before = packageHeap.LiveBlocks();
    const Bytes source = Deflate(CompressiblePattern(5000, 3));
    Bytes destination(5000, 0);
    DecompressJob job{kDecompressInflate, 0, 0, source.data(), destination.data(), uint32_t(source.size() / 2), 5000};
    EXPECT_EQ(bkRunDecompressJob(&job), kDecompressStopped);
    EXPECT_EQ(packageHeap.LiveBlocks(), before);
}

TEST(DecompressJob, GarbageStreamDoesNotFinish)
{
    const Bytes source(64, 0xFF);
    Bytes destination(64, 0);
    DecompressJob job{kDecompressInflate, 0, 0, source.data(), destination.data(), 64, 64};
    EXPECT_NE(bkRunDecompressJob(&job), kDecompressFinished);
}

TEST(SectionCallbacks, EqualSizesAreCopiedNotInflatedToBothDestinations)
{
    const Bytes data = CompressiblePattern(40, 4);  // not a zlib stream: inflating it would fail
    Bytes first(40, 0), second(40, 0);
    StreamedSection section{};
    section.storedSize = section.unpackedSize = 40;
    section.destination = first.data();
    section.secondDestination = second.data();
    EXPECT_EQ(bkInflateSection(&section, nullptr, 0, data.data(), 40), kDecompressFinished);
    EXPECT_EQ(first, data);
    EXPECT_EQ(second, data);
}

TEST(SectionCallbacks, InflatesIntoTheFirstAndCopiesToTheSecond)
{
    const Bytes data = CompressiblePattern(300, 5);
    const Bytes packed = Deflate(data);
    Bytes first(300, 0), second(300, 0);
    StreamedSection section{};
    section.storedSize = uint32_t(packed.size());
    section.unpackedSize = 300;
    section.destination = first.data();
    section.secondDestination = second.data();
    EXPECT_EQ(bkInflateSection(&section, nullptr, 0, packed.data(), section.storedSize), kDecompressFinished);
    EXPECT_EQ(first, data);
    EXPECT_EQ(second, data);
}

class SectionReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        baseline_ = packageHeap_.LiveBlocks();
        bkInitResources();
        test_support::InstallTestHandlers();
    }
    void TearDown() override
    {
        bkReleaseAllResources();
        test_support::RemoveTestHandlers();
        bkShutdownResources();
        bkShutdownSharedCopies();
        EXPECT_EQ(packageHeap_.LiveBlocks(), baseline_);
    }
    // A package with one section record per payload; the sections lie in payload order.
    Bytes Build(const std::vector<Bytes>& payloads, bool compress, uint32_t windowSize, uint32_t gap = 0)
    {
        test_support::PackageWriterOptions options;
        options.blockSize = 16;
        options.windowSize = windowSize;
        test_support::PackageWriter writer(options);
        for (size_t i = 0; i < payloads.size(); ++i) {
            if (gap != 0 && i != 0)
                writer.AddSection(Bytes(gap, 0xAB), false);
            const test_support::SectionPlacement placement = writer.AddSection(payloads[i], compress);
            writer.Add("section" + std::to_string(i), "CMES", test_support::SectionRecord(placement));
        }
        return writer.Build();
    }
    static size_t FromBytes(void* context, uint64_t position, void* destination, size_t bytes)
    {
        const Bytes& file = *static_cast<const Bytes*>(context);
        if (position >= file.size())
            return 0;
        const size_t count = std::min<size_t>(bytes, file.size() - size_t(position));
        std::memcpy(destination, file.data() + position, count);
        return count;
    }
    std::vector<Bytes> Destinations(Package* package)
    {
        std::vector<Bytes> out;
        for (StreamedSection* s = package->sections; s != nullptr; s = s->next) {
            auto* bytes = static_cast<uint8_t*>(s->destination);
            out.emplace_back(bytes, bytes + s->unpackedSize);
        }
        return out;
    }
    test_support::PackageTestHeap packageHeap_;
    int64_t baseline_ = 0;
};

struct SectionCase {
    const char* what;
    bool compress;
    uint32_t windowSize;  // 0: the default window
    uint32_t gap;
};

TEST_F(SectionReads, EverySectionArrivesWholeInOrderOnce)
{
    const SectionCase cases[] = {
        {"plain through the default window", false, 0, 0},
        {"deflated through a small window", true, 700, 0},
        {"deflated with gaps larger than the window", true, 700, 3000},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(bkConfigureSharedCopies(2048, 8, 16), 1);
        std::vector<Bytes> payloads;
        for (uint32_t i = 0; i < 6; ++i)
            payloads.push_back(CompressiblePattern(200 + i * 150, i));
        const Bytes file = Build(payloads, c.compress, c.windowSize, c.gap);
        Package* package = nullptr;
        ASSERT_EQ(test_support::LoadPackageImage(file, "sections.pc", &package), 0);
        EXPECT_EQ(bkFixupPackageResources(package, "PAKLOADED"), 6);
        EXPECT_EQ(package->sectionCount, 6u);
        EXPECT_EQ(bkReadStreamedSections(package, FromBytes, const_cast<Bytes*>(&file)), kDecompressFinished);
        // The section list is in position order, which is payload order.
        EXPECT_EQ(Destinations(package), payloads);
        bkReleasePackage(package, 0);
    }
}

TEST_F(SectionReads, SectionLargerThanItsWindowFailsInsteadOfWaitingForever)
{
    ASSERT_EQ(bkConfigureSharedCopies(256, 8, 16), 1);
    const Bytes file = Build({CompressiblePattern(100, 1), CompressiblePattern(1000, 2)}, false, 0);
    Package* package = nullptr;
    ASSERT_EQ(test_support::LoadPackageImage(file, "big.pc", &package), 0);
    bkFixupPackageResources(package, "PAKLOADED");
    EXPECT_EQ(bkReadStreamedSections(package, FromBytes, const_cast<Bytes*>(&file)), kSectionTooLarge);
    bkReleasePackage(package, 0);
}

TEST_F(SectionReads, FileEndingInsideASectionFails)
{
    ASSERT_EQ(bkConfigureSharedCopies(4096, 8, 16), 1);
    Bytes file = Build({CompressiblePattern(100, 1), CompressiblePattern(1000, 2)}, false, 0);
    Package* package = nullptr;
    ASSERT_EQ(test_support::LoadPackageImage(file, "cut.pc", &package), 0);
    bkFixupPackageResources(package, "PAKLOADED");
    Bytes cut(file.begin(), file.end() - 700);
    EXPECT_EQ(bkReadStreamedSections(package, FromBytes, &cut), kSectionReadFailed);
    bkReleasePackage(package, 0);
}

TEST_F(SectionReads, WindowsAreSharedByUseCountAndFreedAtZero)
{
    ASSERT_EQ(bkConfigureSharedCopies(512, 8, 16), 1);
    test_support::PackageWriterOptions options;
    options.blockSize = 32;
    options.windowSize = 100;
    test_support::PackageWriter writer(options);
    writer.Add("a", "USER", Bytes(8, 1));
    Package* package = nullptr;
    ASSERT_EQ(test_support::LoadPackageImage(writer.Build(), "w.pc", &package), 0);
    const int64_t before = packageHeap_.LiveBlocks();
    DecompressionWindow* first = bkAcquireWindow(package);
    ASSERT_NE(first, nullptr);
    // 100 rounded up to the block, plus two blocks.
    EXPECT_EQ(first->dataSize, 128u + 64u);
    EXPECT_EQ(bkAcquireWindow(package), first);
    EXPECT_EQ(first->useCount, 2);
    bkReleaseWindow(first);
    bkReleaseWindow(first);
    EXPECT_EQ(packageHeap_.LiveBlocks(), before);
    bkReleasePackage(package, 0);
}

TEST(SharedCopies, AcquireReleaseAndRemovalByKeyAndKind)
{
    ASSERT_EQ(bkConfigureSharedCopies(0, 3, 16), 1);
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(bkAddSharedCopy(30, 1, 2, &a), 1);
    EXPECT_EQ(bkAddSharedCopy(10, 1, 2, &b), 1);
    EXPECT_EQ(bkAddSharedCopy(10, 3, 0, &c), 1);
    EXPECT_EQ(bkAddSharedCopy(5, 1, 2, &a), 0) << "full";
    EXPECT_EQ(bkAcquireSharedCopy(5, 1, 2), nullptr);
    EXPECT_EQ(bkAcquireSharedCopy(10, 1, 2), &b);
    EXPECT_EQ(bkAcquireSharedCopy(10, 3, 0), &c);
    EXPECT_EQ(bkAcquireSharedCopy(10, 1, 3), nullptr);
    void* data = nullptr;
    EXPECT_EQ(bkReleaseSharedCopy(10, 1, 2, &data), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(bkReleaseSharedCopy(10, 1, 2, &data), 1);
    EXPECT_EQ(data, &b);
    EXPECT_EQ(bkAcquireSharedCopy(10, 1, 2), nullptr);
    // The removed item makes room for a new one.
    EXPECT_EQ(bkAddSharedCopy(5, 1, 2, &a), 1);
    EXPECT_EQ(bkAcquireSharedCopy(5, 1, 2), &a);
    EXPECT_EQ(bkAcquireSharedCopy(30, 1, 2), &a);
    bkShutdownSharedCopies();
}

} // namespace
