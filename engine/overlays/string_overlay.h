#pragma once
// The string overlay (overlay kind 2): a literal text, a number or a string-table entry laid
// out with a bitmap font into glyph records and drawn as textured quads in up to three passes
// (shadow, outline, main). Table text may carry escape characters (0xE000 to 0xE100) that
// insert images and engine variables, push and pop text effects and control line breaking.
// All text is UTF-16; capacities and lengths count units. Every string overlay builds its
// quads in one shared scratch array, made with the first and freed with the last.

#include "engine/overlays/texture_overlay.h"
#include "engine/resources/resource.h"

#include <cstdint>

class RenderContext;
class SpriteBatch;
class StringTableResource;
struct bdFont;
struct bdTexture;
struct StringTableData;

namespace korvex::overlay {

// String flags.
constexpr uint32_t kStringPreallocate = 0x0001;
constexpr uint32_t kStringWrap = 0x0002;
constexpr uint32_t kStringLayoutNeeded = 0x0004;
constexpr uint32_t kStringFetchText = 0x0008;
constexpr uint32_t kStringShadow = 0x0010;
constexpr uint32_t kStringLayoutEveryFrame = 0x0020;
constexpr uint32_t kStringFreeOnUnbound = 0x0040;
constexpr uint32_t kStringLiteral = 0x0080;
constexpr uint32_t kStringOutline = 0x0100;
constexpr uint32_t kStringHasOutlined = 0x0200;
constexpr uint32_t kStringShowPlaceholders = 0x0400;
constexpr uint32_t kStringOutlineAlphaFollows = 0x0800;
constexpr uint32_t kStringShadowAlphaFollows = 0x1000;
constexpr uint32_t kStringInitialFlags = 0x1C0C;

// Glyph flags.
constexpr uint8_t kGlyphSpace = 0x01;
constexpr uint8_t kGlyphImage = 0x02;
constexpr uint8_t kGlyphZeroWidthBreak = 0x04;
constexpr uint8_t kGlyphControl = 0x08;
constexpr uint8_t kGlyphLineBreak = 0x10;
constexpr uint8_t kGlyphOutlined = 0x20;

// Escape kinds.
enum StringEscapeKind : uint8_t {
    kEscapeImage = 0,
    kEscapeWave = 1,
    kEscapeSlant = 2,
    kEscapeMainColour = 3,
    kEscapePop = 4,
    kEscapeLineBreak = 5,
    kEscapeInsert = 6,
    kEscapeOutlineSwitch = 7,
    kEscapeOutlineColour = 8,
    kEscapeNoBreak = 9,
    kEscapeBreakAnywhereOn = 10,
    kEscapeBreakAnywhereOff = 11,
    kEscapeFirstPlain = 12,
};

// Pass mask bits and the passes they draw.
constexpr uint32_t kStringPassShadow = 0x1;
constexpr uint32_t kStringPassOutline = 0x2;
constexpr uint32_t kStringPassMain = 0x4;
constexpr int kTextPassShadow = 0;
constexpr int kTextPassOutline = 1;
constexpr int kTextPassMain = 2;

// Effects nested deeper are ignored; lines past the last are not broken again.
constexpr int kStringEffectDepth = 4;
constexpr int kStringMaxLines = 32;
// The shared scratch holds max("maxglyphs", this) quads.
constexpr int kStringMinScratchGlyphs = 128;
constexpr int kStringDefaultScratchGlyphs = 512;
// Numbers are printed into at most this many units.
constexpr int kStringNumberUnits = 12;
// The variable formatter writes at most this many units.
constexpr int kStringInsertUnits = 512;
// The language whose lines break between any two characters.
constexpr int kLanguageBreaksAnywhere = 12;

// One laid-out text unit.
struct StringGlyph {
    float x;  // left edge from the text origin
    float y;  // top edge, downwards from the text origin
    float width;
    float height;
    float u0, u1, v0, v1;
    float wordWidth;  // on a word's first record: the word's running width
    bdTexture* texture;
    uint8_t flags;
    uint8_t line;
    uint16_t escape;  // control glyphs: the escape's index in the entry's table
    uint16_t glyphIndex;
};
static_assert(sizeof(StringGlyph) == 56, "docs/64-bit.md gives the glyph record's size");

// One glyph's quad as drawn: corners top-left, top-right, bottom-left, bottom-right (y up).
struct StringGlyphQuad {
    float x[4];
    float y[4];
    float u0, u1, v0, v1;
    uint8_t main[4];
    uint8_t outline[4];
    uint8_t shadow[4];
    bdTexture* texture;
    uint16_t glyphIndex;
};
static_assert(sizeof(StringGlyphQuad) == 80, "docs/64-bit.md gives the glyph quad's size");

class BehaviourStringOverlay;

using StringGlyphCallback = void (*)(BehaviourStringOverlay* overlay, uintptr_t user, StringGlyphQuad* quads,
                                     int count);
using StringVertexCallback = void (*)(BehaviourStringOverlay* overlay, uintptr_t user, OverlayVertex* vertices,
                                      int count);
// Sees the entry (null for text not from a table) and the current text; may rewrite the text
// within its capacity.
using StringTextCallback = void (*)(BehaviourStringOverlay* overlay, uintptr_t user, const uint8_t* entry,
                                    char16_t* text);
// The text of an insertion escape (terminated), or null for none: the variable's name hash,
// the most units to give, the argument text (terminated for the call) and its length.
using StringInsertionCallback = const char16_t* (*)(BehaviourStringOverlay* overlay, uint32_t variableId,
                                                    int maximum, const char16_t* argument, int argumentLength,
                                                    uintptr_t user);

// The insertion callback asked after an overlay's own; at start the engine-variable formatter.
void SetGlobalStringInsertion(StringInsertionCallback callback, uintptr_t user);
// The engine-variable formatter: the named interface variable's value as text, formatted by the
// argument text, at most `maximum` units and never more than 512.
const char16_t* FormatInterfaceVariableText(BehaviourStringOverlay* overlay, uint32_t variableId, int maximum,
                                            const char16_t* argument, int argumentLength, uintptr_t user);

// The string overlay's own font handle (type 3): takes a new resource serial each time it is
// loaded and each time it is unloaded, so a reloaded font is laid out again.
class StringFontResource : public CQGenericResource {
public:
    StringFontResource(int32_t packageId, uint32_t nameHash);
    int Fixup(Package* package) override;
    void Unload() override;
    const bdFont* Font() const;

