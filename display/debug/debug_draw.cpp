// Drawing the debug menu: the bracket of states it draws under, its primitives in screen
// pixels (converted to the centred 2D space), pulldowns, the menu bar and variable windows.

#include "display/debug/debug_menu.h"

#include "display/device/frame.h"
#include "display/draw/draw_2d.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "platform/app/window_settings.h"

#include <cstring>

namespace {

constexpr int kSpriteKind = 1;
constexpr int kPointBatch = 256;
constexpr int kScrollStep = 25;
constexpr int kMaxOpenDepth = 16;
constexpr int kRightMargin = 25;
constexpr int kWindowRightStop = 55;
constexpr int kWindowRightMove = 30;
constexpr int kWindowBottomStop = 25;
constexpr int kPulldownExtraWidth = 28;
constexpr int kPathRowsOffset = 28;
constexpr int kBarGap = 8;
constexpr int kWindowPadding = 20;
constexpr int kTickHeight = 5;
constexpr int kTickSpacingLeast = 5;
constexpr int kIconWidth = 8;
constexpr int kFull = 127;
constexpr int kFilterLinear = 2;
constexpr int kAnchorScreen = 1;
constexpr int kFillFirstStyle = 0;
constexpr int kFillSecondStyle = 1;
constexpr int kFrameShade = 64;
constexpr int kEtchDark = 32;
constexpr int kEtchLight = 48;
constexpr char kValueRoom[] = "000000";
constexpr DebugColour kWhite = {kFull, kFull, kFull};

struct Saved {
    int renderMode;
    int depthCompare, depthCompareExtra;
    int filter, filterExtra;
    int alphaBlend, alphaBlendExtra;
    int blendMode, blendModeExtra;
    bool endScene;
} g_saved;

void ScreenSize(int* width, int* height)
{
    bdGetDisplayMode(width, height, nullptr, nullptr);
}

// The top and the last row top of the usable vertical span.
void VerticalSpan(int* top, int* bottom)
{
    int w = 0, h = 0;
    ScreenSize(&w, &h);
    int ay = 0, ah = 0;
    bdGetScreenAnchor(kAnchorScreen, nullptr, &ay, nullptr, &ah);
    *top = h / 2 - ay;
    *bottom = *top + ah;
}

int Limit(int v, int low, int high)
{
    return v < low ? low : v > high ? high : v;
}

uint32_t Pack(DebugColour c, int alpha)
{
    return bdPackColour7(Limit(c.r, 0, kFull), Limit(c.g, 0, kFull), Limit(c.b, 0, kFull), alpha);
}

bdSpriteVertex Vertex(float x, float y, uint32_t colour)
{
    int w = 0, h = 0;
    ScreenSize(&w, &h);
    return bdSpriteVertex{x - float(w) / 2.0f, float(h) / 2.0f - y, 0.0f, colour, 0.0f, 0.0f};
}

// Points gathered and drawn a batch at a time.
class Points {
public:
    explicit Points(uint32_t colour) : colour_(colour) {}
    ~Points() { Flush(); }
    Points(const Points&) = delete;
    Points& operator=(const Points&) = delete;
    void Add(int x, int y)
    {
        if (count_ == kPointBatch)
            Flush();
        points_[count_++] = Vertex(float(x), float(y), colour_);
    }

private:
    void Flush()
    {
        if (count_ > 0)
            bdDrawPrimitive(kPrimitivePoints, points_, count_, kSpriteKind);
        count_ = 0;
    }
    uint32_t colour_;
    bdSpriteVertex points_[kPointBatch];
    int count_ = 0;
};

void Line(int x0, int y0, int x1, int y1, uint32_t colour)
{
    const bdSpriteVertex v[2] = {Vertex(float(x0), float(y0), colour), Vertex(float(x1), float(y1), colour)};
    bdDrawPrimitive(kPrimitiveLines, v, 2, kSpriteKind);
}

int EntryWidth(DebugMenuEntry& e)
{
    if (e.textWidth == 0 && e.text[0] != 0)
        e.textWidth = uint16_t(bdDebugTextWidth(e.text));
    return e.textWidth;
}

void AppendPath(const char* text)
{
    DebugMenuState& s = bdDebugMenuGetState();
    const size_t used = std::strlen(s.path);
    if (used + 1 < sizeof(s.path))
        std::strncat(s.path, text, sizeof(s.path) - used - 1);
}

} // namespace

