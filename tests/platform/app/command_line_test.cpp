#include "platform/app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const char* line)
{
    EXPECT_EQ(bSplitCommandLineText(line), 1);
    int count = -1;
    char** items = nullptr;
    bGetCommandLineItems(&count, &items);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i)
        result.emplace_back(items[i]);
    return result;
}

TEST(CommandLine, SplitsWordsDroppingProgramPath)
{
    struct Case {
        const char* line;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"wendral.exe", {}},
        {"\"C:\\Program Files\\wendral.exe\"", {}},
        {"wendral.exe world=w_Test \"name=two words\" x=1",
         {"world=w_Test", "\"name=two words\"", "x=1"}},
        {"app\ta\t\tb", {"a", "b"}},
        {"  app   a  ", {"a"}},
        {"app a\"b c\"d e", {"a\"b c\"d", "e"}},
        {"\"C:\\My Games\\app.exe\" fps=30", {"fps=30"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(c.line), c.items) << "line: " << c.line;
    bFreeCommandLine();
}

TEST(CommandLine, UnbalancedQuoteRunsToTheEnd)
{
    EXPECT_EQ(Split("app a \"b c d"), (std::vector<std::string>{"a", "\"b c d"}));
    EXPECT_EQ(Split("app \""), (std::vector<std::string>{"\""}));
    bFreeCommandLine();
}

TEST(CommandLine, LongLineKeepsEveryItemWhole)
{
    std::string line = "app";
    std::vector<std::string> expected;
    for (int i = 0; i < 2000; ++i) {
        std::string item = "key" + std::to_string(i) + "=" + std::string(size_t(i % 37), 'v');
        line += (i % 3 == 0) ? "\t" : " ";
        line += item;
        expected.push_back(item);
    }
    EXPECT_EQ(Split(line.c_str()), expected);
    bFreeCommandLine();
}

TEST(CommandLine, FreeLeavesNoItems)
{
    Split("app a b");
    bFreeCommandLine();
    int count = -1;
    char** items = reinterpret_cast<char**>(1);
    bGetCommandLineItems(&count, &items);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(items, nullptr);
}

TEST(CommandLine, TokeniserCountsWithoutCopying)
{
    EXPECT_EQ(bTokeniseCommandLine("app a b c", nullptr, nullptr), 3);
    EXPECT_EQ(bTokeniseCommandLine("", nullptr, nullptr), 0);
    EXPECT_EQ(bTokeniseCommandLine("app", nullptr, nullptr), 0);
}

} // namespace
