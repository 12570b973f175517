#pragma once
// The build information the game gives once at start-up: version strings and numbers, the
// compiler's build date and time, the product title (also the window title) and the style of
// the version text the debug information display shows.

#include <cstddef>
#include <cstdint>

// Writes the version text (bounded by size) from the record's fields.
using BuildVersionFormatter = void (*)(char* out, size_t size, const char* const* versions, int32_t firstNumber,
                                       int32_t secondNumber, const char* buildDate, const char* buildTime);

constexpr int32_t kBuildDateStyleMonthDay = 0;  // "MMDD.SS.FFFF"
constexpr int32_t kBuildDateStyleYearMonth = 1;  // "YY.MM.DD.FFFF"
// The month number of a date whose month matches no table entry.
constexpr int32_t kBuildUnknownMonth = 13;

// Stores everything; styles 0 and 1 replace the formatter by a built-in one, other styles keep
// the one given. A product title also becomes the window title (unless one was forced).
void SetBuildInfo(const char* const versions[3], int32_t firstNumber, int32_t secondNumber, const char* buildDate,
                  const char* buildTime, const char* productTitle, int32_t dateStyle, BuildVersionFormatter formatter);
// "<date> at <time>", each cut to 15 characters, bounded by size; empty texts stand for a
// missing date or time.
char* GetBuildDateTime(char* out, size_t size);
// The formatter's text; without a formatter the output is left as it was.
char* FormatBuildVersion(char* out, size_t size);
// The built-in formatters.
void FormatBuildVersionMonthDay(char* out, size_t size, const char* const* versions, int32_t firstNumber,
                                int32_t secondNumber, const char* buildDate, const char* buildTime);
void FormatBuildVersionYearMonth(char* out, size_t size, const char* const* versions, int32_t firstNumber,
                                 int32_t secondNumber, const char* buildDate, const char* buildTime);
// 1..12 from the date's first three characters, else 13.
int32_t BuildDateMonth(const char* buildDate);
// Clears the record (tests).
void ResetBuildInfo();