void bdDebugBeginDraw()
{
    DebugMenuState& s = bdDebugMenuGetState();
    if (s.drawNesting++ > 0)
        return;
    g_saved.renderMode = bdGetRenderMode();
    bdSetRenderMode(kRenderMode2D, 0);
    bdResetObjectMatrix();
    bdSetTexture(0, nullptr);
    g_saved.depthCompare = bdGetRenderState(kRsDepthCompare, &g_saved.depthCompareExtra);
    bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
    g_saved.filter = bdGetTextureStageState(0, kSamplerFilter, &g_saved.filterExtra);
    bdSetTextureStageState(0, kSamplerFilter, kFilterLinear, 0);
    bdSetTextureStageState(0, kSamplerAddress, 0, 0);
    g_saved.alphaBlend = bdGetRenderState(kRsAlphaBlend, &g_saved.alphaBlendExtra);
    g_saved.blendMode = bdGetRenderState(kRsBlendMode, &g_saved.blendModeExtra);
    bdSetRenderState(kRsAlphaBlend, 1, 0);
    bdSetRenderState(kRsBlendMode, 0, 0);  // source alpha, inverse source alpha
    bdSetRenderState(kRsLighting, 0, 0);
    bdSetRenderState(kRsCullMode, 0, 0);
    g_saved.endScene = false;
    if (bdInScene() == 0)
        g_saved.endScene = bdBeginScene() != 0;
}

void bdDebugEndDraw()
{
    DebugMenuState& s = bdDebugMenuGetState();
    if (s.drawNesting <= 0 || --s.drawNesting > 0)
        return;
    if (g_saved.endScene)
        bdEndScene();
    g_saved.endScene = false;
    bdSetRenderState(kRsDepthCompare, g_saved.depthCompare, g_saved.depthCompareExtra);
    bdSetTextureStageState(0, kSamplerFilter, g_saved.filter, g_saved.filterExtra);
    bdSetRenderState(kRsAlphaBlend, g_saved.alphaBlend, g_saved.alphaBlendExtra);
    bdSetRenderState(kRsBlendMode, g_saved.blendMode, g_saved.blendModeExtra);
    bdSetRenderMode(g_saved.renderMode, 0);
}

DebugColour bdDebugAdjustColour(DebugColour c, int amount)
{
    return DebugColour{Limit(c.r + amount, 0, 255), Limit(c.g + amount, 0, 255), Limit(c.b + amount, 0, 255)};
}

void bdDebugDrawText(int x, int y, const char* text)
{
    if (text == nullptr || *text == 0)
        return;
    const DebugMenuState& s = bdDebugMenuGetState();
    const DebugColour c = s.currentText;
    if (s.font != nullptr) {
        uint16_t wide[kDebugPathSize * 2];
        int count = 0;
        while (count < int(sizeof(wide) / sizeof(wide[0])) && text[count] != 0) {
            wide[count] = uint8_t(text[count]);
            ++count;
        }
        int w = 0, h = 0;
        ScreenSize(&w, &h);
        bdPrintStringAt(s.font, wide, count, float(x - w / 2), float(h / 2 - y), c.r, c.g, c.b, kFull, nullptr, 0);
        return;
    }
    Points points(Pack(c, kFull));
    for (const char* p = text; *p != 0; ++p) {
        const int code = uint8_t(*p);
        const int width = bdDebugGlyphWidth(code);
        for (int row = 0; row < kDebugBuiltInLineHeight; ++row)
            for (int column = 0; column < width; ++column)
                if (bdDebugGlyphCell(code, column, row) != 0)
                    points.Add(x + column, y + row);
        x += width;
    }
}

