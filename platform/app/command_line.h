#pragma once
// The process command line split into items: the program path is dropped, every further
// word (blank- or tab-separated, with double quotes kept and grouping blanks) is one item.

// Splits the process command line; returns 1.
int bSplitCommandLine();
// Splits the given text as if it were the process command line (the first word is the
// program path); returns 1, or 0 when the block could not be allocated.
int bSplitCommandLineText(const char* commandLine);
// The items of the last split (count 0 and an empty array before any split).
void bGetCommandLineItems(int* count, char*** items);
void bFreeCommandLine();

// One pass of the split: counts the words of `commandLine` and, when `items` is not null,
// copies each word after the first into `text` (NUL-terminated) and stores its address.
// Returns the number of words less one (0 for an empty line).
int bTokeniseCommandLine(const char* commandLine, char** items, char* text);
