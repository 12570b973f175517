// The on-screen console: lines of at most 127 characters in a ring of 50, line ends by line
// feed or an escaped 'n', the shared formatting buffer's cut, the kernel echo it installs,
// writers on several threads at once, the missing line buffer, and the lines drawn over the
// frame by bdEndFrame on Wine's Direct3D 9 (pixel checks allow a few steps per channel for
// the software rasteriser).

#include "display/debug/console.h"
#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/texture.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/messages.h"
#include "support/argb_colours.h"
#include "support/case_names.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::kBlack;
using test_support::kWhite;

// The console for one test, gone afterwards whatever the test did.
struct ScopedConsole {
    ScopedConsole() { bdSetConsoleWindow(1); }
    ~ScopedConsole() { bdSetConsoleWindow(0); }
    ScopedConsole(const ScopedConsole&) = delete;
    ScopedConsole& operator=(const ScopedConsole&) = delete;
};

std::u16string Line(const ConsoleWindow* c, int index)
{
    std::u16string s;
    const uint16_t* line = c->lines[index];
    for (int i = 0; i <= kConsoleLineChars && line[i] != 0; ++i)
        s.push_back(char16_t(line[i]));
    return s;
}

std::u16string U(const std::string& ascii)
{
    std::u16string s;
    for (char c : ascii)
        s.push_back(char16_t(static_cast<unsigned char>(c)));
    return s;
}

struct AppendCase {
    const char* name;
    std::string text;
    std::vector<std::string> finished;  // lines 0, 1, ... that were ended
    std::string open;                   // the current line afterwards
};

void PrintTo(const AppendCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConsoleAppend : public ::testing::TestWithParam<AppendCase> {};

TEST_P(ConsoleAppend, LinesEndAndCharactersAreKeptAsTheTextSays)
{
    const AppendCase& c = GetParam();
    ScopedConsole scope;
    ConsoleWindow* console = bdGetConsoleWindow();
    ASSERT_NE(console, nullptr);
    bdConsoleAppendText(console, c.text.c_str());
    for (size_t i = 0; i < c.finished.size(); ++i)
        EXPECT_EQ(Line(console, int(i)), U(c.finished[i])) << "line " << i;
    EXPECT_EQ(console->currentLine, int(c.finished.size()));
    EXPECT_EQ(Line(console, console->currentLine), U(c.open));
    EXPECT_EQ(console->currentColumn, int(c.open.size()));
}

const std::string k300(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Texts, ConsoleAppend,
    ::testing::Values(AppendCase{"escaped n", "one\\ntwo", {"one"}, "two"},
                      AppendCase{"line feed", "one\ntwo", {"one"}, "two"},
                      AppendCase{"other escape", "a\\xb", {}, "axb"},
                      AppendCase{"escaped backslash", "a\\\\b", {}, "a\\b"},
                      AppendCase{"crlf", "a\r\nb\n", {"a", "b"}, ""},
                      AppendCase{"lone cr kept", "a\rb", {}, "a\rb"},
                      AppendCase{"300 characters keep 127", k300 + "\nz", {std::string(127, 'x')}, "z"},
                      AppendCase{"empty lines", "\n\n", {"", ""}, ""},
                      AppendCase{"latin-1 byte", "caf\xE9", {}, "caf\xE9"}),
    test_support::CaseNameFrom(&AppendCase::name));

TEST(Console, AfterFiftyLinesTheOldestIsOverwritten)
{
    ScopedConsole scope;
    ConsoleWindow* console = bdGetConsoleWindow();
    ASSERT_NE(console, nullptr);
    constexpr int kWritten = 53;
    for (int i = 0; i < kWritten; ++i)
        bdConsolePrintf("L%d\n", i);
    EXPECT_EQ(console->currentLine, kWritten % kConsoleLineCount);
    for (int slot = 0; slot < kConsoleLineCount; ++slot) {
        if (slot == console->currentLine)
            continue;
        // Slot s last held line s + 50 when that was written, else line s.
        const int newest = slot + kConsoleLineCount < kWritten ? slot + kConsoleLineCount : slot;
        EXPECT_EQ(Line(console, slot), U("L" + std::to_string(newest))) << "slot " << slot;
    }
}

TEST(Console, FormattedTextIsCutAtTheSharedBuffer)
{
    ScopedConsole scope;
    ConsoleWindow* console = bdGetConsoleWindow();
    ASSERT_NE(console, nullptr);
    std::string text;
    for (int i = 0; i < 1500; ++i)
        text += "ab\n";
    bdConsolePrintf("%s", text.c_str());
    // 2047 characters survive: 682 whole "ab\n" and one 'a'.
    constexpr int kWholeLines = (kConsoleFormatChars - 1) / 3;
    EXPECT_EQ(console->currentLine, kWholeLines % kConsoleLineCount);
    EXPECT_EQ(Line(console, console->currentLine), U("a"));
}

TEST(Console, NothingHappensWithoutAConsoleOrWhileItIsBusy)
{
    bdConsolePrintf("nobody %d\n", 1);  // no console: nothing to reach, nothing to break
    EXPECT_EQ(bdGetConsoleWindow(), nullptr);
    bdSetConsoleStyle(nullptr, 2.0f, 1, 2, 3, 4);
    bdSetConsoleRect(1, 2, 3, 4);

    ScopedConsole scope;
    ConsoleWindow* console = bdGetConsoleWindow();
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->scale, 1.0f) << "style set without a console is not kept";
    EXPECT_EQ(console->x, -100);
    console->busy = 1;
    bdConsolePrintf("dropped\n");
    console->busy = 0;
    EXPECT_EQ(console->currentLine, 0);
    EXPECT_EQ(Line(console, 0), u"");
}

