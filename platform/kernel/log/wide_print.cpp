#include "platform/kernel/log/wide_print.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int kUnlimited = 0x7FFFFFFF;
constexpr int kDefaultFloatPrecision = 6;
constexpr int kMaxFloatPrecision = 9;  // 10^precision stays a 32-bit integer
constexpr int kMinExponentDigits = 3;
constexpr int kDigitBufferSize = 64;
constexpr int kGeneralLowExponent = -4;
constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

class Writer {
public:
    Writer(wchar_t* dest, int size) : dest_(dest), size_(size) {}

    void Put(wchar_t c)
    {
        if (length_ < size_ - 1)
            dest_[length_] = c;
        ++length_;
    }
    void PutText(const char* text)
    {
        for (; *text != 0; ++text)
            Put(wchar_t(uint8_t(*text)));
    }

    int Finish()
    {
        // Complete only with a character to spare beyond the terminator.
        if (length_ + 1 < size_) {
            dest_[length_] = 0;
            return length_;
        }
        dest_[size_ - 1] = 0;
        return -1;
    }

private:
    wchar_t* dest_;
    int size_;
    int length_ = 0;
};

void PutInteger(Writer& out, uint64_t magnitude, bool negative, int base, const char* digits, int width,
                wchar_t pad, int precision)
{
    char text[kDigitBufferSize];
    int count = 0;
    do {
        text[count++] = digits[magnitude % uint64_t(base)];
        magnitude /= uint64_t(base);
    } while (magnitude != 0);
    const int zeros = precision > count ? precision - count : 0;
    if (negative)
        out.Put(L'-');
    for (int i = zeros + count; i < width; ++i)
        out.Put(pad);
    for (int i = 0; i < zeros; ++i)
        out.Put(L'0');
    while (count > 0)
        out.Put(wchar_t(text[--count]));
}

float PowerOfTen(int exponent)
{
    float result = 1.0f;
    for (int i = 0; i < exponent; ++i)
        result *= 10.0f;
    return result;
}

// Integer digits of value (>= 0), then precision truncated fraction digits.
void PutFixed(Writer& out, float value, int precision)
{
    int integerDigits = 1;
    while (integerDigits < 39 && value >= PowerOfTen(integerDigits))
        ++integerDigits;
    for (int j = integerDigits - 1; j >= 0; --j)
        out.Put(wchar_t(L'0' + int(std::floor(std::fmod(value / PowerOfTen(j), 10.0f)))));
    if (precision <= 0)
        return;
    out.Put(L'.');
    int32_t scale = 1;
    for (int i = 0; i < precision; ++i)
        scale *= 10;
    const float scaled = value * float(scale);
    for (int k = precision - 1; k >= 0; --k)
        out.Put(wchar_t(L'0' + int(std::floor(std::fmod(scaled / PowerOfTen(k), 10.0f)))));
}

int Normalise(float* value)
{
    int exponent = 0;
    while (*value >= 10.0f) {
        *value /= 10.0f;
        ++exponent;
    }
    while (*value != 0.0f && *value < 1.0f) {
        *value *= 10.0f;
        --exponent;
    }
    return exponent;
}

void PutExponent(Writer& out, char letter, int exponent)
{
    out.Put(wchar_t(letter));
    out.Put(exponent < 0 ? L'-' : L'+');
    PutInteger(out, uint64_t(exponent < 0 ? -exponent : exponent), false, 10, kLowerDigits, 0, L'0',
               kMinExponentDigits);
}

// Fixed digits without trailing fractional zeros (nor the point when no fraction is left).
void PutTrimmed(Writer& out, float value, int precision)
{
    wchar_t text[kDigitBufferSize + kMaxFloatPrecision];
    Writer local(text, int(sizeof text / sizeof text[0]));
    PutFixed(local, value, precision);
    int length = local.Finish();
    if (length < 0)
        return;
    bool hasPoint = false;
    for (int i = 0; i < length; ++i)
        hasPoint = hasPoint || text[i] == L'.';
    if (hasPoint) {
        while (length > 0 && text[length - 1] == L'0')
            --length;
        if (length > 0 && text[length - 1] == L'.')
            --length;
    }
    for (int i = 0; i < length; ++i)
        out.Put(text[i]);
}

