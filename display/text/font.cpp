#include "display/text/font.h"

#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cfloat>

namespace {

constexpr int kTextShaderKind = 9;
constexpr int kFontVertexKind = 1;
constexpr int kColourFull = 127;

int g_bufferSize = kDefaultFontBufferSize;
// The size the buffers were made with (0: none made).
int g_madeSize = 0;
FontVertex* g_ring = nullptr;
FontPrintGlyph* g_work = nullptr;
int g_ringUsed = 0;

bool DroppedCharacter(uint16_t c)
{
    return c == kZeroWidthSpace || (c >= kPrivateUseFirst && c <= kPrivateUseLast);
}

uint16_t NewlineMarker(const bdFont* font)
{
    return font->type == kFontTypeFixed ? kFixedNewlineMarker : kSearchedNewlineMarker;
}

// Record codes of fixed fonts count from the table's first code, so their space is not 32.
uint16_t SpaceCode(const bdFont* font)
{
    return font->type == kFontTypeFixed ? uint16_t(kSpaceCharacter - kFixedTableFirstCode) : kSpaceCharacter;
}

bdFontGlyph SearchedEntry(const bdFont* font, uint32_t index)
{
    const uint8_t* e = font->table + size_t(index) * kSearchedGlyphEntrySize;
    return {bkReadU16(e, 0), bkReadU16(e, 2), bkReadU16(e, 4), e[6], e[7]};
}

bdFontGlyph FixedEntry(const bdFont* font, uint32_t index)
{
    const uint8_t* e = font->table + size_t(index) * kFixedGlyphEntrySize;
    return {uint16_t(kFixedTableFirstCode + index), e[0], e[1], e[2], e[3]};
}

void GlyphCoordinates(const bdFont* font, const bdFontGlyph& entry, float* uL, float* uR, float* vT, float* vB)
{
    const float iw = font->inverseWidth, ih = font->inverseHeight;
    *uL = (float(entry.x) + 0.5f) * iw;
    *vT = (float(entry.y) + 0.5f) * ih;
    *uR = *uL + float(entry.width) * iw;
    *vB = *vT + float(entry.height) * ih;
}

// The printers' lookup: directly indexed codes without a call, the rest as the tables say.
inline bool LookupGlyph(const bdFont* font, uint16_t c, bdFontGlyph* out)
{
    if (c < kFontDirectCodes && font->type != kFontTypeFixed && font->direct[c] != 0) {
        *out = SearchedEntry(font, uint32_t(font->direct[c] - 1));
        return true;
    }
    return bdFontGlyphFor(font, c, out);
}

void IndexDirectCodes(bdFont* font)
{
    if (font->type == kFontTypeFixed)
        return;
    for (uint32_t i = 0; i < font->entries; ++i) {
        const uint16_t code = bkReadU16(font->table, size_t(i) * kSearchedGlyphEntrySize);
        if (code < kFontDirectCodes && font->direct[code] == 0)
            font->direct[code] = uint16_t(std::min<uint32_t>(i + 1, UINT16_MAX));
    }
}

void WriteQuad(FontVertex* v, float left, float bottom, float right, float top, uint32_t colour, float uL, float uR,
               float vT, float vB)
{
    v[0] = {left, bottom, 0.0f, colour, uL, vB};
    v[1] = {left, top, 0.0f, colour, uL, vT};
    v[2] = {right, top, 0.0f, colour, uR, vT};
    v[3] = {left, bottom, 0.0f, colour, uL, vB};
    v[4] = {right, top, 0.0f, colour, uR, vT};
    v[5] = {right, bottom, 0.0f, colour, uR, vB};
}

// Room for `vertices` in the ring: from the used count, or from its start when the rest is
// too short. Null without a ring or when the print could never fit.
FontVertex* ReserveRing(int vertices)
{
    const int capacity = g_madeSize * kVerticesPerGlyph;
    if (g_ring == nullptr || vertices <= 0 || vertices > capacity)
        return nullptr;
    if (capacity - g_ringUsed < vertices)
        g_ringUsed = 0;
    FontVertex* at = g_ring + g_ringUsed;
    g_ringUsed += vertices;
    return at;
}

// The glyph records of a text in the work buffer; the number made.
int BuildGlyphRecords(const bdFont* font, const uint16_t* text, int count)
{
    const uint16_t marker = NewlineMarker(font);
    int made = 0;
    for (int i = 0; i < count; ++i) {
        const uint16_t c = text[i];
        if (DroppedCharacter(c))
            continue;
        FontPrintGlyph& record = g_work[made];
        if (c == kNewlineCharacter) {
            record = FontPrintGlyph{};
            record.code = marker;
            ++made;
            continue;
        }
        bdFontGlyph entry;
        if (!LookupGlyph(font, c, &entry))
            continue;
        record.texture = font->texture;
        record.advance = float(entry.width);
        record.height = font->lineHeight;
        GlyphCoordinates(font, entry, &record.uL, &record.uR, &record.vT, &record.vB);
        record.code = font->type == kFontTypeFixed ? uint16_t(c - kFixedTableFirstCode) : c;
        ++made;
    }
    return made;
}

// Splits the records into lines; the number of lines.
int BreakLines(const bdFont* font, int records, const FontPrintBox* box, FontPrintLine* lines, int maxLines)
{
    const uint16_t marker = NewlineMarker(font);
    const uint16_t space = SpaceCode(font);
    int lineCount = 0;
    int at = 0;
    while (at < records && lineCount < maxLines) {
        const int start = at;
        float width = 0.0f;
        int end = at;
        if (box->wordWrap != 0) {
            while (end < records && g_work[end].code != marker && width <= box->width)
                width += g_work[end++].advance;
        } else {
            while (end < records && g_work[end].code != marker)
                width += g_work[end++].advance;
        }
        int next = end;
        if (box->wordWrap != 0 && width > box->width) {
            int lastSpace = -1;
            for (int i = end - 1; i >= start; --i) {
                if (g_work[i].code == space) {
                    lastSpace = i;
                    break;
                }
            }
            if (lastSpace >= 0) {
                end = lastSpace;
                next = lastSpace + 1;
            } else {
                // A word wider than the box is never split: it runs on to its end.
                while (end < records && g_work[end].code != marker && g_work[end].code != space)
                    ++end;
                next = end < records ? end + 1 : end;
            }
        } else if (end < records && g_work[end].code == marker) {
            next = end + 1;
        }
        FontPrintLine& line = lines[lineCount++];
        line.first = g_work + start;
        line.count = end - start;
        line.width = 0.0f;
        line.height = font->lineHeight;
        for (int i = start; i < end; ++i) {
            line.width += g_work[i].advance;
            line.height = std::max(line.height, g_work[i].height);
        }
        at = next;
    }
    return lineCount;
}

void LockTextShaders()
{
    bdSetVertexShaderRef(bdGetBuiltInVertexShader(kTextShaderKind), 0, 1);
    bdSetPixelShaderRef(bdGetBuiltInPixelShader(kTextShaderKind), 0, 1);
}

void UnlockTextShaders()
{
    bdSetVertexShaderRef(nullptr, 0, 1);
    bdSetPixelShaderRef(nullptr, 0, 1);
}

} // namespace

