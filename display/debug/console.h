#pragma once
// The on-screen console: a ring of 50 text lines that mirrors the kernel's message output
// over the rendered frame, drawn once per frame from bdEndFrame with a font the client sets.
// Messages reach it from any thread (workers and the loader print too), so the ring is
// guarded by a lock; the busy flag only drops a message raised on the same thread while
// text is being added.

#include <cstdarg>
#include <cstdint>

struct bdFont;

constexpr int kConsoleLineCount = 50;
constexpr int kConsoleLineBytes = 256;
// Characters a line keeps; one more slot holds its terminator.
constexpr int kConsoleLineChars = 127;
constexpr int kConsoleFormatChars = 2048;

struct ConsoleWindow {
    const bdFont* font;  // none after creation
    uint16_t* lines[kConsoleLineCount];  // slices of one block; all null without it
    int32_t currentLine;
    int32_t currentColumn;
    int32_t red, green, blue, alpha;  // 0..127, 127 full
    int32_t x, y, width, height;
    int32_t visible;
    float scale;  // 0 draws as 1
    int32_t busy;
};

// Creates (non-zero) or deletes (zero) the one console; asking for the state it is in does
// nothing. While it exists the kernel's console echo prints into it.
void bdSetConsoleWindow(int enable);
// The console, or null.
ConsoleWindow* bdGetConsoleWindow();

void bdEnableConsoleWindow(ConsoleWindow* console);
void bdDisableConsoleWindow(ConsoleWindow* console);
// Empties every line and the formatting buffer.
void bdConsoleClear(ConsoleWindow* console);

// -1 for a channel or a rectangle field leaves it unchanged. Both do nothing without a
// console.
void bdSetConsoleStyle(const bdFont* font, float scale, int red, int green, int blue, int alpha);
void bdSetConsoleRect(int x, int y, int width, int height);

void bdConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void bdConsoleVPrintf(const char* format, va_list arguments);
// Appends text to the console's lines: a line feed or an escaped 'n' ends a line.
void bdConsoleAppendText(ConsoleWindow* console, const char* text);

// From bdEndFrame: draws the console when it exists and is visible.
void bdUpdateConsoleWindow();
void bdDrawConsoleWindow(ConsoleWindow* console);