void PutFloat(Writer& out, double argument, wchar_t conversion, int precision)
{
    float value = float(argument);
    if (std::isnan(value)) {
        out.PutText("nan");
        return;
    }
    if (std::isinf(value)) {
        out.PutText("inf");
        return;
    }
    if (value != 0.0f && value == value / 10.0f) {
        out.PutText("???");
        return;
    }
    if (value < 0.0f) {
        out.Put(L'-');
        value = -value;
    }
    if (precision < 0)
        precision = kDefaultFloatPrecision;
    if (precision > kMaxFloatPrecision)
        precision = kMaxFloatPrecision;

    if (conversion == L'f') {
        PutFixed(out, value, precision);
    } else if (conversion == L'e' || conversion == L'E') {
        const int exponent = Normalise(&value);
        PutFixed(out, value, precision);
        PutExponent(out, char(conversion), exponent);
    } else {
        const int significant = precision == 0 ? 1 : precision;
        float scaled = value;
        const int exponent = value == 0.0f ? 0 : Normalise(&scaled);
        if (exponent < kGeneralLowExponent || exponent >= significant) {
            PutTrimmed(out, scaled, significant - 1);
            PutExponent(out, conversion == L'G' ? 'E' : 'e', exponent);
        } else {
            PutTrimmed(out, value, significant - 1 - exponent);
        }
    }
}

template <typename Char>
int Format(wchar_t* dest, int size, const Char* format, va_list args)
{
    if (dest == nullptr || size <= 0)
        return -1;
    Writer out(dest, size);
    for (const Char* p = format; *p != 0; ++p) {
        if (*p != Char('%')) {
            out.Put(wchar_t(*p));
            continue;
        }
        ++p;
        int width = 0;
        wchar_t pad = L' ';
        if (*p == Char('0'))
            pad = L'0';
        while (*p >= Char('0') && *p <= Char('9'))
            width = width * 10 + int(*p++ - Char('0'));
        int precision = -1;
        if (*p == Char('.')) {
            ++p;
            precision = 0;
            while (*p >= Char('0') && *p <= Char('9'))
                precision = precision * 10 + int(*p++ - Char('0'));
        }
        int longs = 0;
        while (*p == Char('l') && longs < 2) {
            ++longs;
            ++p;
        }
        const wchar_t conversion = wchar_t(*p);
        const int integerPrecision = precision < 0 ? 1 : precision;
        switch (conversion) {
        case L'%':
            out.Put(L'%');
            break;
        case L'c':
        case L'C':
            out.Put(wchar_t(va_arg(args, int) & 0xFFFF));
            break;
        case L's':
        case L'S': {
            if (conversion == L's' && longs == 0) {
                const char* text = va_arg(args, const char*);
                for (int i = 0; text != nullptr && text[i] != 0 && (precision < 0 || i < precision); ++i)
                    out.Put(wchar_t(uint8_t(text[i])));
            } else {
                const wchar_t* text = va_arg(args, const wchar_t*);
                for (int i = 0; text != nullptr && text[i] != 0 && (precision < 0 || i < precision); ++i)
                    out.Put(text[i]);
            }
            break;
        }
        case L'd':
        case L'i':
            if (longs == 2) {
                const long long value = va_arg(args, long long);
                const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
                PutInteger(out, magnitude, value < 0, 10, kLowerDigits, width, pad, integerPrecision);
            } else {
                const int value = va_arg(args, int);
                const uint64_t magnitude = value < 0 ? uint64_t(-int64_t(value)) : uint64_t(value);
                PutInteger(out, magnitude, value < 0, 10, kLowerDigits, width, pad, integerPrecision);
            }
            break;
        case L'u':
            if (longs == 2)
                PutInteger(out, va_arg(args, unsigned long long), false, 10, kLowerDigits, width, pad,
                           integerPrecision);
            else
                PutInteger(out, va_arg(args, unsigned), false, 10, kLowerDigits, width, pad, integerPrecision);
            break;
        case L'x':
        case L'X':
            PutInteger(out, va_arg(args, unsigned), false, 16, conversion == L'x' ? kLowerDigits : kUpperDigits,
                       width, pad, integerPrecision);
            break;
        case L'f':
        case L'e':
        case L'E':
        case L'g':
        case L'G':
            PutFloat(out, va_arg(args, double), conversion, precision);
            break;
        case 0:
            --p;  // the format ended inside the conversion
            break;
        default:
            break;  // unknown: prints nothing, consumes nothing
        }
    }
    return out.Finish();
}

} // namespace

int bkWideVsnprintf(wchar_t* dest, int size, const char* format, va_list args)
{
    return Format(dest, size, format, args);
}

int bkWideVsnprintfW(wchar_t* dest, int size, const wchar_t* format, va_list args)
{
    return Format(dest, size, format, args);
}

int bkWideSprintf(wchar_t* dest, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = Format(dest, kUnlimited, format, args);
    va_end(args);
    return result;
}

int bkWideSnprintf(wchar_t* dest, int size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = Format(dest, size, format, args);
    va_end(args);
    return result;
}

int bkWideSprintfW(wchar_t* dest, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = Format(dest, kUnlimited, format, args);
    va_end(args);
    return result;
}

int bkWideSnprintfW(wchar_t* dest, int size, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = Format(dest, size, format, args);
    va_end(args);
    return result;
}