uint32_t bdPackColour7(int r, int g, int b, int a)
{
    auto byte = [](int c) { return c >= kColourFull ? 0xFFu : uint32_t(std::max(c, 0) * 2); };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

bkResource* bdFixupFontResource(Package* package, const char*, uint32_t nameHash, int*, void* data,
                                uint32_t dataSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || dataSize < kFontBlockFixedTable) {
        bkMessage("bdFixupFontResource: %08x has %u bytes, fewer than a font\n", nameHash, dataSize);
        return nullptr;
    }
    const int32_t type = int32_t(bkReadU32(bytes, kFontBlockType));
    const uint32_t textureAt = bkReadU32(bytes, kFontBlockTexture);
    // The table ends where the block or the embedded texture begins, whichever is first: a
    // fixed table stores no length of its own.
    const uint32_t tableEnd = textureAt > kFontBlockFixedTable && textureAt < dataSize ? textureAt : dataSize;
    const char* bad = nullptr;
    uint32_t entries = 0;
    const uint8_t* table = nullptr;
    if (type == kFontTypeFixed) {
        table = bytes + kFontBlockFixedTable;
        entries = (tableEnd - kFontBlockFixedTable) / kFixedGlyphEntrySize;
    } else if (type == kFontTypeSearched || type == kFontTypeSearchedWide) {
        if (dataSize < kFontBlockSearchedTable) {
            bad = "no room for the glyph count";
        } else {
            entries = bkReadU32(bytes, kFontBlockGlyphCount);
            table = bytes + kFontBlockSearchedTable;
            if (kFontBlockSearchedTable + uint64_t(entries) * kSearchedGlyphEntrySize > tableEnd)
                bad = "glyph table past the block's end";
        }
    } else {
        bad = "unknown font type";
    }
    if (bad == nullptr && textureAt != 0 && (textureAt < kFontBlockFixedTable || textureAt >= dataSize))
        bad = "texture outside the block";
    if (bad != nullptr) {
        bkMessage("bdFixupFontResource: %08x refused: %s\n", nameHash, bad);
        return nullptr;
    }
    bdTexture* texture = nullptr;
    if (textureAt != 0) {
        texture = bdFixupTexture(package, nameHash, bytes + textureAt, dataSize - textureAt);
        if (texture == nullptr) {
            bkMessage("bdFixupFontResource: %08x: its texture was not made\n", nameHash);
            return nullptr;
        }
    }
    auto* font = reinterpret_cast<bdFont*>(bkAllocateResource(sizeof(bdFont)));
    if (font == nullptr) {
        if (texture != nullptr)
            bdReleaseTextureResource(&texture->header);
        return nullptr;
    }
    font->header.typeIndex = kResourceFONT;
    font->header.nameHash = nameHash;
    font->block = bytes;
    font->blockSize = dataSize;
    font->type = type;
    font->lineHeight = bkReadF32(bytes, kFontBlockLineHeight);
    font->texture = texture;
    font->table = table;
    font->entries = entries;
    font->inverseWidth = 1.0f;
    font->inverseHeight = 1.0f;
    // The stored block carries neither: a font is loaded without outlined glyphs and with an
    // ordinary page.
    font->outlineSize = 0.0f;
    font->outlineIndexOffset = 0;
    font->pageFlags = 0;
    if (texture != nullptr && texture->width != 0 && texture->height != 0) {
        font->inverseWidth = 1.0f / float(texture->width);
        font->inverseHeight = 1.0f / float(texture->height);
    }
    IndexDirectCodes(font);
    return &font->header;
}

