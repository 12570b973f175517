// The debug menu's state, the values of tweakable variables (read, set, slider fractions) and
// the texts that show them in menu entries and variable windows.

#include "display/debug/debug_menu.h"

#include "display/text/font.h"
#include "platform/app/window_settings.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The name part of an entry's text never runs past this many characters.
constexpr int kEntryNameLimit = 24;
constexpr int kWindowValueSize = 60;
constexpr int kMaxDecimals = 6;
constexpr float kDecimalRange = 10.0f;
constexpr float kDegreesPerRadian = 57.29578f;
constexpr int kMeasureLimit = 255;
constexpr uintptr_t kColourAlignment = 4;

DebugMenuState Initial()
{
    DebugMenuState s{};
    s.scrollXAllowed = 1;
    s.scrollYAllowed = 1;
    return s;
}

DebugMenuState g_state = Initial();

bool IsColour(int type)
{
    return type >= kDebugColourFirst && type <= kDebugColourLast;
}

bool IsSupported(int type)
{
    return type >= kDebugFloat && type <= kDebugColourLast;
}

int StorageSize(int type)
{
    switch (type) {
    case kDebugFloat:
    case kDebugU32:
    case kDebugS32:
        return 4;
    case kDebugU16:
    case kDebugS16:
        return 2;
    default:
        return 1;
    }
}

// The colour a channel variable belongs to: the four bytes at its address rounded down.
const uint8_t* ColourOf(const TweakableVariable* v)
{
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(v->value) & ~(kColourAlignment - 1));
}

// What a change callback is told: the variable's storage as a word (a colour channel's whole
// colour), read no further than the storage goes.
uint32_t StorageWord(const TweakableVariable* v)
{
    uint32_t word = 0;
    if (IsColour(v->type))
        std::memcpy(&word, ColourOf(v), sizeof(word));
    else
        std::memcpy(&word, v->value, size_t(StorageSize(v->type)));
    return word;
}

// A float to an integer of the storage's width: truncated toward zero into 64 bits (NaN is
// 0, beyond the range the nearest end), then its low 32 bits, then the bits the storage
// keeps. Every input has one defined result.
uint32_t LowBits(float value)
{
    constexpr float kTwoTo63 = 9.2233720e18f;
    int64_t wide = 0;
    if (std::isnan(value))
        wide = 0;
    else if (value >= kTwoTo63)
        wide = INT64_MAX;
    else if (value <= -kTwoTo63)
        wide = INT64_MIN;
    else
        wide = int64_t(value);
    return uint32_t(uint64_t(wide));
}

float FractionOf(const TweakableVariable* v)
{
    const float range = v->maximum - v->minimum;
    if (range == 0.0f)
        return 0.0f;
    return (bdDebugGetValue(v) - v->minimum) / range;
}

float Limited(float f)
{
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

// Decimals for a window value: one, and one more for each factor of ten the value takes
// while staying inside -10..10, up to six.
int Decimals(float value)
{
    int n = 1;
    if (value == 0.0f)
        return n;
    float v = value;
    while (std::fabs(v) < kDecimalRange && n < kMaxDecimals) {
        v *= kDecimalRange;
        ++n;
    }
    return n;
}

void FormatDecimals(char* out, int size, float value, int decimals)
{
    char format[16];
    std::snprintf(format, sizeof(format), "%%.%df", decimals);
    std::snprintf(out, size_t(size), format, double(value));
}

// Menus are linked by hand: a submenu that leads back to its own menu must not recurse forever.
constexpr int kMaxMenuDepth = 32;

DebugMenuEntry* FindEntry(DebugMenu* menu, uint32_t id, int recurse, int depth)
{
    if (menu == nullptr || menu->entries == nullptr || depth >= kMaxMenuDepth)
        return nullptr;
    for (int i = 0; i < menu->count; ++i)
        if (menu->entries[i].id == id)
            return &menu->entries[i];
    if (recurse == 0)
        return nullptr;
    for (int i = 0; i < menu->count; ++i) {
        if (DebugMenuEntry* found = FindEntry(menu->entries[i].submenu, id, recurse, depth + 1))
            return found;
    }
    return nullptr;
}

} // namespace