void bdDebugDrawIcon(int icon, int x, int y)
{
    if (icon < 0 || icon >= kDebugIconCount)
        return;
    const DebugMenuState& s = bdDebugMenuGetState();
    if (s.icons[icon] != nullptr) {
        int w = 0, h = 0;
        ScreenSize(&w, &h);
        bdDrawTexturedRect(s.icons[icon], float(x - w / 2), float(h / 2 - y - kDebugBuiltInLineHeight),
                           float(kIconWidth), float(kDebugBuiltInLineHeight), kFull, kFull, kFull, kFull, 1.0f, 1.0f);
        return;
    }
    Points points(Pack(s.currentText, kFull));
    for (int row = 0; row < kDebugBuiltInLineHeight; ++row)
        for (int column = 0; column < kIconWidth; ++column)
            if (bdDebugIconCell(icon, column, row) != 0)
                points.Add(x + column, y + row);
}

void bdDebugFillRect(int x, int y, int width, int height, DebugColour colour, int style)
{
    if (width <= 0 || height <= 0)
        return;
    static constexpr int kShift[2][4] = {{15, 0, -15, 0}, {5, 5, -25, -25}};
    const int* shift = kShift[style == kFillSecondStyle ? 1 : 0];
    const int alpha = bdDebugMenuGetState().backgroundAlpha;
    const auto corner = [&](int k) { return Pack(bdDebugAdjustColour(colour, shift[k]), alpha); };
    const bdSpriteVertex fan[4] = {
        Vertex(float(x), float(y), corner(0)),
        Vertex(float(x), float(y + height), corner(1)),
        Vertex(float(x + width), float(y + height), corner(2)),
        Vertex(float(x + width), float(y), corner(3)),
    };
    bdDrawPrimitive(kPrimitiveTriangleFan, fan, 4, kSpriteKind);
}

void bdDebugDrawFrame(int x, int y, int width, int height, int style, DebugColour colour)
{
    const int right = x + width - 1, bottom = y + height - 1;
    if (style == kDebugFrameRaised || style == kDebugFrameSunken) {
        const int shade = style == kDebugFrameRaised ? kFrameShade : -kFrameShade;
        const uint32_t light = Pack(bdDebugAdjustColour(colour, shade), kFull);
        const uint32_t dark = Pack(bdDebugAdjustColour(colour, -shade), kFull);
        Line(x, y, right + 1, y, light);
        Line(x, y, x, bottom + 1, light);
        Line(x, bottom, right + 1, bottom, dark);
        Line(right, y, right, bottom + 1, dark);
    } else if (style == kDebugFrameOutline) {
        const uint32_t c = Pack(colour, kFull);
        Line(x + 1, y, right, y, c);
        Line(x + 1, bottom, right, bottom, c);
        Line(x, y + 1, x, bottom, c);
        Line(right, y + 1, right, bottom, c);
    }
}

void bdDebugDrawEtchedLine(int x, int y, int length, DebugColour colour)
{
    Line(x, y, x + length, y, Pack(bdDebugAdjustColour(colour, -kEtchDark), kFull));
    Line(x, y + 1, x + length, y + 1, Pack(bdDebugAdjustColour(colour, kEtchLight), kFull));
}

