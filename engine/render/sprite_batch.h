#pragma once
// Text drawn as textured quads through the render back end: each glyph of a bitmap font
// becomes four vertices appended to the shared sprite container buffer, and runs of adjacent
// vertices are drawn with the shared quad-list indices. Strings written one after another
// land side by side in the buffer and merge into one run, so they usually cost one draw.
// The command list (streams, shaders, the font texture's state block) is recorded once per
// Begin, not per string.

#include "engine/render/render_command.h"

#include <cstdint>

struct bdFont;
struct bdShader;
struct bdFontGlyph;
class RenderContext;

// Container slot of the sprite layout (position, colour, one texture coordinate; 24 bytes)
// and the immediate index slot holding the quad-list indices.
constexpr int kSpriteContainerSlot = 5;
constexpr int kSpriteIndexSlot = 1;
// What the destructor leaves in the slot fields: values no slot takes.
constexpr int kSpriteReleasedIndexSlot = 2;
constexpr int kSpriteReleasedContainerSlot = 11;
constexpr uint16_t kSpriteMaxRuns = 16;
constexpr uint32_t kSpriteVerticesPerGlyph = 4;
// Sprite text vertices are 24 bytes: x, y, z, colour, u, v.
constexpr uint32_t kSpriteVertexStride = 24;
// The most vertices one run may hold: its count is 16 bits.
constexpr uint32_t kSpriteRunMaxVertices = 0xFFFF;
// The sprite batch's command list: streams, shaders and the texture state block.
constexpr uint16_t kSpriteListRecords = 3;
constexpr uint32_t kSpriteSamplerBorder = 0xFFFFFFFF;

class SpriteBatch {
public:
    struct Run {
        uint32_t first;
        uint16_t count;
    };

    SpriteBatch();
    ~SpriteBatch();
    SpriteBatch(const SpriteBatch&) = delete;
    SpriteBatch& operator=(const SpriteBatch&) = delete;

    void SetContext(RenderContext* renderContext) { context = renderContext; }
    void SetColour(const uint32_t* value) { colour = *value; }
    void SetCharacterSpacing(float spacing) { characterSpacing = spacing; }
    void SetGlyphScale(float x, float y)
    {
        glyphScaleX = x;
        glyphScaleY = y;
    }

    // Nothing changes without a font, its texture or either shader. Without the sprite
    // buffers the batch keeps no command list, and its flushes draw nothing.
    void Begin(const bdFont* newFont, const bdShader* vertexShader, const bdShader* pixelShader, uint16_t stage);
    // The number of line feeds; the string is laid out when the sprite slot has room for all
    // its glyphs, else dropped whole. Clip-space coordinates (clip != 0) are scaled by the
    // current render target's size and drawn at z 0, layout units at z 1.
    int AddText(float x, float y, const uint16_t* text, int count, int clip);
    void Flush() { FlushRuns(); }
    void FlushRuns();

    int containerSlot;
    int indexSlot;
    Run runs[kSpriteMaxRuns];
    uint16_t runCount = 0;
    RenderContext* context = nullptr;
    const bdFont* font = nullptr;
    float texelWidth = 0.0f;
    float texelHeight = 0.0f;
    float characterSpacing = 0.0f;
    float glyphScaleX = 1.0f;
    float glyphScaleY = 1.0f;
    uint32_t colour = 0;
    RenderCommand* commandList = nullptr;
    RenderCommand* textureStates = nullptr;
    uint8_t* commandMemory = nullptr;

private:
    // True on the writing run when all three records of the list were written.
    bool BuildCommands(RenderCommandWriter& writer, const bdShader* vertexShader, const bdShader* pixelShader,
                       uint16_t stage);
    int LayoutText(float x, float y, const uint16_t* text, int count, int clip, bool searched);
    bdFontGlyph GetGlyph16(uint16_t code) const;
    bdFontGlyph GetGlyph8(uint16_t code) const;
};