DebugMenuState& bdDebugMenuGetState()
{
    return g_state;
}

void bdDebugMenuReset()
{
    g_state = Initial();
    int x = 0, y = 0, clicks = 0;
    bdDebugMenuGetPointer(&x, &y, &clicks);
    g_state.pointerClicks = clicks;
}

void bdDebugMenuClick(int x, int y)
{
    g_state.pointerX = x;
    g_state.pointerY = y;
    g_state.pressed = 1;
    g_state.hotEntry = nullptr;
    g_state.hotMenu = nullptr;
}

void bdDebugMenuRelease()
{
    g_state.pressed = 0;
}

float bdDebugGetValue(const TweakableVariable* v)
{
    if (v == nullptr || v->value == nullptr || !IsSupported(v->type))
        return 0.0f;
    const void* p = v->value;
    switch (v->type) {
    case kDebugFloat: {
        float f;
        std::memcpy(&f, p, sizeof(f));
        return f;
    }
    case kDebugU32: {
        int32_t i;  // shown as a signed integer
        std::memcpy(&i, p, sizeof(i));
        return float(i);
    }
    case kDebugS32: {
        int32_t i;
        std::memcpy(&i, p, sizeof(i));
        return float(i);
    }
    case kDebugU16: {
        uint16_t i;
        std::memcpy(&i, p, sizeof(i));
        return float(i);
    }
    case kDebugS16: {
        int16_t i;
        std::memcpy(&i, p, sizeof(i));
        return float(i);
    }
    case kDebugS8:
        return float(*static_cast<const int8_t*>(p));
    default:
        return float(*static_cast<const uint8_t*>(p));
    }
}

void bdDebugSetValue(TweakableVariable* v, float value)
{
    if (v == nullptr || v->value == nullptr || !IsSupported(v->type))
        return;
    const uint32_t before = StorageWord(v);
    if (v->type == kDebugFloat) {
        std::memcpy(v->value, &value, sizeof(value));
    } else {
        const uint32_t bits = LowBits(value);
        if (StorageSize(v->type) == 4) {
            std::memcpy(v->value, &bits, sizeof(bits));
        } else if (StorageSize(v->type) == 2) {
            const uint16_t low = uint16_t(bits);
            std::memcpy(v->value, &low, sizeof(low));
        } else {
            *static_cast<uint8_t*>(v->value) = uint8_t(bits);
        }
    }
    if (v->onChange != nullptr) {
        DebugValueChange change{};
        change.type = v->type;
        change.id = v->id;
        change.oldValue = before;
        change.newValue = StorageWord(v);
        change.user = v->user;
        change.value = v->value;
        v->onChange(&change);
    }
}

void bdDebugSetValueFromSlider(TweakableVariable* v, float fraction, int rounding)
{
    if (v == nullptr)
        return;
    const float weight = (v->displayFlags & kDebugSliderQuadratic) != 0 ? fraction * fraction : fraction;
    float value = v->minimum + (v->maximum - v->minimum) * weight;
    if (v->type != kDebugFloat) {
        if (rounding == kDebugRoundFloor)
            value = std::floor(value);
        else if (rounding == kDebugRoundCeiling)
            value = std::ceil(value);
    }
    bdDebugSetValue(v, value);
}

float bdDebugGetSliderFraction(const TweakableVariable* v)
{
    if (v == nullptr)
        return 0.0f;
    const float f = FractionOf(v);
    if ((v->displayFlags & kDebugSliderQuadratic) != 0)
        return f > 0.0f ? std::sqrt(f) : 0.0f;
    return f;
}

DebugMenuEntry* bdDebugFindEntry(DebugMenu* menu, uint32_t id, int recurse)
{
    return FindEntry(menu, id, recurse, 0);
}