void bdDebugDrawPulldown(DebugMenu* menu, int x, int y, int firstLevel)
{
    if (menu == nullptr || menu->entries == nullptr || menu->count <= 0)
        return;
    // Menus are linked by hand: a chain of open submenus that comes back round stops here.
    static int depth = 0;
    if (depth >= kMaxOpenDepth)
        return;
    struct Nested {
        Nested() { ++depth; }
        ~Nested() { --depth; }
    } nested;
    DebugMenuState& s = bdDebugMenuGetState();
    const int h = bdDebugLineHeight();
    int top = 0, bottom = 0;
    VerticalSpan(&top, &bottom);
    bottom -= h;
    const bool path = (s.settings & kDebugSettingsPath) != 0;
    const bool hasSelected = menu->selected >= 0 && menu->selected < menu->count;
    if (path && hasSelected && menu->entries[menu->selected].submenu != nullptr && menu != s.captured) {
        if (firstLevel != 0)
            s.path[0] = 0;
        else
            AppendPath("->");
        AppendPath(menu->entries[menu->selected].text);
        bdDebugDrawPulldown(menu->entries[menu->selected].submenu, x, y, 0);
        return;
    }

    int width = 0, total = 0;
    for (int i = 0; i < menu->count; ++i) {
        DebugMenuEntry& e = menu->entries[i];
        if (EntryWidth(e) > width)
            width = e.textWidth;
        if ((e.flags & kDebugEntryHidden) == 0)
            total += h;
    }
    width += kPulldownExtraWidth;
    if (y + total >= bottom) {
        y = bottom - total;
        if (y < top)
            y = top;
    }
    int shown = 0;
    if (y + total <= bottom) {
        menu->firstVisible = 0;
        menu->endVisible = menu->count;
        shown = total;
    } else {
        menu->firstVisible = Limit(menu->firstVisible, 0, menu->count - 1);
        int end = menu->firstVisible;
        while (end < menu->count) {
            const int rowHeight = (menu->entries[end].flags & kDebugEntryHidden) != 0 ? 0 : h;
            if (y + shown + rowHeight > bottom)
                break;
            shown += rowHeight;
            ++end;
        }
        menu->endVisible = end;
    }
    int height = shown + 4;
    if (path) {
        height += 2 * h;
        const int pathWidth = bdDebugTextWidth(s.path);
        width = width > pathWidth ? width : pathWidth;
    }
    int sw = 0, sh = 0;
    ScreenSize(&sw, &sh);
    if (x + width > sw - kRightMargin)
        s.scrollXAllowed = 0;
    if (x + width >= sw) {
        s.scrollX += kScrollStep;
        x = sw - width;
    }
    if (y < top)
        y = top;

    bdDebugFillRect(x + 1, y + 1, width - 2, height - 2, s.background, kFillFirstStyle);
    bdDebugDrawFrame(x, y, width, height, kDebugFrameRaised, s.background);
    bdDebugFillRect(x + 1, y + 1, h, height - 2, s.background, kFillSecondStyle);
    int r = y + 2;
    if (path) {
        bdDebugDrawText(x + 7, y + 4, s.path);
        bdDebugDrawEtchedLine(x + 3, y + h + 7, width - 6, s.background);
        r = y + kPathRowsOffset;
    }
    const int firstRow = menu->firstVisible, endRow = menu->endVisible;
    int selectedRow = -1, row = 0;
    for (int i = firstRow; i < endRow; ++i) {
        DebugMenuEntry& e = menu->entries[i];
        if ((e.flags & kDebugEntryHidden) != 0)
            continue;
        if (s.pressed != 0 && s.pointerX >= x && s.pointerX < x + width && s.pointerY >= r && s.pointerY < r + h) {
            s.hotEntry = &e;
            s.hotMenu = menu;
        }
        e.x = int16_t(x);
        e.y = int16_t(r);
        if (i == menu->selected)
            selectedRow = row;
        if ((e.flags & kDebugEntrySeparator) != 0) {
            if (e.text[0] != 0) {
                const int tw = EntryWidth(e);
                const int length = width / 2 - tw / 2 - 4;
                bdDebugDrawText(x + width / 2 - tw / 2, r + 1, e.text);
                bdDebugDrawEtchedLine(x + 1, r + h / 2, length, s.background);
                bdDebugDrawEtchedLine(x + width - 1 - length, r + h / 2, length, s.background);
            } else {
                bdDebugDrawEtchedLine(x + 3, r + h / 2, width - 6, s.background);
            }
        } else {
            if ((e.flags & kDebugEntryDisabled) != 0) {
                s.currentText = s.disabled;
            } else if (i == menu->selected) {
                bdDebugFillRect(x + 1, r, width - 2, h + 1, s.selection, kFillFirstStyle);
                s.currentText = s.highlighted;
            }
            const bool upArrow = i == firstRow && firstRow > 0;
            const bool downArrow = i == endRow - 1 && endRow < menu->count;
            if (upArrow || downArrow) {
                bdDebugDrawIcon(upArrow ? kDebugIconUp : kDebugIconDown, x + width / 2, r + 1);
                if (s.hotEntry == &e) {
                    menu->firstVisible += upArrow ? -1 : 1;
                    s.hotEntry = nullptr;
                    s.hotMenu = nullptr;
                }
            } else {
                bdDebugDrawText(x + 18, r + 1, e.text);
                if ((e.flags & kDebugEntryChecked) != 0)
                    bdDebugDrawIcon(kDebugIconCheck, x + 5, r + 1);
                if (e.submenu != nullptr)
                    bdDebugDrawIcon(kDebugIconSubmenu, x + width - 10, r + 1);
                if ((e.flags & kDebugEntryBracketed) != 0) {
                    bdDebugDrawText(x + 5, r + 1, "[");
                    bdDebugDrawText(x + width - 10, r + 1, "]");
                }
            }
            s.currentText = s.text;
        }
        r += h;
        ++row;
    }
    if (selectedRow >= 0 && menu != s.captured) {
        DebugMenu* sub = menu->entries[menu->selected].submenu;
        if (sub != nullptr)
            bdDebugDrawPulldown(sub, x + width - 2, y + h * selectedRow, 0);
    }
}

