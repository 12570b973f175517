#include "platform/kernel/files/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <windows.h>

#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/package_file.h"
#include "support/package_writer.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

using test_support::Bytes;

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        bkInitFiles();
        bkInitResources();
        bkClearSearchPaths();
        ASSERT_EQ(bkSetFileRoot(root_.Path().c_str()), 1);
        CreateDirectoryA((root_.Path() + "near").c_str(), nullptr);
    }
    void TearDown() override
    {
        bkClearSearchPaths();
        bkSetFileRoot(nullptr);
        bkShutdownResources();
        bkShutdownFiles();
    }
    // Opens `name` and returns the path opened ("" when it did not open).
    std::string Open(const char* name, uint32_t flags = 0)
    {
        bkFile* file = nullptr;
        char out[kPathBufferSize] = "junk";
        const int result = bkOpenFileOnSearchPaths(name, &file, out, sizeof(out), flags);
        bkCloseFile(file);
        return result == kOpenDone ? std::string(out) : std::string();
    }
    test_support::TempFolder root_;
    test_support::TempFolder far_;
};

TEST_F(Files, ThirtyThirdSearchPathIsRefused)
{
    static const char* kDirectory = "dir";
    for (int i = 1; i <= kMaxSearchPaths; ++i)
        EXPECT_EQ(bkAddSearchPath(kDirectory), i);
    EXPECT_EQ(bkAddSearchPath(kDirectory), 0);
    EXPECT_EQ(bkSearchPathCount(), kMaxSearchPaths);
}

TEST_F(Files, RelativeNameTriesRootThenEachDirectoryInOrder)
{
    const std::string farDirectory = far_.Path().substr(0, far_.Path().size() - 1);
    bkAddSearchPath("near");
    bkAddSearchPath(farDirectory.c_str());
    WriteText(far_.Path() + "only_far.txt", "far");
    WriteText(root_.Path() + "near\\both.txt", "near");
    WriteText(far_.Path() + "both.txt", "far");
    WriteText(root_.Path() + "root.txt", "root");

    EXPECT_EQ(Open("root.txt"), root_.Path() + "root.txt");
    EXPECT_EQ(Open("both.txt"), root_.Path() + "near\\both.txt");
    EXPECT_EQ(Open("only_far.txt"), farDirectory + "\\only_far.txt");
    EXPECT_EQ(Open("only_far.txt", kOpenReportDirectory), farDirectory);
    EXPECT_EQ(Open("root.txt", kOpenReportDirectory), "");
    EXPECT_EQ(Open("missing.txt"), "");
}

TEST_F(Files, DriveLetterNameOpensAsGivenAndNeverOnTheSearchPaths)
{
    bkAddSearchPath("near");
    WriteText(root_.Path() + "near\\x.txt", "near");
    const std::string full = far_.Path() + "x.txt";
    ASSERT_EQ(full[1], ':');
    EXPECT_EQ(Open(full.c_str()), "");
    WriteText(full, "far");
    EXPECT_EQ(Open(full.c_str()), full);
}

TEST_F(Files, WithoutSearchPathsOnlyTheRootIsTried)
{
    WriteText(root_.Path() + "near\\x.txt", "near");
    EXPECT_EQ(Open("x.txt"), "");
    EXPECT_EQ(Open("near\\x.txt"), root_.Path() + "near\\x.txt");
}

TEST_F(Files, NamesLongerThanAPathAreRefusedNotCut)
{
    // Cut to 259 characters this name would open the short file.
    const std::string shortName = "short.txt";
    WriteText(root_.Path() + shortName, "x");
    std::string longName = shortName;
    longName.append(kMaxPathLength + 10 - longName.size(), 'x');
    EXPECT_EQ(Open(longName.c_str()), "");
    std::string exact(size_t(kMaxPathLength) - root_.Path().size() + 1, 'y');
    EXPECT_EQ(Open(exact.c_str()), "");
}

TEST_F(Files, HashFileNameIgnoresTheExtensionAndSeparatorKind)
{
    EXPECT_EQ(bkHashFileName("Dir/Sub/File.tex", 0), HashName("dir\\sub\\file"));
    EXPECT_EQ(bkHashFileName("dir.v2\\file", 0), HashName("dir.v2\\file"));
    EXPECT_EQ(bkHashFileName("a.b.c", 7), HashName("a.b", 7));
}

class PackedFiles : public Files {
protected:
    Package* Load(const test_support::PackageWriter& writer, const char* name)
    {
        const std::string path = root_.Path() + name;
        EXPECT_TRUE(writer.Write(path));
        Package* package = nullptr;
        EXPECT_EQ(test_support::LoadPackageFile(path, &package), 0);
        return package;
    }
};

