#include "display/debug/console.h"

#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "maths/maths_types.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstdio>
#include <new>

namespace {

constexpr int kDefaultChannel = 127;
constexpr int kDefaultRect[4] = {-100, 100, 200, 200};
constexpr int kUnchanged = -1;
constexpr char kEscape = '\\';

ConsoleWindow* g_console = nullptr;
char g_format[kConsoleFormatChars];

// Workers and the loader print through the kernel's messages while the main thread draws:
// one lock for the record, its lines and the shared formatting buffer. A process lock, so
// that a message printed during shutdown never meets a deleted one.
bkLock* ConsoleLock()
{
    static bkProcessLock lock;
    return &lock.lock;
}

void EchoIntoConsole(const char* text)
{
    bdConsolePrintf("%s", text);
}

int LineLength(const uint16_t* line)
{
    int n = 0;
    while (n < kConsoleLineChars && line[n] != 0)
        ++n;
    return n;
}

} // namespace

void bdSetConsoleWindow(int enable)
{
    // Made and freed outside the lock: the kernel's messages hold their own lock while they
    // echo here, so nothing under ours may print.
    if (enable != 0) {
        {
            bkScopedLock guard(ConsoleLock());
            if (g_console != nullptr)
                return;
        }
        auto* console = new (std::nothrow) ConsoleWindow{};
        if (console == nullptr) {
            bkMessage("bdSetConsoleWindow: OUT OF MEMORY, console window not enabled\n");
            return;
        }
        bdEnableConsoleWindow(console);
        {
            bkScopedLock guard(ConsoleLock());
            if (g_console == nullptr) {
                g_console = console;
                console = nullptr;
            }
        }
        if (console != nullptr) {  // another thread made one meanwhile
            bdDisableConsoleWindow(console);
            delete console;
            return;
        }
        bkSetConsoleEcho(EchoIntoConsole);
        return;
    }
    ConsoleWindow* gone = nullptr;
    {
        bkScopedLock guard(ConsoleLock());
        gone = g_console;
        g_console = nullptr;
    }
    if (gone == nullptr)
        return;
    // Only our own echo is taken back: another may have been installed since.
    const ConsoleEcho previous = bkSetConsoleEcho(nullptr);
    if (previous != EchoIntoConsole)
        bkSetConsoleEcho(previous);
    bdDisableConsoleWindow(gone);
    delete gone;
}

ConsoleWindow* bdGetConsoleWindow()
{
    return g_console;
}

void bdEnableConsoleWindow(ConsoleWindow* console)
{
    AllocParams params{};
    params.category = "ConsoleWindow";
    auto* block = static_cast<uint16_t*>(bkAlloc(size_t(kConsoleLineCount) * kConsoleLineBytes, &params,
                                                 kAllocKindRaw, 4, __FILE__, __LINE__));
    for (int i = 0; i < kConsoleLineCount; ++i)
        console->lines[i] = block != nullptr ? block + size_t(i) * (kConsoleLineBytes / sizeof(uint16_t)) : nullptr;
    bdConsoleClear(console);
    console->font = nullptr;
    console->scale = 1.0f;
    console->red = console->green = console->blue = console->alpha = kDefaultChannel;
    console->x = kDefaultRect[0];
    console->y = kDefaultRect[1];
    console->width = kDefaultRect[2];
    console->height = kDefaultRect[3];
    console->visible = 1;
    console->busy = 0;
    if (block == nullptr)
        bkMessage("bdEnableConsoleWindow: OUT OF MEMORY, console window not enabled\n");
}

void bdDisableConsoleWindow(ConsoleWindow* console)
{
    if (console == nullptr)
        return;
    bkFree(console->lines[0], 1);
    for (uint16_t*& line : console->lines)
        line = nullptr;
}

void bdConsoleClear(ConsoleWindow* console)
{
    if (console == nullptr)
        return;
    bkScopedLock guard(ConsoleLock());
    for (uint16_t* line : console->lines) {
        if (line != nullptr)
            line[0] = 0;
    }
    console->currentLine = 0;
    console->currentColumn = 0;
    g_format[0] = 0;
}

void bdSetConsoleStyle(const bdFont* font, float scale, int red, int green, int blue, int alpha)
{
    bkScopedLock guard(ConsoleLock());
    ConsoleWindow* c = g_console;
    if (c == nullptr)
        return;
    c->font = font;
    c->scale = scale;
    if (red != kUnchanged)
        c->red = red;
    if (green != kUnchanged)
        c->green = green;
    if (blue != kUnchanged)
        c->blue = blue;
    if (alpha != kUnchanged)
        c->alpha = alpha;
}

void bdSetConsoleRect(int x, int y, int width, int height)
{
    bkScopedLock guard(ConsoleLock());
    ConsoleWindow* c = g_console;
    if (c == nullptr)
        return;
    if (x != kUnchanged)
        c->x = x;
    if (y != kUnchanged)
        c->y = y;
    if (width != kUnchanged)
        c->width = width;
    if (height != kUnchanged)
        c->height = height;
}