void bdDebugDrawMenuBar(DebugMenu* menu)
{
    if (menu == nullptr || menu->entries == nullptr)
        return;
    DebugMenuState& s = bdDebugMenuGetState();
    const int h = bdDebugLineHeight();
    int sw = 0, sh = 0;
    ScreenSize(&sw, &sh);
    const bool active = (menu->flags & kDebugMenuActive) != 0;
    bdDebugFillRect(0, s.barTop, sw, h + 2, active ? s.background : kWhite, kFillFirstStyle);
    int x = s.barLeft;
    for (int i = 0; i < menu->count; ++i) {
        DebugMenuEntry& e = menu->entries[i];
        if ((e.flags & kDebugEntryHidden) != 0)
            continue;
        const int width = EntryWidth(e);
        if (x + width > sw)
            break;
        if (s.pressed != 0 && s.pointerX >= x && s.pointerX < x + width && s.pointerY >= s.barTop &&
            s.pointerY < s.barTop + h + 2) {
            s.hotEntry = &e;
            s.hotMenu = menu;
        }
        e.x = int16_t(x);
        e.y = int16_t(s.barTop + 1);
        bdDebugDrawText(x, s.barTop + 1, e.text);
        if (active && i == menu->selected) {
            bdDebugDrawFrame(x - 3, s.barTop + 1, width + 6, h,
                             menu == s.captured ? kDebugFrameRaised : kDebugFrameSunken, s.background);
            if (e.submenu != nullptr)
                bdDebugDrawPulldown(e.submenu, x - 4, s.barTop + h + 1, 1);
        }
        x += width + kBarGap;
    }
}

