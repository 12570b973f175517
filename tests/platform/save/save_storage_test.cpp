#include "platform/save/save_storage.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What is flushed is the whole of what was written; a file that cannot be written to the
// disk (here one opened for reading) reports the failure, which fails the save before the
// old one is replaced.
TEST(SaveStorage, FlushPutsTheWrittenBytesOnDiskAndReportsWhenItCannot)
{
    test_support::TempFolder folder;
    const std::string path = folder.File("Save.new");
    const std::string text = "header and data";
    SaveFile* file = SaveFileOpen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(SaveFileWrite(file, text.data(), text.size()));
    EXPECT_TRUE(SaveFileFlush(file));
    EXPECT_EQ(test_support::ReadFileBytes(path), text) << "flushed while still open";
    ASSERT_TRUE(SaveFileClose(file));

    SaveFile* reading = SaveFileOpen(path.c_str(), "rb");
    ASSERT_NE(reading, nullptr);
    EXPECT_FALSE(SaveFileFlush(reading));
    SaveFileClose(reading);
}

} // namespace