    uint32_t serial;
};

// What a node made at run time hands its string overlay, after the overlay's record.
struct StringOverlayCreationRecord : OverlayCreationRecord {
    uint8_t shadowColour[4] = {0, 0, 0, 127};
    float lineSpacing = 0.0f;
    float characterSpacing = 0.0f;
    float shadowOffset = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    uint32_t stringId = 0;
    uint32_t fontHash = 0;
    uint32_t tableHash = 0;
    uint32_t stringFlags = kStringInitialFlags;
    int32_t horizontalAlignment = 0;
    int32_t verticalAlignment = 0;
    uint16_t blendMode = kTextureOverlayDefaultBlend;
    uint8_t fontPackage = 0;
    uint8_t tablePackage = 0;
    uint16_t capacity = 0;
    float effectStrength = 1.0f;
    uint32_t passMask = kStringPassShadow | kStringPassOutline | kStringPassMain;
};

class BehaviourStringOverlay : public BehaviourOverlay {
public:
    static constexpr char kClassName[] = "korvex::overlay::BehaviourStringOverlay";

    explicit BehaviourStringOverlay(CQWorldNode* node);
    ~BehaviourStringOverlay() override;

    static uint32_t GetTypeId();
    uint32_t GetClassFlag() const { return 0; }
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    void OnWorldStage(int stage) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    // `record` is a StringOverlayCreationRecord.
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    void Render2D() override;
    void OnSectorUnbound() override;
    int GetOverlayKind() const override { return kOverlayKindString; }
    bool AcceptsKind(int kind) const override { return kind == kOverlayKindBase || kind == kOverlayKindString; }