void bdDebugDrawVariableWindow(TweakableVariable* v)
{
    DebugMenuState& s = bdDebugMenuGetState();
    if (v == nullptr)
        return;
    const DebugMenuEntry* entry = bdDebugFindEntry(s.root, v->id, 1);
    if (entry == nullptr)
        return;
    const int h = bdDebugLineHeight();
    const int room = bdDebugTextWidth(kValueRoom);
    const int height = 3 * h + 8;
    int width = v->sliderLength;
    const int named = bdDebugTextWidth(v->name) + bdDebugTextWidth(" ") + room;
    width = named > width ? named : width;
    const int described = bdDebugTextWidth(v->description);
    width = (described > width ? described : width) + kWindowPadding;
    int x = entry->x + v->windowX;
    int y = entry->y + v->windowY - s.scrollY;
    int sw = 0, sh = 0;
    ScreenSize(&sw, &sh);
    if (x + width > sw - kWindowRightStop)
        s.scrollXAllowed = 0;
    if (x + width > sw - kWindowRightMove) {
        x = sw - width - kWindowRightMove;
        s.scrollX += kScrollStep;
    }
    int top = 0, bottom = 0;
    VerticalSpan(&top, &bottom);
    if (y + height > bottom - kWindowBottomStop)
        s.scrollYAllowed = 0;
    if (y + height > bottom) {
        y = bottom - height;
        s.scrollY += kScrollStep;
    }

    const int length = v->sliderLength > 0 ? v->sliderLength : 1;
    const int x0 = x + 10, x1 = x0 + length;
    const int track = y + 2 * h + 12;
    if (s.pressed != 0 && s.pointerY >= y && s.pointerY < y + height) {
        s.pointerX = Limit(s.pointerX, x0, x1);
        bdDebugSetValueFromSlider(v, float(s.pointerX - x0) / float(length), kDebugRoundNone);
        s.hotEntry = nullptr;
        s.hotMenu = nullptr;
        bdDebugFormatValue(v);
    }
    if (v->type >= kDebugColourFirst && v->type <= kDebugColourLast && v->value != nullptr) {
        const auto* c = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(v->value) & ~uintptr_t(3));
        // The colour's bytes in device order: blue, green, red.
        const DebugColour swatch{c[2] >> 1, c[1] >> 1, c[0] >> 1};
        const int swatchWidth = width / 8;
        bdDebugFillRect(x + width, y, swatchWidth, height, swatch, kFillFirstStyle);
        bdDebugFillRect(x - swatchWidth, y, swatchWidth, height, swatch, kFillFirstStyle);
    }
    bdDebugFillRect(x + 1, y + 1, width - 2, height - 2, s.background, kFillFirstStyle);
    bdDebugDrawFrame(x, y, width, height, v == s.current ? kDebugFrameSunken : kDebugFrameRaised, s.background);
    bdDebugDrawText(x + 4, y + 4, v->name);
    bdDebugDrawText(x + 4, y + h + 6, v->description);
    char value[kDebugTextSize];
    bdDebugFormatWindowValue(v, value, int(sizeof(value)));
    bdDebugDrawText(x + width - room, y + 4, value);

    const uint32_t ink = Pack(s.currentText, kFull);
    Line(x0, track, x1, track, ink);
    const int most = length / kTickSpacingLeast;
    int ticks = v->ticks < 2 ? 2 : v->ticks;
    ticks = most >= 2 && ticks > most ? most : ticks;
    for (int k = 0; k < ticks; ++k) {
        const int tx = x0 + k * length / ticks;
        Line(tx, track - kTickHeight / 2, tx, track - kTickHeight / 2 + kTickHeight, ink);
    }
    Line(x1, track - kTickHeight / 2, x1, track - kTickHeight / 2 + kTickHeight, ink);
    const float fraction = bdDebugGetSliderFraction(v);
    bdDebugDrawIcon(kDebugIconDown, x + 6 + int(fraction * float(length)), y + 2 * h + 3);
}

void bdDebugMenuDraw()
{
    DebugMenuState& s = bdDebugMenuGetState();
    // The window reports presses and drags by count, and the button going up.
    int px = 0, py = 0, clicks = 0;
    bdDebugMenuGetPointer(&px, &py, &clicks);
    if (clicks != s.pointerClicks) {
        s.pointerClicks = clicks;
        bdDebugMenuClick(px, py);
    } else if (bdDebugMenuPointerHeld() == 0) {
        bdDebugMenuRelease();
    }
    if ((s.settings & kDebugSettingsEnabled) != 0 && (s.settings & kDebugSettingsHidden) == 0 && s.root != nullptr) {
        bdDebugBeginDraw();
        if (s.scrollX > 0 && s.scrollXAllowed != 0)
            s.scrollX = s.scrollX > kScrollStep ? s.scrollX - kScrollStep : 0;
        if (s.scrollY > 0 && s.scrollYAllowed != 0)
            s.scrollY = s.scrollY > kScrollStep ? s.scrollY - kScrollStep : 0;
        s.currentText = s.text;
        if ((s.root->flags & kDebugMenuPulldown) != 0)
            bdDebugDrawPulldown(s.root, s.barLeft - s.scrollX, s.barTop, 1);
        else
            bdDebugDrawMenuBar(s.root);
        for (TweakableVariable* v = s.variables; v != nullptr; v = v->next)
            if (v->windowShown != 0)
                bdDebugDrawVariableWindow(v);
        bdDebugEndDraw();
    }
    // Let go once the button is up (a press already let go acts for this one frame).
    if (bdDebugMenuPointerHeld() == 0)
        bdDebugMenuRelease();
}