int bdReleaseFontResource(bkResource* resource)
{
    auto* font = reinterpret_cast<bdFont*>(resource);
    if (font == nullptr)
        return 1;
    if (font->texture != nullptr) {
        bdReleaseTextureResource(&font->texture->header);
        font->texture = nullptr;
    }
    if (bkRegistryFreesRecord(resource) == 0)
        bkFreeResource(resource);
    return 1;
}

int bdFindFontGlyphIndex(const bdFont* font, uint16_t code)
{
    if (font == nullptr || font->entries == 0)
        return -1;
    if (font->type == kFontTypeFixed)
        return code >= kFixedTableFirstCode && uint32_t(code - kFixedTableFirstCode) < font->entries
                   ? int(code - kFixedTableFirstCode)
                   : -1;
    if (code < kFontDirectCodes) {
        const uint16_t index = font->direct[code];
        // Codes and their entries were all indexed at fix-up (a table past 65535 entries
        // keeps its later ones to the search).
        if (index != 0 || font->entries < UINT16_MAX)
            return int(index) - 1;
    }
    const int first = SearchedEntry(font, 0).code;
    int hi = int(font->entries) - 1;
    // Codes are unique and ascending: entry (code - first) is as far as the code can lie.
    if (int(code) - first < hi)
        hi = std::max(int(code) - first, 0);
    int lo = std::max(hi - (int(SearchedEntry(font, uint32_t(hi)).code) - int(code)), 0);
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const bdFontGlyph entry = SearchedEntry(font, uint32_t(mid));
        if (entry.code < code)
            lo = mid + 1;
        else if (entry.code == code)
            return mid;
        else
            hi = mid - 1;
    }
    return -1;
}