void bdConsolePrintf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    bdConsoleVPrintf(format, arguments);
    va_end(arguments);
}

void bdConsoleVPrintf(const char* format, va_list arguments)
{
    if (format == nullptr)
        return;
    bkScopedLock guard(ConsoleLock());
    ConsoleWindow* c = g_console;
    if (c == nullptr || c->busy != 0)
        return;
    c->busy = 1;
    // Text that does not fit is cut; the buffer always ends with a zero.
    std::vsnprintf(g_format, sizeof g_format, format, arguments);
    g_format[kConsoleFormatChars - 1] = 0;
    bdConsoleAppendText(c, g_format);
    c->busy = 0;
}

void bdConsoleAppendText(ConsoleWindow* console, const char* text)
{
    if (console == nullptr || text == nullptr || console->lines[0] == nullptr)
        return;
    bkScopedLock guard(ConsoleLock());
    bool escaped = false;
    for (const char* p = text; *p != 0; ++p) {
        const char c = *p;
        if (c == '\r' && p[1] == '\n')
            continue;
        if (c == kEscape && !escaped) {
            escaped = true;
            continue;
        }
        uint16_t* line = console->lines[console->currentLine];
        if (c == '\n' || (escaped && c == 'n')) {
            line[console->currentColumn] = 0;
            console->currentColumn = 0;
            console->currentLine = (console->currentLine + 1) % kConsoleLineCount;
        } else if (console->currentColumn < kConsoleLineChars) {
            // Bytes are Latin-1: taken unsigned, so that 0xE9 shows as U+00E9 and not as a
            // sign-extended code no font holds.
            line[console->currentColumn++] = uint16_t(static_cast<unsigned char>(c));
        }
        escaped = false;
    }
    console->lines[console->currentLine][console->currentColumn] = 0;
}

void bdUpdateConsoleWindow()
{
    // The console is deleted only on the main thread, which is the one drawing.
    ConsoleWindow* console = nullptr;
    {
        bkScopedLock guard(ConsoleLock());
        console = g_console != nullptr && g_console->visible != 0 ? g_console : nullptr;
    }
    bdDrawConsoleWindow(console);
}

void bdDrawConsoleWindow(ConsoleWindow* console)
{
    if (console == nullptr)
        return;
    // The lines are copied under the lock and printed after it: printing may raise messages,
    // and those take the kernel's message lock, which is held around every echo into here.
    static uint16_t shownText[kConsoleLineCount][kConsoleLineChars + 1];
    const bdFont* font = nullptr;
    float scale = 1.0f;
    int x = 0, y = 0, height = 0, red = 0, green = 0, blue = 0, alpha = 0;
    int shown = 0;
    {
        bkScopedLock guard(ConsoleLock());
        font = console->font;
        if (font == nullptr || console->lines[0] == nullptr)
            return;
        // A font shorter than one pixel would divide by zero: nothing to show.
        if (int(font->lineHeight) <= 0)
            return;
        scale = console->scale != 0.0f ? console->scale : 1.0f;
        x = console->x;
        y = console->y;
        height = console->height;
        red = console->red;
        green = console->green;
        blue = console->blue;
        alpha = console->alpha;
        shown = int(float(height) / scale) / int(font->lineHeight);
        // At most the finished lines of the ring: more would wrap past the current line.
        if (shown > kConsoleLineCount - 1)
            shown = kConsoleLineCount - 1;
        if (shown < 0)
            shown = 0;
        int index = console->currentLine - shown;
        if (index < 0)
            index += kConsoleLineCount;
        for (int i = 0; i < shown; ++i) {
            const uint16_t* line = console->lines[index];
            const int count = LineLength(line);
            for (int k = 0; k < count; ++k)
                shownText[i][k] = line[k];
            shownText[i][count] = 0;
            index = (index + 1) % kConsoleLineCount;
        }
    }
    if (shown == 0)
        return;

    bdPushRenderMode(kRenderMode2D, 0);
    bdPushRenderState(kRsAlphaBlend, 1, 0);
    bdPushRenderState(kRs2DObjectTransform, 1, 0);
    bdSetRenderState(kRsDepthCompare, kCompareLessEqual, 0);
    bdSetRenderState(kRsBlendMode, 0, 0);  // source alpha, inverse source alpha
    Matrix44 scaling{};
    scaling.m[0][0] = scale;
    scaling.m[1][1] = scale;
    scaling.m[2][2] = 1.0f;
    scaling.m[3][3] = 1.0f;
    bdSetObjectMatrix(scaling);

    const float left = float(x) / scale;
    float top = float(y) / scale;
    for (int i = 0; i < shown; ++i) {
        const int count = LineLength(shownText[i]);
        if (count > 0)
            bdPrintStringAt(font, shownText[i], count, left, top, red, green, blue, alpha, nullptr, 0);
        top -= font->lineHeight;
    }

    bdPopRenderState(kRs2DObjectTransform);
    bdPopRenderState(kRsAlphaBlend);
    bdPopRenderMode();
}
