#include "framework/modes/build_info.h"

#include "platform/app/window_shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

struct BuildInfo {
    const char* versions[3];
    int32_t firstNumber;
    int32_t secondNumber;
    const char* buildDate;
    const char* buildTime;
    const char* productTitle;
    int32_t dateStyle;
    BuildVersionFormatter formatter;
};

BuildInfo g_buildInfo{};

// Matched on their first three characters, so "June" and "July" find "Jun" and "Jul".
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "June", "July", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr size_t kMonthMatch = 3;
// The compiler's date text: "Mmm dd yyyy", the day in characters 5 and 6 (a space before a
// single digit), the year's last two digits at its end.
constexpr size_t kDayOffset = 4;
constexpr size_t kDayDigits = 2;
constexpr size_t kYearDigits = 2;
// Each of the date and the time is cut to this many characters.
constexpr int kDateTimePartLength = 15;
// No date text is longer than this; a longer one is read only this far.
constexpr size_t kDateReadLimit = 64;

// The number in `count` characters from `offset` (0 when the text is shorter).
int32_t NumberAt(const char* text, size_t offset, size_t count)
{
    const size_t length = text != nullptr ? strnlen(text, kDateReadLimit) : 0;
    if (offset + count > length)
        return 0;
    char digits[8] = {};
    std::memcpy(digits, text + offset, count);
    return int32_t(std::strtol(digits, nullptr, 10));
}

int32_t YearDigits(const char* date)
{
    const size_t length = date != nullptr ? strnlen(date, kDateReadLimit) : 0;
    return length >= kYearDigits ? NumberAt(date, length - kYearDigits, kYearDigits) : 0;
}

void EmptyOutput(char* out, size_t size)
{
    if (out != nullptr && size > 0)
        out[0] = '\0';
}

} // namespace

int32_t BuildDateMonth(const char* buildDate)
{
    if (buildDate == nullptr || strnlen(buildDate, kMonthMatch) < kMonthMatch)
        return kBuildUnknownMonth;
    for (size_t i = 0; i < std::size(kMonths); ++i) {
        if (std::strncmp(buildDate, kMonths[i], kMonthMatch) == 0)
            return int32_t(i + 1);
    }
    return kBuildUnknownMonth;
}

void FormatBuildVersionMonthDay(char* out, size_t size, const char* const*, int32_t firstNumber, int32_t secondNumber,
                                const char* buildDate, const char*)
{
    EmptyOutput(out, size);
    if (out == nullptr || size == 0 || buildDate == nullptr)
        return;
    const int32_t day = NumberAt(buildDate, kDayOffset, kDayDigits);
    std::snprintf(out, size, "%02d%02d.%02d.%04d", int(BuildDateMonth(buildDate)), int(day), int(secondNumber),
                  int(firstNumber));
}

void FormatBuildVersionYearMonth(char* out, size_t size, const char* const*, int32_t firstNumber, int32_t,
                                 const char* buildDate, const char*)
{
    EmptyOutput(out, size);
    if (out == nullptr || size == 0 || buildDate == nullptr)
        return;
    const int32_t day = NumberAt(buildDate, kDayOffset, kDayDigits);
    std::snprintf(out, size, "%02d.%02d.%02d.%04d", int(YearDigits(buildDate)), int(BuildDateMonth(buildDate)),
                  int(day), int(firstNumber));
}

void SetBuildInfo(const char* const versions[3], int32_t firstNumber, int32_t secondNumber, const char* buildDate,
                  const char* buildTime, const char* productTitle, int32_t dateStyle, BuildVersionFormatter formatter)
{
    for (int i = 0; i < 3; ++i)
        g_buildInfo.versions[i] = versions != nullptr ? versions[i] : nullptr;
    g_buildInfo.firstNumber = firstNumber;
    g_buildInfo.secondNumber = secondNumber;
    g_buildInfo.buildDate = buildDate;
    g_buildInfo.buildTime = buildTime;
    g_buildInfo.productTitle = productTitle;
    g_buildInfo.dateStyle = dateStyle;
    if (dateStyle == kBuildDateStyleMonthDay)
        g_buildInfo.formatter = &FormatBuildVersionMonthDay;
    else if (dateStyle == kBuildDateStyleYearMonth)
        g_buildInfo.formatter = &FormatBuildVersionYearMonth;
    else
        g_buildInfo.formatter = formatter;
    if (productTitle != nullptr)
        bSetWindowTitle(productTitle, 0);
}

char* GetBuildDateTime(char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return out;
    // Without a date or a time there is nothing to show (and nothing to print through %s).
    if (g_buildInfo.buildDate == nullptr || g_buildInfo.buildTime == nullptr) {
        out[0] = '\0';
        return out;
    }
    std::snprintf(out, size, "%.*s at %.*s", kDateTimePartLength, g_buildInfo.buildDate, kDateTimePartLength,
                  g_buildInfo.buildTime);
    return out;
}

char* FormatBuildVersion(char* out, size_t size)
{
    if (g_buildInfo.formatter != nullptr)
        g_buildInfo.formatter(out, size, g_buildInfo.versions, g_buildInfo.firstNumber, g_buildInfo.secondNumber,
                              g_buildInfo.buildDate, g_buildInfo.buildTime);
    return out;
}

void ResetBuildInfo()
{
    g_buildInfo = BuildInfo{};
}