bool bdFontGlyphAt(const bdFont* font, int index, bdFontGlyph* out)
{
    if (font == nullptr || index < 0 || uint32_t(index) >= font->entries)
        return false;
    if (out != nullptr)
        *out = font->type == kFontTypeFixed ? FixedEntry(font, uint32_t(index)) : SearchedEntry(font, uint32_t(index));
    return true;
}

bool bdFindFontGlyph(const bdFont* font, uint16_t code, bdFontGlyph* out)
{
    if (font == nullptr || font->type == kFontTypeFixed)
        return false;
    return bdFontGlyphAt(font, bdFindFontGlyphIndex(font, code), out);
}

bool bdFontGlyphFor(const bdFont* font, uint16_t character, bdFontGlyph* out)
{
    if (font == nullptr || font->entries == 0)
        return false;
    if (font->type == kFontTypeFixed) {
        // Codes below the table's first or past its end take the default glyph.
        uint32_t index = 0;
        if (character >= kFixedTableFirstCode && character - kFixedTableFirstCode < int(font->entries))
            index = uint32_t(character - kFixedTableFirstCode);
        bdFontGlyph entry = FixedEntry(font, index);
        if (entry.width == 0)
            entry = FixedEntry(font, 0);
        *out = entry;
        return true;
    }
    return bdFindFontGlyph(font, character, out) || bdFindFontGlyph(font, kSearchedFallbackCode, out);
}

void bdSetFontBufferSize(int characters)
{
    g_bufferSize = std::max(characters, 0);
}

int bdGetFontBufferSize()
{
    return g_madeSize;
}

void bdCreateFontBuffers()
{
    if (g_ring != nullptr || g_bufferSize == 0)
        return;
    AllocParams vertices{};
    vertices.category = "Font Print Vertices";
    AllocParams glyphs{};
    glyphs.category = "Font Print Glyphs";
    const size_t size = size_t(g_bufferSize);
    g_ring = static_cast<FontVertex*>(bkAlloc(size * kVerticesPerGlyph * sizeof(FontVertex), &vertices,
                                              kAllocKindRaw, alignof(FontVertex), __FILE__, __LINE__));
    g_work = static_cast<FontPrintGlyph*>(
        bkAlloc(size * sizeof(FontPrintGlyph), &glyphs, kAllocKindRaw, alignof(FontPrintGlyph), __FILE__, __LINE__));
    if (g_ring == nullptr || g_work == nullptr) {
        bkMessage("bdCreateFontBuffers: no memory for %d characters\n", g_bufferSize);
        bdDestroyFontBuffers();
        return;
    }
    g_madeSize = g_bufferSize;
    g_ringUsed = 0;
}

void bdDestroyFontBuffers()
{
    bkFree(g_ring, 1);
    bkFree(g_work, 1);
    g_ring = nullptr;
    g_work = nullptr;
    g_madeSize = 0;
    g_ringUsed = 0;
}

int bdGetFontRingUsed()
{
    return g_ringUsed;
}

const FontVertex* bdGetFontRing()
{
    return g_ring;
}

