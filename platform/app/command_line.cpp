#include "platform/app/command_line.h"

#include <cstdlib>
#include <cstring>
#include <windows.h>

namespace {

int g_itemCount = 0;
char** g_items = nullptr;
char* g_block = nullptr;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

int bTokeniseCommandLine(const char* commandLine, char** items, char* text)
{
    int words = 0;
    const char* p = commandLine;
    for (;;) {
        while (IsBlank(*p))
            ++p;
        if (*p == 0)
            break;
        const char* start = p;
        bool quoted = false;
        while (*p != 0 && (quoted || !IsBlank(*p))) {
            if (*p == '"')
                quoted = !quoted;
            ++p;
        }
        // The first word is the program path and is not an item.
        if (words > 0 && items != nullptr) {
            const size_t length = size_t(p - start);
            std::memcpy(text, start, length);
            text[length] = 0;
            items[words - 1] = text;
            text += length + 1;
        }
        ++words;
    }
    return words > 0 ? words - 1 : 0;
}

int bSplitCommandLineText(const char* commandLine)
{
    bFreeCommandLine();
    const int count = bTokeniseCommandLine(commandLine, nullptr, nullptr);
    // Pointers, then the words: every word and its terminator fit in the line's length + 1.
    const size_t bytes = std::strlen(commandLine) + sizeof(char*) * size_t(count) + 1;
    g_block = static_cast<char*>(std::malloc(bytes));
    if (g_block == nullptr)
        return 0;
    g_items = reinterpret_cast<char**>(g_block);
    char* text = g_block + sizeof(char*) * size_t(count);
    text[0] = 0;
    g_itemCount = bTokeniseCommandLine(commandLine, g_items, text);
    return 1;
}

int bSplitCommandLine()
{
    return bSplitCommandLineText(GetCommandLineA());
}

void bGetCommandLineItems(int* count, char*** items)
{
    if (count != nullptr)
        *count = g_itemCount;
    if (items != nullptr)
        *items = g_items;
}

void bFreeCommandLine()
{
    std::free(g_block);
    g_block = nullptr;
    g_items = nullptr;
    g_itemCount = 0;
}