TEST_F(PackedFiles, FilenameTableIsSharedByUseCount)
{
    test_support::PackageWriter writer;
    writer.Add("alpha", "USER", Bytes(4, 1));
    writer.Add("beta", "ZZZZ", Bytes(4, 2));
    Package* first = Load(writer, "shared.pc");
    Package* second = Load(writer, "shared.pc");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(first->id, second->id);
    const FilenameTable* table = bkFindFilenameTable(first->id);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->useCount, 2);
    EXPECT_EQ(table->entryCount, 2u);
    const int alpha = bkFindPackedFile(first, "alpha");
    ASSERT_GE(alpha, 0);
    EXPECT_STREQ(table->blob + table->entries[alpha * 2 + 1], "alpha");

    bkReleasePackage(first, 0);
    EXPECT_EQ(bkFindFilenameTable(second->id), table);
    EXPECT_EQ(table->useCount, 1);
    bkReleasePackage(second, 0);
    EXPECT_EQ(bkFindFilenameTable(second->id), nullptr);
    EXPECT_EQ(bkReleaseFilenameTable(12345), -1);
}

TEST_F(PackedFiles, LookupByNameIsExactAsToLetterCase)
{
    test_support::PackageWriter writer;
    writer.Add("Hero", "USER", Bytes(4, 1));
    Package* package = Load(writer, "case.pc");
    ASSERT_NE(package, nullptr);
    EXPECT_GE(bkFindPackedFile(package, "Hero"), 0);
    EXPECT_EQ(bkFindPackedFile(package, "hero"), -1);
    bkReleasePackage(package, 0);
}

TEST_F(PackedFiles, ReadPackedFileFromMemoryAndFromTheOpenFile)
{
    test_support::PackageWriterOptions options;
    options.residentHeaderOnly = true;  // the data stays in the file
    options.infoA = 5;
    options.infoB = 6;
    test_support::PackageWriter writer(options);
    const Bytes copied = {1, 2, 3, 4, 5};
    const Bytes onDisk = {9, 8, 7};
    writer.Add("copied", "USER", copied);
    writer.Add("streamed", "STRD", onDisk);  // never copied: read from the file
    Package* package = Load(writer, "read.pc");
    ASSERT_NE(package, nullptr);

    uint32_t size = 0, type = 0;
    auto* inMemory = static_cast<uint8_t*>(
        bkReadPackedFile(package, HashNameExact("copied"), nullptr, &size, &type, 0, nullptr, 0));
    ASSERT_NE(inMemory, nullptr);
    EXPECT_EQ(Bytes(inMemory, inMemory + size), copied);
    EXPECT_EQ(type, test_support::TypeCode("USER"));
    EXPECT_NE(package->flags & kPackageReadFrom, 0u);

    auto* fromFile = static_cast<uint8_t*>(
        bkReadPackedFile(package, HashNameExact("streamed"), nullptr, &size, &type, 0, nullptr, 0));
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(Bytes(fromFile, fromFile + size), onDisk);
    bkFreeDestination(fromFile);

    uint32_t infoA = 0, infoB = 0;
    EXPECT_EQ(bkGetPackedFileSize(package, "copied", 0, &infoA, &infoB), copied.size());
    EXPECT_EQ(infoA, 5u);
    EXPECT_EQ(infoB, 6u);
    EXPECT_EQ(bkGetPackedFileSize(package, "absent", 0, nullptr, nullptr), 0u);
    bkReleasePackage(package, 0);

    // Without a package the file is measured as the loader would: its resident part.
    const std::string path = root_.Path() + "read";
    const uint32_t resident = bkFindPackedFileWithSuffix(nullptr, path.c_str(), 0, &infoA, &infoB);
    // Header area 448 (400 in 64-byte blocks), two records to 512, a 16-byte blob to 576.
    EXPECT_EQ(resident, 576u);
    EXPECT_EQ(infoA, 5u);
}

TEST(PrepareDestination, CallerBufferMustBeLargeEnoughAndAligned)
{
    test_support::EnsureMemorySystem();
    void* buffer = bkAlloc(64, &MemoryCategoryTable[kMemCategoryTests], kAllocKindRaw, 32, nullptr, 0);
    // The memory manager's usable size of the block is the most it may be asked to hold.
    const uint32_t usable = bkGetBlockSize(buffer, 1);
    ASSERT_GE(usable, 64u);
    EXPECT_EQ(bkPrepareDestination(buffer, usable, nullptr, 0, 32), buffer);
    EXPECT_EQ(bkPrepareDestination(buffer, usable + 1, nullptr, 0, 32), nullptr);
    EXPECT_EQ(bkPrepareDestination(static_cast<uint8_t*>(buffer) + 8, 8, nullptr, 0, 0), nullptr);
    alignas(16) static uint8_t foreign[64];
    EXPECT_EQ(bkPrepareDestination(foreign, 16, nullptr, 0, 0), nullptr);
    void* fresh = bkPrepareDestination(nullptr, 100, nullptr, 1, 4);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fresh) % 16, 0u);
    bkFreeDestination(fresh);
    bkFree(buffer, 1);
}

} // namespace