int bPrintFontVerts(FontVertex* vertices, FontPrintLine* lines, int maxLines, const bdFont* font,
                    const uint16_t* text, int count, const FontPrintBox* box, int r, int g, int b, int a,
                    bdFontPrintCallback callback, uintptr_t user)
{
    if (g_work == nullptr || g_madeSize == 0)
        return 0;
    if (font == nullptr) {
        bkPrintf(kMessageError, 0, kMessageChannelDefault, "bPrintFontVerts: *** ERROR : Invalid font pointer ***\n");
        return 0;
    }
    if (count > g_madeSize) {
        bkPrintf(kMessageWarning, 0, kMessageChannelDefault,
                 "bPrintFontVerts: *** WARNING : String length truncated to %d chars ***\n", g_madeSize);
        count = g_madeSize;
    }
    if (font->type != kFontTypeFixed && font->type != kFontTypeSearched && font->type != kFontTypeSearchedWide) {
        bkPrintf(kMessageError, 0, kMessageChannelDefault, "bPrintFontVerts: *** ERROR : Unknown font type ***\n");
        return 0;
    }
    if (vertices == nullptr || lines == nullptr || box == nullptr || text == nullptr || count <= 0 || maxLines <= 0)
        return 0;
    const int records = BuildGlyphRecords(font, text, count);
    const int lineCount = BreakLines(font, records, box, lines, maxLines);

    float textHeight = 0.0f;
    for (int i = 0; i < lineCount; ++i)
        textHeight += lines[i].height;
    if (lineCount > 1)
        textHeight += box->lineSpacing * float(lineCount - 1);
    float verticalOffset = 0.0f;
    if (box->verticalAlignment == kAlignMiddle)
        verticalOffset = (box->height - textHeight) / 2.0f;
    else if (box->verticalAlignment == kAlignBottom)
        verticalOffset = box->height - textHeight;

    const uint32_t colour = bdPackColour7(r, g, b, a);
    const uint16_t space = SpaceCode(font);
    bdFontPrintState state{vertices, vertices, 0, 0, user};
    FontVertex* out = vertices;
    float lineTop = box->y - verticalOffset;
    float offset = 0.0f;
    for (int i = 0; i < lineCount; ++i) {
        const FontPrintLine& line = lines[i];
        float spaceExtra = 0.0f;
        switch (box->horizontalAlignment) {
        case kAlignLeft:
            offset = 0.0f;
            break;
        case kAlignCentre:
            offset = (box->width - line.width) / 2.0f;
            break;
        case kAlignRight:
            offset = box->width - line.width;
            break;
        case kAlignJustify: {
            offset = 0.0f;
            int spaces = 0;
            for (int k = 0; k < line.count; ++k)
                spaces += line.first[k].code == space ? 1 : 0;
            if (spaces >= 2)
                spaceExtra = (box->width - line.width) / float(spaces);
            break;
        }
        default:
            break;  // the previous line's offset stays
        }
        float pen = box->x + offset;
        for (int k = 0; k < line.count; ++k) {
            const FontPrintGlyph& glyph = line.first[k];
            const float advance = glyph.advance + (glyph.code == space ? spaceExtra : 0.0f);
            const float top = lineTop - (line.height - glyph.height) / 2.0f;
            WriteQuad(out, pen, top - glyph.height, pen + advance, top, colour, glyph.uL, glyph.uR, glyph.vT,
                      glyph.vB);
            if (callback != nullptr) {
                state.glyph = out;
                state.indexInLine = k;
                callback(kFontEventGlyph, &state);
            }
            ++state.glyphsSoFar;
            out += kVerticesPerGlyph;
            pen += advance;
        }
        lineTop -= line.height + box->lineSpacing;
    }
    if (callback != nullptr)
        callback(kFontEventDone, &state);
    return lineCount;
}

void bdMeasureString(const bdFont* font, const uint16_t* text, int count, float* width, float* height,
                     bdFontPrintCallback callback, uintptr_t user)
{
    if (width != nullptr)
        *width = 0.0f;
    if (height != nullptr)
        *height = 0.0f;
    count = std::min(count, g_madeSize);
    FontVertex* vertices = ReserveRing(count * kVerticesPerGlyph);
    if (vertices == nullptr)
        return;
    FontPrintLine lines[kFontPrintMaxLines];
    const FontPrintBox box{0.0f, 0.0f, 0.0f, 0.0f, kAlignLeft, kAlignTop, 0, 0.0f};
    const int lineCount = bPrintFontVerts(vertices, lines, kFontPrintMaxLines, font, text, count, &box, kColourFull,
                                          kColourFull, kColourFull, kColourFull, callback, user);
    int written = 0;
    for (int i = 0; i < lineCount; ++i)
        written += lines[i].count * kVerticesPerGlyph;
    if (written == 0)
        return;
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (int i = 0; i < written; ++i) {
        minX = std::min(minX, vertices[i].x);
        maxX = std::max(maxX, vertices[i].x);
        minY = std::min(minY, vertices[i].y);
        maxY = std::max(maxY, vertices[i].y);
    }
    if (width != nullptr)
        *width = maxX - minX;
    if (height != nullptr)
        *height = maxY - minY;
}

