#include "support/record_in_process.h"

#include "support/process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace test_support {
namespace {

std::string EnvironmentValue(const char* name)
{
    char buffer[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

} // namespace

size_t FirstDifference(const std::vector<uint8_t>& x, const std::vector<uint8_t>& y)
{
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i])
            return i;
    return n;
}

void ExpectSameRecordFromAnotherProcess(const std::vector<uint8_t>& here, const char* program, const char* writerTest,
                                        const char* variable)
{
    TempFolder folder;
    const std::string file = folder.File("record.bin");
    const std::string previous = EnvironmentValue(variable);
    ASSERT_TRUE(SetEnvironmentVariableA(variable, file.c_str()));
    const ProcessResult result = RunProgram(
        program, std::string("--gtest_filter=") + writerTest + " --gtest_also_run_disabled_tests", 180000);
    SetEnvironmentVariableA(variable, previous.empty() ? nullptr : previous.c_str());
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    const std::string there = ReadFileBytes(file);
    ASSERT_EQ(there.size(), here.size());
    EXPECT_TRUE(std::memcmp(there.data(), here.data(), here.size()) == 0)
        << "first difference at byte " << FirstDifference(here, std::vector<uint8_t>(there.begin(), there.end()));
}

void WriteRecordForAnotherProcess(const char* variable, const std::vector<uint8_t>& record)
{
    const std::string file = EnvironmentValue(variable);
    ASSERT_FALSE(file.empty()) << variable << " names the file to write";
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr) << file;
    EXPECT_EQ(std::fwrite(record.data(), 1, record.size(), out), record.size());
    EXPECT_EQ(std::fclose(out), 0);
}

} // namespace test_support
