#pragma once
// Bitmap fonts (resource type 3) and text printing: the fix-up of font blocks, glyph lookups
// in fixed and searched tables, the layout printer (alignment, word wrap, justification,
// line spacing) behind bdPrintString and bdMeasureString, and the fast printer
// bdPrintStringAt that draws whole lines in one call for the console and the debug menus.
// Every print writes into one vertex ring and one glyph work buffer, both made once at
// display open with "fontbuffersize" entries, so printing never allocates.

#include "platform/kernel/files/resource_registry.h"

#include <cstdint>

struct bdTexture;

constexpr int kFontTypeFixed = 0;
constexpr int kFontTypeSearched = 1;
constexpr int kFontTypeSearchedWide = 2;

// The stored font block, by byte offset (the first 48 bytes are the kernel's header). The
// stored bytes are never rewritten: the run-time record beside them holds the addresses.
constexpr uint32_t kFontBlockType = 48;
constexpr uint32_t kFontBlockLineHeight = 52;
constexpr uint32_t kFontBlockTexture = 56;
constexpr uint32_t kFontBlockFixedTable = 64;
constexpr uint32_t kFontBlockGlyphCount = 64;
constexpr uint32_t kFontBlockSearchedTable = 80;
constexpr uint32_t kFixedGlyphEntrySize = 4;
constexpr uint32_t kSearchedGlyphEntrySize = 8;
// The first character code of a fixed table; entry 0 is its default glyph.
constexpr uint16_t kFixedTableFirstCode = 27;
// The glyph a searched table falls back to.
constexpr uint16_t kSearchedFallbackCode = 27;
constexpr uint16_t kZeroWidthSpace = 0x200B;
constexpr uint16_t kPrivateUseFirst = 0xE000;
constexpr uint16_t kPrivateUseLast = 0xE100;
constexpr uint16_t kNewlineCharacter = 10;
constexpr uint16_t kFixedNewlineMarker = 10;
constexpr uint16_t kSearchedNewlineMarker = 30;
constexpr uint16_t kSpaceCharacter = 32;

constexpr int kDefaultFontBufferSize = 4096;
constexpr int kVerticesPerGlyph = 6;
// The layout printers lay out at most this many lines.
constexpr int kFontPrintMaxLines = 64;

// Callback events.
constexpr int kFontEventGlyph = 0;
constexpr int kFontEventDone = 4;

// Alignments of the layout box.
constexpr int kAlignLeft = 0;
constexpr int kAlignCentre = 2;
constexpr int kAlignRight = 3;
constexpr int kAlignJustify = 5;
constexpr int kAlignTop = 1;
constexpr int kAlignMiddle = 2;
constexpr int kAlignBottom = 4;

// One glyph as a table places it in the font texture.
struct bdFontGlyph {
    uint16_t code;
    uint16_t x, y;
    uint8_t width, height;
};

// Searched fonts index their first character codes directly, so that most text is found
// without a search.
constexpr int kFontDirectCodes = 256;

// The live font: the stored block and what its fix-up made of it.
struct bdFont {
    bkResource header;
    const uint8_t* block;
    uint32_t blockSize;
    int32_t type;
    float lineHeight;
    bdTexture* texture;      // null: the font has none
    const uint8_t* table;    // the glyph table inside the block
    uint32_t entries;        // entries of the table that lie inside the block
    float inverseWidth, inverseHeight;  // of the texture (1 without one)
    uint16_t direct[kFontDirectCodes];  // searched fonts: entry index + 1 of a code, 0 for none
    // Outlined glyphs: their extra size in font pixels and the table distance from a glyph to
    // its outlined shape (0 and 0 as loaded).
    float outlineSize;
    uint16_t outlineIndexOffset;
    uint32_t pageFlags;  // kFontPage... bits of the page texture (0 as loaded)
};
// A page whose glyphs are drawn alpha-tested, without blending.
constexpr uint32_t kFontPageAlphaTested = 0x800;

// Vertex kind 1.
struct FontVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(FontVertex) == 24, "font vertices are the 24-byte vertex kind 1");

struct FontPrintGlyph {
    bdTexture* texture;
    float advance;
    float height;
    float uL, uR, vT, vB;
    uint16_t code;
};
static_assert(sizeof(FontPrintGlyph) == 40, "docs/64-bit.md gives the work record's size");

struct FontPrintBox {
    float x, y;
    float width, height;
    int32_t horizontalAlignment;
    int32_t verticalAlignment;
    int32_t wordWrap;
    float lineSpacing;
};

struct FontPrintLine {
    const FontPrintGlyph* first;
    int32_t count;
    float width;
    float height;
};
static_assert(sizeof(FontPrintLine) == 24, "docs/64-bit.md gives the line record's size");

// What a print callback sees; it may change the six vertices of the current glyph.
struct bdFontPrintState {
    FontVertex* output;
    FontVertex* glyph;
    int32_t indexInLine;
    int32_t glyphsSoFar;
    uintptr_t user;
};
using bdFontPrintCallback = void (*)(int event, bdFontPrintState* state);

// Fix-up and release of type 3. The fix-up refuses a block too short for its type's header,
// a type other than 0, 1 and 2, or a texture offset outside the block.
bkResource* bdFixupFontResource(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                                void* data, uint32_t dataSize);
int bdReleaseFontResource(bkResource* resource);

// The entry of a code in a searched table; false when there is none.
bool bdFindFontGlyph(const bdFont* font, uint16_t code, bdFontGlyph* out);
// The table position of a code (fixed tables: code - 27 inside the table), or -1; the entry
// at a table position (false outside the table).
int bdFindFontGlyphIndex(const bdFont* font, uint16_t code);
bool bdFontGlyphAt(const bdFont* font, int index, bdFontGlyph* out);
// The entry a character draws with (fixed table or searched table with their defaults);
// false when the font has none for it, not even a default.
bool bdFontGlyphFor(const bdFont* font, uint16_t character, bdFontGlyph* out);

// The size of the print buffers, taken at the next display open (0: no printing).
void bdSetFontBufferSize(int characters);
int bdGetFontBufferSize();
void bdCreateFontBuffers();
void bdDestroyFontBuffers();
// Where the next print writes in the vertex ring, and the ring itself (null without one).
int bdGetFontRingUsed();
const FontVertex* bdGetFontRing();

// 7-bit colour components (127 full) to an ARGB word.
uint32_t bdPackColour7(int r, int g, int b, int a);

int bPrintFontVerts(FontVertex* vertices, FontPrintLine* lines, int maxLines, const bdFont* font,
                    const uint16_t* text, int count, const FontPrintBox* box, int r, int g, int b, int a,
                    bdFontPrintCallback callback, uintptr_t user);
void bdMeasureString(const bdFont* font, const uint16_t* text, int count, float* width, float* height,
                     bdFontPrintCallback callback, uintptr_t user);
// The number of lines drawn.
int bdPrintString(const bdFont* font, const uint16_t* text, int count, const FontPrintBox* box, int r, int g, int b,
                  int a, bdFontPrintCallback callback, uintptr_t user);
// The y of the next line: y less the line height for every line printed.
float bdPrintStringAt(const bdFont* font, const uint16_t* text, int count, float x, float y, int r, int g, int b,
                      int a, bdFontPrintCallback callback, uintptr_t user);