int bdPrintString(const bdFont* font, const uint16_t* text, int count, const FontPrintBox* box, int r, int g, int b,
                  int a, bdFontPrintCallback callback, uintptr_t user)
{
    count = std::min(count, g_madeSize);
    FontVertex* vertices = ReserveRing(count * kVerticesPerGlyph);
    if (vertices == nullptr)
        return 0;
    FontPrintLine lines[kFontPrintMaxLines];
    const int lineCount =
        bPrintFontVerts(vertices, lines, kFontPrintMaxLines, font, text, count, box, r, g, b, a, callback, user);
    if (lineCount == 0)
        return 0;
    LockTextShaders();
    const bdTexture* bound = nullptr;
    bool first = true;
    const FontVertex* at = vertices;
    for (int i = 0; i < lineCount; ++i) {
        for (int k = 0; k < lines[i].count; ++k) {
            const FontPrintGlyph& glyph = lines[i].first[k];
            if (glyph.code != kNewlineCharacter) {
                if (first || glyph.texture != bound) {
                    bdSetTexture(0, glyph.texture);
                    bound = glyph.texture;
                    first = false;
                }
                bdDrawPrimitive(kPrimitiveTriangles, at, kVerticesPerGlyph, kFontVertexKind);
            }
            at += kVerticesPerGlyph;
        }
    }
    UnlockTextShaders();
    return lineCount;
}

float bdPrintStringAt(const bdFont* font, const uint16_t* text, int count, float x, float y, int r, int g, int b,
                      int a, bdFontPrintCallback callback, uintptr_t user)
{
    if (font == nullptr || font->texture == nullptr || text == nullptr || count <= 0)
        return y;
    // The print is cut to the buffers: a longer one would write past the ring's end.
    count = std::min(count, g_madeSize);
    FontVertex* vertices = ReserveRing(count * kVerticesPerGlyph);
    if (vertices == nullptr)
        return y;
    const uint32_t colour = bdPackColour7(r, g, b, a);
    bdFontPrintState state{vertices, vertices, 0, 0, user};
    FontVertex* out = vertices;
    float pen = x;
    float bottom = y - font->lineHeight;
    for (int i = 0; i < count; ++i) {
        const uint16_t c = text[i];
        if (DroppedCharacter(c))
            continue;
        if (c == kNewlineCharacter) {
            y -= font->lineHeight;
            bottom = y - font->lineHeight;
            pen = x;
            continue;
        }
        bdFontGlyph entry;
        if (!LookupGlyph(font, c, &entry))
            continue;
        float uL, uR, vT, vB;
        GlyphCoordinates(font, entry, &uL, &uR, &vT, &vB);
        WriteQuad(out, pen, bottom, pen + float(entry.width), bottom + float(entry.height), colour, uL, uR, vT, vB);
        pen += float(entry.width);
        if (callback != nullptr) {
            state.glyph = out;
            state.indexInLine = i;
            callback(kFontEventGlyph, &state);
        }
        ++state.glyphsSoFar;
        out += kVerticesPerGlyph;
    }
    const int drawn = int(out - vertices);
    if (drawn > 0) {
        bdSetTexture(0, font->texture);
        LockTextShaders();
        bdDrawPrimitive(kPrimitiveTriangles, vertices, drawn, kFontVertexKind);
        UnlockTextShaders();
    }
    return y - font->lineHeight;
}
