// The string overlay's layout (text into glyph records, with word wrapping), its glyph quads
// with the escape effects, and its drawing in the shadow, outline and main passes.

#include "engine/overlays/string_overlay.h"

#include "engine/core/frame_loop.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/string_table_data.h"
#include "engine/world/world_mode.h"
#include "display/materials/material.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "maths/scalar.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/language.h"

#include <cmath>

namespace korvex::overlay {
namespace {

constexpr char16_t kSpace = 32;
constexpr char16_t kLineFeed = 10;
constexpr char16_t kNoBreakSpace = 160;
constexpr char16_t kZeroWidth = 0x200B;
constexpr int kTextFilter = 2;
constexpr int kBlendPairOpaque = 4;
constexpr int kAlphaTestGreaterEqual = 4;
constexpr int kAlphaTestReference = 64;
constexpr int kColourFull = 127;
constexpr int kColourByteMax = 255;
constexpr float kEffectScale = 0.1f;
constexpr float kWavePhaseScale = 0.01f;
constexpr int kVerticesPerQuad = 4;
// Each glyph may write a quad and its outline in one pass.
constexpr int kVerticesPerGlyph = 8;

// The state of one layout run.
struct LayoutRun {
    BehaviourStringOverlay* overlay;
    const bdFont* font;
    StringGlyph* records;
    int capacity;
    int cursor;
    int word;  // the record that starts the current word
    float pen;
    float lineHeight;
};

void AddGlyph(LayoutRun& run, uint16_t code)
{
    if (run.cursor >= run.capacity)
        return;
    BehaviourStringOverlay& o = *run.overlay;
    StringGlyph& r = run.records[run.cursor];
    const int index = bdFindFontGlyphIndex(run.font, code);
    bdFontGlyph glyph{};
    const bool found = bdFontGlyphAt(run.font, index, &glyph);
    r.x = run.pen;
    r.y = 0.0f;
    r.width = found ? float(glyph.width) * o.scaleX : 0.0f;
    r.height = found ? float(glyph.height) * o.scaleY : run.font->lineHeight * o.scaleY;
    r.texture = run.font->texture;
    if (found) {
        r.u0 = float(glyph.x) * o.texelU + o.halfTexelU;
        r.v0 = float(glyph.y) * o.texelV + o.halfTexelV;
        r.u1 = r.u0 + float(glyph.width) * o.texelU;
        r.v1 = r.v0 + float(glyph.height) * o.texelV;
        r.glyphIndex = uint16_t(index);
        if ((o.stringFlags & kStringOutline) != 0) {
            r.flags |= kGlyphOutlined;
            o.stringFlags |= kStringHasOutlined;
        }
    } else {
        r.u0 = r.u1 = r.v0 = r.v1 = 0.0f;
        r.glyphIndex = 0;
    }
    r.wordWidth = 0.0f;
    StringGlyph& word = run.records[run.word < run.capacity ? run.word : run.cursor];
    if (word.wordWidth != 0.0f && r.width != 0.0f)
        word.wordWidth += o.characterSpacing;
    word.wordWidth += r.width;
    run.lineHeight = run.lineHeight > r.height ? run.lineHeight : r.height;
    if ((r.flags & kGlyphLineBreak) == 0 && r.width != 0.0f)
        run.pen += r.width + o.characterSpacing;
    ++run.cursor;
}

void AddImageGlyph(LayoutRun& run, bdTexture* image)
{
    if (run.cursor >= run.capacity)
        return;
    BehaviourStringOverlay& o = *run.overlay;
    StringGlyph& r = run.records[run.cursor];
    r.x = run.pen;
    r.y = 0.0f;
    r.height = run.font->lineHeight * o.scaleY;
    r.width = image != nullptr && image->height != 0 ? r.height * float(image->width) / float(image->height)
                                                     : r.height;
    r.u0 = 0.0f;
    r.u1 = 1.0f;
    r.v0 = 0.0f;
    r.v1 = 1.0f;
    r.texture = image;
    r.flags |= kGlyphImage;
    r.wordWidth = 0.0f;
    StringGlyph& word = run.records[run.word < run.capacity ? run.word : run.cursor];
    if (word.wordWidth != 0.0f && r.width != 0.0f)
        word.wordWidth += o.characterSpacing;
    word.wordWidth += r.width;
    run.lineHeight = run.lineHeight > r.height ? run.lineHeight : r.height;
    if (r.width != 0.0f)
        run.pen += r.width + o.characterSpacing;
    ++run.cursor;
}

// A record of no width at the cursor (a control mark committed on its own).
void CommitEmpty(LayoutRun& run)
{
    if (run.cursor >= run.capacity)
        return;
    StringGlyph& r = run.records[run.cursor];
    r.x = run.pen;
    r.y = 0.0f;
    r.width = 0.0f;
    r.height = 0.0f;
    r.u0 = r.u1 = r.v0 = r.v1 = 0.0f;
    r.wordWidth = 0.0f;
    r.texture = run.font->texture;
    r.glyphIndex = 0;
    ++run.cursor;
}

void StartWordAtCursor(LayoutRun& run)
{
    run.word = run.cursor;
    if (run.cursor < run.capacity)
        run.records[run.cursor].wordWidth = 0.0f;
}

void LineFeed(LayoutRun& run)
{
    if (run.cursor >= run.capacity)
        return;
    run.records[run.cursor].flags |= kGlyphLineBreak;
    StringGlyph& r = run.records[run.cursor];
    AddGlyph(run, kLineFeed);
    r.width = 0.0f;
    StartWordAtCursor(run);
}

uint8_t ScaledByte(uint8_t value, uint8_t by)
{
    return uint8_t((uint32_t(value) * by) >> 7);
}

// The low byte of int(byte x strength).
uint8_t EffectMultiplier(uint8_t byte, float strength)
{
    const float scaled = float(byte) * strength;
    const float clamped = scaled != scaled ? 0.0f : scaled > 65535.0f ? 65535.0f : scaled < -65535.0f ? -65535.0f
                                                                                                    : scaled;
    return uint8_t(int32_t(clamped) & 0xFF);
}

void ScaleColour(uint8_t colour[4], const uint8_t* escape, float strength)
{
    for (int i = 0; i < 4; ++i) {
        const uint8_t m = EffectMultiplier(escape[4 + i], strength);
        colour[i] = ScaledByte(colour[i], m);
    }
}

uint8_t FollowAlpha(uint8_t alpha, uint8_t overlayAlpha)
{
    const int value = int(alpha) * int(overlayAlpha) / kColourFull;
    return uint8_t(value < kColourByteMax ? value : kColourByteMax);
}

// Wave offset for one pair of corners; 0 for a period byte of 0 (no wave).
float WaveOffset(uint8_t period, uint8_t phase, uint8_t amplitude, int position, float seconds, float strength)
{
    if (period == 0)
        return 0.0f;
    const float angle = bWrapAngle(float(phase) * float(position) * kWavePhaseScale + seconds / float(period));
    return std::sin(angle) * float(amplitude) * strength * kEffectScale;
}

void PutVertex(OverlayVertex* v, float x, float y, uint32_t colour, float u, float t)
{
    v->x = x;
    v->y = y;
    v->z = 0.0f;
    v->nx = 0.0f;
    v->ny = 0.0f;
    v->nz = 0.0f;
    v->colour = colour;
    v->u = u;
    v->v = t;
}

// Four vertices top-left, top-right, bottom-left, bottom-right.
void PutQuad(OverlayVertex* v, const float x[4], const float y[4], float dx, float dy, float grow, float growY,
             uint32_t colour, float u0, float u1, float v0, float v1)
{
    PutVertex(v + 0, x[0] + dx - grow, y[0] + dy + growY, colour, u0, v0);
    PutVertex(v + 1, x[1] + dx + grow, y[1] + dy + growY, colour, u1, v0);
    PutVertex(v + 2, x[2] + dx - grow, y[2] + dy - growY, colour, u0, v1);
    PutVertex(v + 3, x[3] + dx + grow, y[3] + dy - growY, colour, u1, v1);
}

// The UVs of the outlined shape of a glyph; false when the font has none there.
bool OutlineUVs(const BehaviourStringOverlay& o, const bdFont* font, uint16_t glyphIndex, float uv[4])
{
    bdFontGlyph outline{};
    if (!bdFontGlyphAt(font, int(glyphIndex) + int(font->outlineIndexOffset), &outline))
        return false;
    uv[0] = float(outline.x) * o.texelU + o.halfTexelU;
    uv[2] = float(outline.y) * o.texelV + o.halfTexelV;
    uv[1] = uv[0] + float(outline.width) * o.texelU;
    uv[3] = uv[2] + float(outline.height) * o.texelV;
    return true;
}

uint32_t Packed(const uint8_t colour[4])
{
    return PackOverlayColour(colour);
}

} // namespace

void BehaviourStringOverlay::LayoutText()
{
    const bdFont* f = Font();
    if (f == nullptr)
        return;
    int pageWidth = 0, pageHeight = 0;
    if (f->texture != nullptr)
        bdGetTextureInfo(f->texture, &pageWidth, &pageHeight, nullptr, nullptr, nullptr, nullptr);
    texelU = pageWidth > 0 ? 1.0f / float(pageWidth) : 1.0f;
    texelV = pageHeight > 0 ? 1.0f / float(pageHeight) : 1.0f;
    halfTexelU = texelU * 0.5f;
    halfTexelV = texelV * 0.5f;
    originX = -width * pivotX;
    originY = height * pivotY;
    for (int32_t i = 0; i < glyphCapacity; ++i) {
        glyphs[i].flags = 0;
        glyphs[i].escape = 0;
        glyphs[i].line = 0;
    }
    stringFlags &= ~kStringHasOutlined;
    bool breakAnywhere = bkGetLanguage() == kLanguageBreaksAnywhere;
    int noBreak = 0;
    LayoutRun run{this, f, glyphs, glyphCapacity, 0, 0, 0.0f, 0.0f};
    const bool literal = (stringFlags & kStringLiteral) != 0;

    // One unit of text or of inserted text.
    auto plain = [&](char16_t c, bool first, bool afterZeroWidth, bool more) {
        if (c == kSpace) {
            if (run.cursor < run.capacity)
                glyphs[run.cursor].flags |= kGlyphSpace;
            AddGlyph(run, kSpace);
            if (more && noBreak == 0)
                StartWordAtCursor(run);
        } else if (c == kLineFeed) {
            LineFeed(run);
        } else if (c == kNoBreakSpace) {
            AddGlyph(run, kSpace);
        } else if (c == kZeroWidth) {
            if (!breakAnywhere && noBreak == 0) {
                if (run.cursor < run.capacity)
                    glyphs[run.cursor].flags |= kGlyphZeroWidthBreak;
                StartWordAtCursor(run);
            } else if (noBreak > 0) {
                AddGlyph(run, kZeroWidth);
            }
        } else {
            if (breakAnywhere && !first && !afterZeroWidth)
                StartWordAtCursor(run);
            AddGlyph(run, c);
        }
    };

    char16_t previous = 0;
    for (uint32_t at = 0; text != nullptr && text[at] != 0 && run.cursor < run.capacity; ++at) {
        const char16_t c = text[at];
        const bool more = text[at + 1] != 0;
        if (!IsStringEscape(c)) {
            plain(c, at == 0, previous == kZeroWidth, more);
            previous = c;
            continue;
        }
        previous = c;
        // Escapes are skipped in literal text, and so is one that indexes past its table.
        const uint8_t* escape = literal ? nullptr : EscapeOf(c);
        if (escape == nullptr)
            continue;
        const uint8_t kind = escape[0];
        if (kind == kEscapeImage) {
            bdTexture* image = bdFindTextureResource(bkReadU32(escape, 4));
            bdTexture* white = bdGetWhiteTexture();
            const bool placeholder = image == nullptr || image == white;
            if (placeholder && (stringFlags & kStringShowPlaceholders) == 0)
                continue;
            AddImageGlyph(run, image != nullptr ? image : white);
        } else if (kind == kEscapeLineBreak) {
            LineFeed(run);
        } else if (kind == kEscapeInsert) {
            int argument = 0;
            const char16_t* inserted = InsertedText(escape, at, &argument);
            const uint32_t most = bkReadU16(escape, 4);
            for (uint32_t i = 0; inserted != nullptr && inserted[i] != 0 && i < most; ++i)
                plain(inserted[i], false, false, true);
            at += uint32_t(argument);
        } else if (kind >= kEscapeFirstPlain) {
            if (run.cursor < run.capacity) {
                glyphs[run.cursor].flags |= kGlyphControl;
                glyphs[run.cursor].escape = uint16_t(c - kStringEscapeFirst);
            }
            CommitEmpty(run);
        } else {
            if (run.cursor < run.capacity && (glyphs[run.cursor].flags & kGlyphControl) != 0)
                CommitEmpty(run);
            if (run.cursor < run.capacity) {
                glyphs[run.cursor].flags |= kGlyphControl;
                glyphs[run.cursor].escape = uint16_t(c - kStringEscapeFirst);
            }
            if (kind == kEscapeNoBreak)
                noBreak = 1;
            else if (kind == kEscapePop && noBreak > 0)
                --noBreak;
            else if (kind != kEscapePop && kind <= kEscapeOutlineColour && noBreak > 0)
                ++noBreak;
            else if (kind == kEscapeBreakAnywhereOn)
                breakAnywhere = true;
            else if (kind == kEscapeBreakAnywhereOff)
                breakAnywhere = false;
        }
    }
    // A control mark left at the cursor rides on no glyph: it is committed on its own, so
    // its effect still pushes and pops.
    if (run.cursor < run.capacity && (glyphs[run.cursor].flags & kGlyphControl) != 0)
        CommitEmpty(run);
    glyphCount = uint16_t(run.cursor);

    if ((stringFlags & kStringWrap) != 0) {
        int line = 0;
        float shiftX = 0.0f, shiftY = 0.0f, lineH = 0.0f, totalH = 0.0f;
        for (float& w : lineWidths)
            w = 0.0f;
        for (int i = 0; i < glyphCount; ++i) {
            StringGlyph& r = glyphs[i];
            const bool breaks =
                (r.flags & kGlyphLineBreak) != 0 ||
                ((r.flags & kGlyphSpace) == 0 &&
                 (r.x + r.width + shiftX > width || (i > 0 && r.wordWidth > 0.0f && r.x + r.wordWidth + shiftX > width)));
            if (breaks && line + 1 < kStringMaxLines) {
                if (i > 0 && (glyphs[i - 1].flags & (kGlyphSpace | kGlyphLineBreak)) != 0)
                    lineWidths[line] -= glyphs[i - 1].width;
                const float extra = (stringFlags & kStringOutline) != 0 ? f->outlineSize : 0.0f;
                shiftY += lineH + lineSpacing + extra;
                totalH += lineH + lineSpacing + extra;
                shiftX = -r.x;
                lineH = 0.0f;
                ++line;
                lineWidths[line] = 0.0f;
            }
            lineWidths[line] += (r.flags & kGlyphLineBreak) != 0 ? r.width : r.width + characterSpacing;
            r.line = uint8_t(line);
            lineH = lineH > r.height ? lineH : r.height;
            r.x += shiftX;
            r.y += shiftY;
        }
        lineCount = line + 1;
        totalH += lineH;
        textHeight = totalH;
        textWidth = 0.0f;
        for (int l = 0; l < lineCount; ++l)
            textWidth = lineWidths[l] > textWidth ? lineWidths[l] : textWidth;
        for (int i = 0; i < glyphCount; ++i) {
            const float w = lineWidths[glyphs[i].line];
            glyphs[i].x += horizontalAlignment == 1 ? width * 0.5f - w * 0.5f : horizontalAlignment == 2 ? width - w
                                                                                                         : 0.0f;
        }
    } else {
        lineCount = 1;
        textWidth = run.pen;
        textHeight = run.lineHeight;
        lineWidths[0] = textWidth;
        if (horizontalAlignment == 1)
            originX += width * 0.5f - textWidth * 0.5f;
        else if (horizontalAlignment == 2)
            originX += width - textWidth;
    }
    if (verticalAlignment == 1)
        originY += textHeight * 0.5f - height * 0.5f;
    else if (verticalAlignment == 2)
        originY += textHeight - height;
    stringFlags &= ~kStringLayoutNeeded;
    dirtyFlags &= ~kOverlayDirtyCorners;
}

int BehaviourStringOverlay::BuildGlyphQuads()
{
    StringGlyphQuad* quads = GlyphQuads();
    const int count = glyphCount < GlyphQuadCapacity() ? int(glyphCount) : GlyphQuadCapacity();
    if (quads == nullptr || glyphs == nullptr || count <= 0)
        return 0;
    const int32_t time = GetOverlayClockMs(this);
    const float seconds = float(g_elapsedGameTime);
    const uint8_t* stack[kStringEffectDepth];
    int depth = 0;
    bdTexture* framed = nullptr;
    for (int i = 0; i < count; ++i) {
        StringGlyph& g = glyphs[i];
        StringGlyphQuad& q = quads[i];
        if (g.texture != nullptr && g.texture != framed) {
            bdSetTextureFrameByTime(g.texture, time);
            framed = g.texture;
        }
        if ((g.flags & kGlyphControl) != 0) {
            const uint8_t* escape = EscapeOf(uint32_t(g.escape) + kStringEscapeFirst);
            const uint8_t kind = escape != nullptr ? escape[0] : uint8_t(kEscapeFirstPlain);
            if (kind == kEscapePop) {
                if (depth > 0)
                    --depth;
            } else if ((kind >= kEscapeWave && kind <= kEscapeMainColour) ||
                       (kind >= kEscapeOutlineSwitch && kind <= kEscapeNoBreak)) {
                if (depth < kStringEffectDepth)
                    stack[depth++] = escape;
            }
        }
        q.x[0] = q.x[2] = originX + g.x;
        q.x[1] = q.x[3] = originX + g.x + g.width;
        q.y[0] = q.y[1] = originY - g.y;
        q.y[2] = q.y[3] = originY - g.y - g.height;
        q.u0 = g.u0;
        q.u1 = g.u1;
        q.v0 = g.v0;
        q.v1 = g.v1;
        q.texture = g.texture;
        q.glyphIndex = g.glyphIndex;
        for (int c = 0; c < 4; ++c) {
            q.main[c] = colour[c];
            q.outline[c] = outlineColour[c];
            q.shadow[c] = shadowColour[c];
        }
        if ((stringFlags & kStringOutlineAlphaFollows) != 0)
            q.outline[3] = FollowAlpha(q.outline[3], colour[3]);
        if ((stringFlags & kStringShadowAlphaFollows) != 0)
            q.shadow[3] = FollowAlpha(q.shadow[3], colour[3]);
        for (int e = 0; e < depth; ++e) {
            const uint8_t* r = stack[e];
            switch (r[0]) {
            case kEscapeWave: {
                const float a = WaveOffset(r[4], r[5], r[6], i, seconds, effectStrength);
                const float b = WaveOffset(r[8], r[9], r[10], i + 1, seconds, effectStrength);
                if ((r[7] & 1) != 0) {
                    q.x[0] += a;
                    q.x[2] += a;
                    q.x[1] += b;
                    q.x[3] += b;
                }
                if ((r[7] & 2) != 0) {
                    q.y[0] += a;
                    q.y[2] += a;
                    q.y[1] += b;
                    q.y[3] += b;
                }
                break;
            }
            case kEscapeSlant: {
                const float slant = float(r[4]) * effectStrength * kEffectScale;
                q.x[2] += slant;
                q.x[3] += slant;
                break;
            }
            case kEscapeMainColour:
                ScaleColour(q.main, r, effectStrength);
                break;
            case kEscapeOutlineSwitch:
                if (bkReadU32(r, 4) != 0)
                    g.flags |= kGlyphOutlined;
                else
                    g.flags &= ~kGlyphOutlined;
                break;
            case kEscapeOutlineColour:
                ScaleColour(q.outline, r, effectStrength);
                break;
            default:
                break;
            }
        }
        if ((g.flags & kGlyphImage) != 0) {
            for (int c = 0; c < 3; ++c)
                q.main[c] = q.outline[c] = kColourFull;
        }
    }
    if (glyphCallback != nullptr)
        glyphCallback(this, glyphUser, quads, count);
    return count;
}

void BehaviourStringOverlay::Render2D()
{
    const bdFont* f = Font();
    if (passMask == 0 || f == nullptr || !RefreshText())
        return;
    if ((stringFlags & (kStringLayoutNeeded | kStringLayoutEveryFrame)) != 0 || insertLength != 0 ||
        (dirtyFlags & kOverlayDirtyCorners) != 0)
        LayoutText();
    const int count = BuildGlyphQuads();
    SetOverlayDrawMatrix(this);
    const bool withMaterial = material != nullptr;
    int filter = -1;
    if (ApplyOverlayRenderStateBlock(this) != 1) {
        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetRenderState(kRsLighting, 0, 0);
        bdSetRenderState(kRs2DObjectTransform, 1, 0);
        bdSetRenderState(kRsDepthWrite, 0, 0);
        filter = bdGetTextureStageState(0, kSamplerFilter, nullptr);
        bdSetTextureStageState(0, kSamplerFilter, kTextFilter, 0);
        if ((f->pageFlags & kFontPageAlphaTested) != 0 && !withMaterial) {
            bdSetRenderState(kRsAlphaBlend, 0, 0);
            bdSetRenderState(kRsBlendMode, kBlendPairOpaque, 0);
            bdSetRenderState(kRsAlphaTest, kAlphaTestGreaterEqual, kAlphaTestReference);
        } else {
            bdSetRenderState(kRsAlphaBlend, blendMode != kTextureOverlayDefaultBlend ? 1 : 0, 0);
            bdSetRenderState(kRsBlendMode, blendMode, 0);
        }
    }
    DrawPasses(count, withMaterial);
    if (filter >= 0)
        bdSetTextureStageState(0, kSamplerFilter, filter, 0);
}

void BehaviourStringOverlay::DrawGlyphs(int count)
{
    DrawPasses(count, false);
}

void BehaviourStringOverlay::DrawGlyphsWithMaterial(int count)
{
    DrawPasses(count, true);
}

void BehaviourStringOverlay::DrawPasses(int count, bool withMaterial)
{
    if (count <= 0)
        return;
    const bool outlines = (passMask & kStringPassOutline) != 0 && (stringFlags & kStringHasOutlined) != 0 &&
                          (stringFlags & kStringOutline) != 0;
    const int first = (stringFlags & kStringShadow) != 0 && (passMask & kStringPassShadow) != 0 ? kTextPassShadow
                      : outlines                                                              ? kTextPassOutline
                                                                                              : kTextPassMain;
    const int last = (passMask & kStringPassMain) != 0 ? kTextPassMain : outlines ? kTextPassOutline : kTextPassShadow;
    for (int pass = first; pass <= last; ++pass) {
        if (pass == kTextPassOutline && !outlines)
            continue;
        if (withMaterial)
            DrawPassWithMaterial(pass, count, outlines);
        else
            DrawPass(pass, count, outlines);
    }
}

void BehaviourStringOverlay::DrawPass(int pass, int count, bool)
{
    CQMode_World* world = GetCurrentWorld();
    const bdFont* f = Font();
    if (world == nullptr || f == nullptr)
        return;
    const StringGlyphQuad* quads = GlyphQuads();
    OverlayVertex* space = nullptr;
    uint32_t free = 0;
    uint32_t written = 0;
    bdTexture* current = nullptr;
    const float growX = f->outlineSize * scaleX;
    const float growY = f->outlineSize * scaleY;
    auto flush = [&]() {
        if (written == 0)
            return;
        BindOverlayStageTexture(current);
        if (vertexCallback != nullptr)
            vertexCallback(this, vertexUser, space, int(written));
        world->AppendCurrentVertices(written, kPrimitiveQuadStrips);
        space = nullptr;
        written = 0;
    };
    for (int i = 0; i < count; ++i) {
        const StringGlyphQuad& q = quads[i];
        const StringGlyph& g = glyphs[i];
        if (q.texture != current) {
            flush();
            current = q.texture;
        }
        if (q.main[3] == 0 || g.width == 0.0f)
            continue;
        if (space == nullptr) {
            free = 0;
            space = static_cast<OverlayVertex*>(
                world->GetCurrentVertexSpace(&free, uint32_t(kVerticesPerGlyph * (count - i))));
            // Less room than asked for still takes what fits.
            if (space == nullptr)
                space = static_cast<OverlayVertex*>(world->GetCurrentVertexSpace(&free, kVerticesPerQuad));
            written = 0;
            if (space == nullptr)
                return;
        }
        float uv[4];
        const bool hasOutline = (g.flags & kGlyphOutlined) != 0 && OutlineUVs(*this, f, q.glyphIndex, uv);
        const uint32_t needed = pass == kTextPassShadow && hasOutline ? 2 * kVerticesPerQuad : kVerticesPerQuad;
        if (free < written + needed)
            break;
        OverlayVertex* v = space + written;
        if (pass == kTextPassMain) {
            PutQuad(v, q.x, q.y, 0.0f, 0.0f, 0.0f, 0.0f, Packed(q.main), q.u0, q.u1, q.v0, q.v1);
            written += kVerticesPerQuad;
        } else if (pass == kTextPassOutline) {
            if (!hasOutline)
                continue;
            PutQuad(v, q.x, q.y, 0.0f, 0.0f, growX, growY, Packed(q.outline), uv[0], uv[1], uv[2], uv[3]);
            written += kVerticesPerQuad;
        } else {
            PutQuad(v, q.x, q.y, shadowOffset, -shadowOffset, 0.0f, 0.0f, Packed(q.shadow), q.u0, q.u1, q.v0, q.v1);
            written += kVerticesPerQuad;
            if (hasOutline) {
                const uint8_t c[4] = {q.shadow[0], q.shadow[1], q.shadow[2], q.outline[3]};
                PutQuad(v + kVerticesPerQuad, q.x, q.y, shadowOffset, -shadowOffset, growX, growY, Packed(c), uv[0],
                        uv[1], uv[2], uv[3]);
                written += kVerticesPerQuad;
            }
        }
    }
    flush();
}

void BehaviourStringOverlay::DrawPassWithMaterial(int pass, int count, bool outlines)
{
    CQMode_World* world = GetCurrentWorld();
    const bdFont* f = Font();
    bdMaterial* m = material != nullptr ? material->GetMaterial() : nullptr;
    if (world == nullptr || f == nullptr || m == nullptr)
        return;
    const StringGlyphQuad* quads = GlyphQuads();
    const float e = f->outlineSize;
    int pageWidth = 0, pageHeight = 0;
    if (f->texture != nullptr)
        bdGetTextureInfo(f->texture, &pageWidth, &pageHeight, nullptr, nullptr, nullptr, nullptr);
    const bool grow = (f->pageFlags & kFontPageAlphaTested) != 0 && outlines && f->type == kFontTypeSearched &&
                      pageWidth > 0 && pageHeight > 0;
    const float eu = grow ? e / float(pageWidth) : 0.0f;
    const float ev = grow ? e / float(pageHeight) : 0.0f;
    const float ex = grow ? e * scaleX : 0.0f;
    const float ey = grow ? e * scaleY : 0.0f;
    uint32_t free = 0;
    auto* space = static_cast<OverlayVertex*>(world->GetCurrentVertexSpace(&free, uint32_t(kVerticesPerGlyph * count)));
    if (space == nullptr)
        return;
    uint32_t written = 0;
    int firstImage = -1, lastImage = -1;
    auto write = [&](OverlayVertex* v, const StringGlyphQuad& q, float gx, float gy, float gu, float gv) {
        const float u0 = q.u0 - gu, u1 = q.u1 + gu, v0 = q.v0 - gv, v1 = q.v1 + gv;
        if (pass == kTextPassMain) {
            PutQuad(v, q.x, q.y, 0.0f, 0.0f, 0.0f, 0.0f, Packed(q.main), q.u0, q.u1, q.v0, q.v1);
        } else if (pass == kTextPassOutline) {
            PutQuad(v, q.x, q.y, 0.0f, 0.0f, gx, gy, Packed(q.outline), u0, u1, v0, v1);
        } else {
            const uint8_t c[4] = {q.shadow[0], q.shadow[1], q.shadow[2], q.outline[3]};
            PutQuad(v, q.x, q.y, shadowOffset, -shadowOffset, gx, gy, Packed(c), u0, u1, v0, v1);
        }
    };
    for (int i = 0; i < count; ++i) {
        const StringGlyphQuad& q = quads[i];
        const StringGlyph& g = glyphs[i];
        if (q.main[3] == 0 || g.width == 0.0f)
            continue;
        if (pass == kTextPassOutline && (g.flags & kGlyphOutlined) == 0)
            continue;
        if (q.texture != f->texture) {
            if (firstImage < 0)
                firstImage = i;
            lastImage = i;
            continue;
        }
        if (free < written + kVerticesPerQuad)
            break;
        write(space + written, q, ex, ey, eu, ev);
        written += kVerticesPerQuad;
    }
    if (written > 0) {
        BindOverlayStageTexture(f->texture);
        if (vertexCallback != nullptr)
            vertexCallback(this, vertexUser, space, int(written));
        bdBeginMaterial(m, nullptr, 1);
        bdBeginMaterialPassDefault(m, pass, nullptr, 0);
        world->AppendCurrentVertices(written, kPrimitiveQuadStrips);
        bdEndMaterialPass(nullptr, m, pass);
        bdEndMaterial(m, nullptr, 1, 0);
    }
    // Inline images are drawn after the text, each on its own and without the material.
    for (int i = firstImage; i >= 0 && i <= lastImage; ++i) {
        const StringGlyphQuad& q = quads[i];
        if (q.texture == f->texture || q.main[3] == 0 || glyphs[i].width == 0.0f)
            continue;
        if (pass == kTextPassOutline && (glyphs[i].flags & kGlyphOutlined) == 0)
            continue;
        uint32_t room = 0;
        auto* v = static_cast<OverlayVertex*>(world->GetCurrentVertexSpace(&room, kVerticesPerQuad));
        if (v == nullptr || room < kVerticesPerQuad)
            break;
        write(v, q, 0.0f, 0.0f, 0.0f, 0.0f);
        BindOverlayStageTexture(q.texture);
        if (vertexCallback != nullptr)
            vertexCallback(this, vertexUser, v, kVerticesPerQuad);
        world->AppendCurrentVertices(kVerticesPerQuad, kPrimitiveQuadStrips);
    }
    ForgetOverlayStageTexture();
}

} // namespace korvex::overlay