void bdDebugFormatValue(TweakableVariable* v)
{
    if (v == nullptr || g_state.root == nullptr)
        return;
    DebugMenuEntry* entry = bdDebugFindEntry(g_state.root, v->id, 1);
    if (entry == nullptr)
        return;
    entry->text[kDebugTextSize - 1] = 0;
    const char* colon = std::strrchr(entry->text, ':');
    int at = colon != nullptr ? int(colon - entry->text) : int(std::strlen(entry->text));
    if (at > kEntryNameLimit)
        at = kEntryNameLimit;
    char* out = entry->text + at;
    const size_t room = size_t(kDebugTextSize - at);
    const float value = bdDebugGetValue(v);
    if (!IsSupported(v->type) || v->value == nullptr) {
        *out = 0;
    } else if (v->type == kDebugFloat) {
        if (std::isnan(value))
            std::snprintf(out, room, ":NaN");
        else if (std::isinf(value))
            std::snprintf(out, room, ":Infinity");
        else if (value == FLT_MAX)
            std::snprintf(out, room, ":FLT_MAX");
        else if (value == -FLT_MAX)
            std::snprintf(out, room, ":-FLT_MAX");
        else
            std::snprintf(out, room, ":%.2f", double(value));
    } else if (IsColour(v->type)) {
        const uint8_t* c = ColourOf(v);
        std::snprintf(out, room, ":%d,%d,%d,%d", c[0], c[1], c[2], c[3]);
    } else if ((v->displayFlags & kDebugShowFraction) != 0 && v->minimum < v->maximum) {
        std::snprintf(out, room, ":%.3g", double(Limited(FractionOf(v))));
    } else {
        std::snprintf(out, room, ":%i", int(value));
    }
    entry->textWidth = uint16_t(bdDebugTextWidth(entry->text));
}

void bdDebugFormatWindowValue(const TweakableVariable* v, char* out, int size)
{
    if (out == nullptr || size <= 0)
        return;
    *out = 0;
    if (v == nullptr || v->value == nullptr || !IsSupported(v->type))
        return;
    char text[kWindowValueSize];
    const float value = bdDebugGetValue(v);
    const bool ranged = v->minimum != v->maximum;
    if (v->type == kDebugFloat) {
        const int decimals = Decimals(value);
        if ((v->displayFlags & kDebugShowSignedRoot) != 0 && v->minimum < v->maximum) {
            const float root = std::sqrt(std::fabs(value));
            FormatDecimals(text, sizeof(text), value < 0.0f ? -root : root, decimals);
        } else if ((v->displayFlags & kDebugShowDegrees) != 0) {
            FormatDecimals(text, sizeof(text), value * kDegreesPerRadian, decimals);
        } else if ((v->displayFlags & kDebugShowFraction) != 0 && ranged) {
            std::snprintf(text, sizeof(text), "%.3g", double(Limited(FractionOf(v))));
        } else {
            FormatDecimals(text, sizeof(text), value, decimals);
        }
    } else if ((v->displayFlags & kDebugShowFraction) != 0 && ranged) {
        std::snprintf(text, sizeof(text), "%.3g", double(Limited(FractionOf(v))));
    } else {
        std::snprintf(text, sizeof(text), "%i", int(value));
    }
    std::snprintf(out, size_t(size), "%s", text);
}

int bdDebugLineHeight()
{
    return g_state.font != nullptr ? int(g_state.font->lineHeight) : kDebugBuiltInLineHeight;
}

int bdDebugTextWidth(const char* text)
{
    if (text == nullptr || *text == 0)
        return 0;
    if (g_state.font != nullptr) {
        uint16_t wide[kMeasureLimit];
        int count = 0;
        while (count < kMeasureLimit && text[count] != 0) {
            wide[count] = uint8_t(text[count]);
            ++count;
        }
        float width = 0, height = 0;
        bdMeasureString(g_state.font, wide, count, &width, &height, nullptr, 0);
        return int(width);
    }
    int width = 0;
    for (const char* p = text; *p != 0; ++p)
        width += bdDebugGlyphWidth(uint8_t(*p));
    return width;
}