TEST(Console, ShowingTwiceKeepsOneConsoleAndMinusOneKeepsAField)
{
    ScopedConsole scope;
    ConsoleWindow* first = bdGetConsoleWindow();
    ASSERT_NE(first, nullptr);
    bdConsolePrintf("kept\n");
    bdSetConsoleWindow(1);
    EXPECT_EQ(bdGetConsoleWindow(), first);
    EXPECT_EQ(Line(first, 0), u"kept");
    EXPECT_EQ(first->red, 127);
    EXPECT_EQ(first->width, 200);
    EXPECT_EQ(first->visible, 1);

    bdSetConsoleStyle(nullptr, 0.5f, 10, -1, 30, -1);
    bdSetConsoleRect(-1, 7, -1, 9);
    EXPECT_EQ(first->scale, 0.5f);
    EXPECT_EQ(first->red, 10);
    EXPECT_EQ(first->green, 127);
    EXPECT_EQ(first->blue, 30);
    EXPECT_EQ(first->alpha, 127);
    EXPECT_EQ(first->x, -100);
    EXPECT_EQ(first->y, 7);
    EXPECT_EQ(first->width, 200);
    EXPECT_EQ(first->height, 9);
}

TEST(Console, TheKernelEchoPrintsIntoTheConsoleWhileItExists)
{
    const ConsoleEcho before = bkSetConsoleEcho(nullptr);
    bkSetConsoleEcho(before);
    {
        ScopedConsole scope;
        const ConsoleEcho installed = bkSetConsoleEcho(nullptr);
        bkSetConsoleEcho(installed);
        ASSERT_NE(installed, nullptr);
        installed("MESSAGE: loaded 3%\\n");  // the text is not a format
        EXPECT_EQ(Line(bdGetConsoleWindow(), 0), u"MESSAGE: loaded 3%");
    }
    EXPECT_EQ(bkSetConsoleEcho(before), nullptr) << "the console takes its echo back";
}

TEST(Console, WithoutItsLineBufferItIgnoresTextAndSaysSo)
{
    test_support::FullHeap full;
    // Messages printed while the heap is full must not allocate.
    test_support::AllocatorMessageCapture messages;
    ConsoleWindow console{};
    {
        test_support::RedirectDefaultHeap redirect(full.get());
        bdEnableConsoleWindow(&console);
    }
    EXPECT_TRUE(messages.Contains("bdEnableConsoleWindow: OUT OF MEMORY, console window not enabled"));
    for (const uint16_t* line : console.lines)
        EXPECT_EQ(line, nullptr);
    bdConsoleAppendText(&console, "text\n");
    EXPECT_EQ(console.currentLine, 0);
    bdDrawConsoleWindow(&console);  // no lines: nothing to draw, nothing touched
    bdDisableConsoleWindow(&console);
}

TEST(Console, WritersOnSeveralThreadsNeverMixTheirLines)
{
    ScopedConsole scope;
    ConsoleWindow* console = bdGetConsoleWindow();
    ASSERT_NE(console, nullptr);
    static constexpr int kThreads = 4;
    static constexpr int kLinesEach = 1000;
    static constexpr int kLinesPerCall = 20;
    test_support::RunBounded([&] {
        // All start together, so that their lines really overlap.
        std::atomic<int> ready{0};
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([t, &ready] {
                ready.fetch_add(1);
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                // Twenty lines a call: long appends, which a writer without the lock would
                // interleave or drop.
                for (int i = 0; i < kLinesEach; i += kLinesPerCall) {
                    char block[kLinesPerCall * 64] = {};
                    int used = 0;
                    for (int k = 0; k < kLinesPerCall; ++k)
                        used += std::snprintf(block + used, sizeof block - size_t(used),
                                              "thread %d line %04d padding-padding-padding\n", t, i + k);
                    bdConsolePrintf("%s", block);
                }
            });
        }
        for (std::thread& w : writers)
            w.join();
    });
    // No line was dropped or counted twice: the ring moved on once per line.
    EXPECT_EQ(console->currentLine, (kThreads * kLinesEach) % kConsoleLineCount);
    EXPECT_EQ(console->currentColumn, 0);
    for (int slot = 0; slot < kConsoleLineCount; ++slot) {
        if (slot == console->currentLine)
            continue;
        std::string line;
        for (char16_t ch : Line(console, slot))
            line.push_back(char(ch));
        int t = -1, i = -1;
        char tail[64] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %63s", &t, &i, tail), 3) << line;
        EXPECT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < kLinesEach) << line;
        char expected[64] = {};
        std::snprintf(expected, sizeof expected, "thread %d line %04d padding-padding-padding", t, i);
        EXPECT_EQ(line, expected) << "one writer's whole line";
    }
}

