#include "platform/kernel/base/system_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class SystemFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = std::string("system_services_test_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        FILE* file = nullptr;
        ASSERT_EQ(bFileOpenWrite(path_.c_str(), &file, 0, 0), 1);
        const char text[] = "0123456789";
        EXPECT_EQ(bFileWrite(file, text, 10), 10u);
        EXPECT_EQ(bFileWrite(file, text, 0), 0u);
        bFileClose(file);
    }
    void TearDown() override { bDeleteFile(path_.c_str()); }
    std::string path_;
};

TEST_F(SystemFiles, SeekWithAnUnknownOriginFailsWithoutMoving)
{
    FILE* file = nullptr;
    ASSERT_EQ(bFileOpenRead(path_.c_str(), &file), 1);
    EXPECT_EQ(bFileSeek(file, 4, kSeekStart), 1);
    EXPECT_EQ(bFileSeek(file, 2, 3), 0);
    EXPECT_EQ(bFileTell(file), 4);
    char c = 0;
    EXPECT_EQ(bFileRead(file, &c, 1), 1u);
    EXPECT_EQ(c, '4');
    bFileClose(file);
}

TEST_F(SystemFiles, SizeKeepsThePosition)
{
    FILE* file = nullptr;
    ASSERT_EQ(bFileOpenRead(path_.c_str(), &file), 1);
    bFileSeek(file, 3, kSeekStart);
    EXPECT_EQ(bFileSize(file), 10);
    EXPECT_EQ(bFileTell(file), 3);
    bFileClose(file);
}

TEST_F(SystemFiles, AppendAddsToTheEnd)
{
    FILE* file = nullptr;
    ASSERT_EQ(bFileOpenWrite(path_.c_str(), &file, 1, 0), 1);
    EXPECT_EQ(bFileWriteBlock(file, "ab", 2), 1u);
    bFileClose(file);
    ASSERT_EQ(bFileOpenRead(path_.c_str(), &file), 1);
    EXPECT_EQ(bFileSize(file), 12);
    bFileClose(file);
    EXPECT_EQ(bDeleteFile(path_.c_str()), 1);
    EXPECT_EQ(bDeleteFile(path_.c_str()), 0);
    EXPECT_EQ(bFileOpenRead(path_.c_str(), &file), 0);
}

TEST(SystemServices, MemoryStatusGivesFullSixtyFourBitValues)
{
    uint64_t total = 0;
    const uint64_t available = bGetMemoryStatus(&total);
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, total);
}

TEST(SystemServices, VirtualMemoryIsReservedCommittedAndReleased)
{
    size_t size = 1;
    auto* memory = static_cast<uint8_t*>(bVirtualAlloc(1 << 20, &size));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(size, size_t(1) << 20);
    memory[(1 << 20) - 1] = 1;
    EXPECT_EQ(bVirtualFree(memory), 1);
}

TEST(SystemServices, PathsAndFolders)
{
    EXPECT_EQ(bPathHasDrive("C:\\x"), 1);
    EXPECT_EQ(bPathHasDrive("x\\y"), 0);
    char folder[260];
    ASSERT_EQ(bGetLogFolder(folder, sizeof folder), 1);
    EXPECT_EQ(folder[strlen(folder) - 1], '\\');
    uint8_t fields[6];
    EXPECT_EQ(bGetLocalTimeFields(fields), 1);
    EXPECT_LT(fields[0], 60);
    EXPECT_GE(fields[4], 1);
    EXPECT_LE(fields[4], 12);
}

} // namespace