    // Literal text (null empties it); 0 when it equals the current text.
    virtual int SetText(const char16_t* text);
    // Text from the table named by hash; 0 when no loaded table has that name.
    virtual int SetStringRef(uint32_t tableHash, uint32_t id);
    virtual void SetTextWithEntry(const char16_t* text, const uint8_t* entry);
    virtual void SetStringTable(StringTableResource* table, uint32_t id, uint16_t index);
    virtual void SetStringId(uint32_t id, uint16_t index);
    virtual void SetInt(int32_t value);
    virtual void SetFloat(float value, int32_t decimals);
    virtual void AllocateTextBuffers(const AllocParams* params);
    virtual void FreeTextBuffers();
    // Whether there is text to show.
    virtual bool RefreshText();
    virtual void LayoutText();
    // The number of glyph quads built in the shared scratch.
    virtual int BuildGlyphQuads();
    virtual void DrawGlyphs(int count);
    virtual void CountInsertLength();
    // The text without escapes into `out` (at most `maximum` units and a terminator); null when
    // it does not fit or there is no text.
    virtual const char16_t* GetPlainText(char16_t* out, int maximum);
    virtual void SetShowPlaceholderImages(bool on);
    void DrawGlyphsWithMaterial(int count);
    // The command path, for table text only: the entry measured with the font and written by
    // the sprite batch (stage 2 in the 3-D modes, 0 on the screen) with the first pass's shaders
    // of the space mode's compiled material, then the overlay's matrix as a pre-item (in 3-D
    // shifted by the pivot; on the screen the glyphs stand in pixels from the pivot and the
    // screen matrix, set scale included, is recorded carried into clip space, without its z
    // row; `matrix` itself is left as it was). 0, adding nothing, without
    // table text, font, material or shaders; 1 otherwise.
    uint32_t SubmitTextCommands(RenderContext* context, SpriteBatch* batch, uint16_t passIndex);
    uint32_t DrawStrings(RenderContext* context, SpriteBatch* batch, uint16_t passIndex) override
    {
        return SubmitTextCommands(context, batch, passIndex);
    }

    // The font as loaded, or null.
    const bdFont* Font() const;
    const char16_t* Text() const { return text; }
    int GlyphCount() const { return glyphCount; }
    const StringGlyph* Glyphs() const { return glyphs; }
    // The shared scratch the last BuildGlyphQuads wrote, and its size.
    static StringGlyphQuad* GlyphQuads();
    static int GlyphQuadCapacity();
    // The escape record of an escape character in the current entry, or null.
    const uint8_t* EscapeOf(uint32_t character) const;

    const uint8_t* entry = nullptr;
    uint32_t tableHash = 0;
    uint8_t shadowColour[4] = {0, 0, 0, 127};
    uint8_t outlineColour[4] = {0, 0, 0, 127};
    uint32_t stringId = 0;
    uint16_t stringIndex = 0;
    uint8_t fontPackage = 0;
    uint8_t tablePackage = 0;
    int32_t horizontalAlignment = 0;
    int32_t verticalAlignment = 0;
    float lineSpacing = 0.0f;
    float characterSpacing = 0.0f;
    uint16_t capacity = 0;
    uint16_t blendMode = kTextureOverlayDefaultBlend;
    uint16_t insertLength = 0;
    uint16_t glyphCount = 0;
    uint32_t stringFlags = kStringInitialFlags;
    float originX = 0.0f;
    float originY = 0.0f;
    float shadowOffset = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float textWidth = 0.0f;
    float textHeight = 0.0f;
    float texelU = 0.0f, texelV = 0.0f, halfTexelU = 0.0f, halfTexelV = 0.0f;
    uint32_t seenTableSerial;
    uint32_t seenFontSerial;
    StringGlyphCallback glyphCallback = nullptr;
    uintptr_t glyphUser = 0;
    StringVertexCallback vertexCallback = nullptr;
    uintptr_t vertexUser = 0;
    StringTextCallback textCallback = nullptr;
    uintptr_t textUser = 0;
    StringInsertionCallback insertionCallback = nullptr;
    uintptr_t insertionUser = 0;
    float effectStrength = 1.0f;
    uint32_t passMask = kStringPassShadow | kStringPassOutline | kStringPassMain;
    uint32_t fontHash = 0;
    uint32_t materialHash = 0;
    CQMaterialResource* material = nullptr;  // one reference while active
    int32_t materialPackage = 0;
    StringFontResource* font = nullptr;      // one reference while active
    StringTableResource* table = nullptr;    // one reference while held
    int32_t lineCount = 0;
    float lineWidths[kStringMaxLines] = {};

private:
    // The block: glyph records, then capacity + 1 text units.
    void* block = nullptr;
    StringGlyph* glyphs = nullptr;
    int32_t glyphCapacity = 0;
    char16_t* text = nullptr;

    const StringTableData* TableData() const;
    // Grows the capacity to hold `length` units past the insert length (freeing a smaller
    // block) and allocates the block when missing.
    void EnsureCapacity(uint32_t length);
    void CopyText(const char16_t* source);
    // The inserted text of the escape at text[at] (kind 6), or null; `argument` gets the
    // argument's length.
    const char16_t* InsertedText(const uint8_t* escape, uint32_t at, int* argumentLength);
    void SetNumberText(const char* printed);
    void DrawPasses(int count, bool withMaterial);
    void DrawPass(int pass, int count, bool outlines);
    void DrawPassWithMaterial(int pass, int count, bool outlines);
};

} // namespace korvex::overlay