// --- Drawn on the device -------------------------------------------------------------------

using test_support::PixelNear;

constexpr int kConsoleSize = 64;

int ConsoleColumn(float x)
{
    return test_support::CentredColumn(x, kConsoleSize);
}
int ConsoleRow(float y)
{
    return test_support::CentredRow(y, kConsoleSize);
}

// 8 x 8 glyphs, each a solid block: 'A' and the default glyph (code 27) share the texels.
test_support::StoredFont BlockFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 8.0f;
    f.searched = {{27, 0, 0, 8, 8}, {'A', 0, 0, 8, 8}};
    f.texture.width = 8;
    f.texture.height = 8;
    f.texture.pixels.assign(8 * 8 * 4, 0xFF);
    return f;
}

const bdFont* LoadBlockFont(test_support::DisplayPackages& packages)
{
    test_support::PackageWriter writer;
    writer.Add("console block font", "FONT", test_support::FontRecord(BlockFont()));
    packages.Load(writer.Build(), "console_font.pc");
    return reinterpret_cast<const bdFont*>(
        bkFindResource(test_support::PackedNameHash("console block font"), kResourceFONT, 0));
}

// One frame through bdBeginFrame and bdEndFrame, which draws the console.
test_support::BackBufferPixels Frame()
{
    bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
    if (bdBeginFrame() == 0)
        return {};
    bdEndFrame();
    return test_support::ReadBackBuffer();
}

TEST(ConsoleDraws, TheFinishedLinesThatFitAreDrawnOldestFirstByTheEndOfTheFrame)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayPackages packages;
        ASSERT_EQ(bdOpenDisplay(kConsoleSize, kConsoleSize, 32, 24, kDisplayFlagWindowed), 1);
        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetTextureStageState(0, kSamplerFilter, 1, 0);
        const bdFont* font = LoadBlockFont(packages);
        ASSERT_NE(font, nullptr);
        ScopedConsole scope;
        // Two 8-pixel lines fit in 16 pixels: of "A", "AAA", "AA" and the open "AAAA" only
        // "AAA" (y 16..8) and "AA" (y 8..0) are drawn, from x = -16.
        bdSetConsoleRect(-16, 16, 64, 16);
        bdConsolePrintf("A\nAAA\nAA\nAAAA");

        test_support::BackBufferPixels p = Frame();
        ASSERT_FALSE(p.pixels.empty());
        for (int y = 0; y < kConsoleSize; y += 2)
            for (int x = 0; x < kConsoleSize; x += 2)
                ASSERT_TRUE(PixelNear(p.At(x, y), kBlack)) << "no font set, nothing drawn: " << x << "," << y;

        bdSetConsoleStyle(font, 1.0f, -1, -1, -1, -1);
        p = Frame();
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_TRUE(PixelNear(p.At(ConsoleColumn(-12), ConsoleRow(12)), kWhite));
        EXPECT_TRUE(PixelNear(p.At(ConsoleColumn(4), ConsoleRow(12)), kWhite)) << "third glyph of AAA";
        EXPECT_TRUE(PixelNear(p.At(ConsoleColumn(12), ConsoleRow(12)), kBlack)) << "AAA ends at x 8";
        EXPECT_TRUE(PixelNear(p.At(ConsoleColumn(-4), ConsoleRow(4)), kWhite)) << "AA";
        EXPECT_TRUE(PixelNear(p.At(ConsoleColumn(4), ConsoleRow(4)), kBlack)) << "AA ends at x 0";
        EXPECT_TRUE(PixelNear(p.At(ConsoleColumn(-12), ConsoleRow(20)), kBlack)) << "\"A\" is not shown";
        EXPECT_TRUE(PixelNear(p.At(ConsoleColumn(-12), ConsoleRow(-4)), kBlack)) << "the open line is not shown";

        // Scale 2 with colour (127, 0, 0): the rectangle is divided by the scale and the
        // matrix doubles it again, so one 16-pixel line "AA" fills x -16..16, y 16..0.
        bdSetConsoleStyle(font, 2.0f, 127, 0, 0, 127);
        p = Frame();
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_TRUE(PixelNear(p.At(ConsoleColumn(-14), ConsoleRow(14)), 0xFFFF0000));
        EXPECT_TRUE(PixelNear(p.At(ConsoleColumn(14), ConsoleRow(2)), 0xFFFF0000));
        EXPECT_TRUE(PixelNear(p.At(ConsoleColumn(20), ConsoleRow(8)), kBlack));
        EXPECT_TRUE(PixelNear(p.At(ConsoleColumn(-14), ConsoleRow(-4)), kBlack));

        bdGetConsoleWindow()->visible = 0;
        p = Frame();
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_TRUE(PixelNear(p.At(ConsoleColumn(-14), ConsoleRow(14)), kBlack)) << "hidden";
        EXPECT_EQ(bdGetRenderState(kRsAlphaBlend), 0) << "the pushed states come back";
    });
}

} // namespace
