#include "engine/render/sprite_batch.h"

#include "display/device/display_record.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/text/font.h"
#include "engine/render/render_context.h"
#include "engine/render/shared_geometry.h"
#include "engine/render/texture_state_block.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>

namespace {

bool Ignored(uint16_t c)
{
    return c == kZeroWidthSpace || (c >= kPrivateUseFirst && c <= kPrivateUseLast);
}

// The size clip-space text is scaled by: the current target's, else the display's.
void ClipScale(float* sx, float* sy)
{
    int w = 0, h = 0;
    if (const bdRenderTarget* target = bdGetCurrentRenderTarget())
        bdGetRenderTargetInfo(target, &w, &h, nullptr, nullptr, nullptr, nullptr);
    if (w <= 0 || h <= 0) {
        w = bdDisplay().width;
        h = bdDisplay().height;
    }
    // Without any size the glyphs collapse to points rather than to infinities.
    *sx = w > 0 ? 2.0f / float(w) : 0.0f;
    *sy = h > 0 ? 2.0f / float(h) : 0.0f;
}

void PutVertex(uint8_t* at, float x, float y, float z, uint32_t colour, float u, float v)
{
    std::memcpy(at + 0, &x, 4);
    std::memcpy(at + 4, &y, 4);
    std::memcpy(at + 8, &z, 4);
    std::memcpy(at + 12, &colour, 4);
    std::memcpy(at + 16, &u, 4);
    std::memcpy(at + 20, &v, 4);
}

} // namespace

SpriteBatch::SpriteBatch() : containerSlot(kSpriteContainerSlot), indexSlot(kSpriteIndexSlot)
{
    ContainerBuffers::Acquire();
    ImmediateIndexBuffers::Acquire();
    std::memset(runs, 0, sizeof runs);
}

SpriteBatch::~SpriteBatch()
{
    textureStates = nullptr;
    commandList = nullptr;
    bkFree(commandMemory, 1);
    commandMemory = nullptr;
    indexSlot = kSpriteReleasedIndexSlot;
    ImmediateIndexBuffers::Release();
    containerSlot = kSpriteReleasedContainerSlot;
    ContainerBuffers::Release();
}

void SpriteBatch::Begin(const bdFont* newFont, const bdShader* vertexShader, const bdShader* pixelShader,
                        uint16_t stage)
{
    if (newFont == nullptr || newFont->texture == nullptr || vertexShader == nullptr || pixelShader == nullptr)
        return;
    if (runCount != 0)
        FlushRuns();
    textureStates = nullptr;
    commandList = nullptr;
    bkFree(commandMemory, 1);
    commandMemory = nullptr;

    font = newFont;
    texelWidth = 1.0f / float(font->texture->width);
    texelHeight = 1.0f / float(font->texture->height);

    RenderCommandWriter writer;
    BuildCommands(writer, vertexShader, pixelShader, stage);
    commandMemory = writer.Allocate();
    if (commandMemory == nullptr || !BuildCommands(writer, vertexShader, pixelShader, stage)) {
        // A list short of one of its three records would play whatever lies behind it.
        bkMessage("SpriteBatch::Begin: no command list (sprite buffers, shaders or font texture missing)\n");
        textureStates = nullptr;
        commandList = nullptr;
        bkFree(commandMemory, 1);
        commandMemory = nullptr;
    }
}

bool SpriteBatch::BuildCommands(RenderCommandWriter& writer, const bdShader* vertexShader,
                                const bdShader* pixelShader, uint16_t stage)
{
    if (ContainerBuffers::Dirty())
        ContainerBuffers::Rebuild();
    void* vertices = ContainerBuffers::Slot(containerSlot).streams[0];
    commandList = writer.AppendInlineList(kSpriteListRecords);
    if (ImmediateIndexBuffers::Dirty())
        ImmediateIndexBuffers::Rebuild();
    const RenderCommand* streams = writer.AppendSetStreamsAndIndices(
        &vertices, 0, 1, ContainerBuffers::Format(containerSlot), ImmediateIndexBuffers::Slot(indexSlot).buffer);
    const RenderCommand* shaders = writer.AppendSetShaders(vertexShader, pixelShader);
    SamplerDesc sampler{};
    SamplerDesc::Init(&sampler);
    sampler.addressing = 0;
    sampler.filter = kDefaultSamplerFilter;
    sampler.anisotropy = 0;
    sampler.lodBias = 0.0f;
    sampler.border = kSpriteSamplerBorder;
    bdTexture* texture = font->texture;
    textureStates = AppendStateBlock(writer, &texture, &sampler, stage, 1, 0, 0, 0);
    return commandList != nullptr && streams != nullptr && shaders != nullptr && textureStates != nullptr;
}

bdFontGlyph SpriteBatch::GetGlyph16(uint16_t code) const
{
    bdFontGlyph glyph{};
    // A font without the fallback glyph draws an empty quad: the vertex count stays exact.
    if (!bdFindFontGlyph(font, code, &glyph) && !bdFindFontGlyph(font, kSearchedFallbackCode, &glyph))
        glyph = bdFontGlyph{};
    return glyph;
}

bdFontGlyph SpriteBatch::GetGlyph8(uint16_t code) const
{
    bdFontGlyph glyph{};
    if (font->table == nullptr || font->entries == 0)
        return glyph;
    auto entry = [&](uint32_t index) {
        const uint8_t* e = font->table + size_t(index) * kFixedGlyphEntrySize;
        return bdFontGlyph{uint16_t(kFixedTableFirstCode + index), e[0], e[1], e[2], e[3]};
    };
    // Codes below the table's first or past its end have no entry: they take the first.
    uint32_t index = 0;
    if (code >= kFixedTableFirstCode && uint32_t(code - kFixedTableFirstCode) < font->entries)
        index = uint32_t(code - kFixedTableFirstCode);
    glyph = entry(index);
    if (glyph.width == 0)
        glyph = entry(0);
    return glyph;
}

int SpriteBatch::AddText(float x, float y, const uint16_t* text, int count, int clip)
{
    // Text before Begin has no font to lay out with: nothing is drawn.
    if (count <= 0 || text == nullptr || font == nullptr)
        return 0;
    // Searched tables hold 8-byte records; the fixed table 4-byte entries from code 27.
    return LayoutText(x, y, text, count, clip, font->type != kFontTypeFixed);
}

int SpriteBatch::LayoutText(float x, float y, const uint16_t* text, int count, int clip, bool searched)
{
    int lines = 0;
    uint32_t glyphs = 0;
    for (int i = 0; i < count; ++i) {
        if (Ignored(text[i]))
            continue;
        if (text[i] == kNewlineCharacter)
            ++lines;
        else
            ++glyphs;
    }
    if (glyphs == 0)
        return lines;

    // Reserved at full width: a string longer than the slot (or than one run) is dropped,
    // never written past the buffer.
    ContainerSlot& slot = ContainerBuffers::Slot(containerSlot);
    const uint64_t vertices = uint64_t(glyphs) * kSpriteVerticesPerGlyph;
    const uint64_t newUsed = uint64_t(slot.used) + vertices;
    if (vertices > kSpriteRunMaxVertices || newUsed > slot.created || slot.locked[0] == nullptr)
        return lines;
    uint8_t* out = slot.locked[0] + size_t(slot.used) * kSpriteVertexStride;
    const uint32_t first = slot.used;
    slot.used = uint32_t(newUsed);

    Run* last = runCount != 0 ? &runs[runCount - 1] : nullptr;
    if (last != nullptr && last->first + last->count == first &&
        uint32_t(last->count) + vertices <= kSpriteRunMaxVertices) {
        last->count = uint16_t(last->count + vertices);
    } else {
        if (runCount == kSpriteMaxRuns)
            FlushRuns();
        runs[runCount++] = Run{first, uint16_t(vertices)};
    }

    const float lineHeight = font->lineHeight;
    const float hu = texelWidth * 0.5f;
    const float hv = texelHeight * 0.5f;
    float sx = 1.0f, sy = 1.0f, z = 1.0f;
    if (clip != 0) {
        ClipScale(&sx, &sy);
        z = 0.0f;
    }
    float penX = x;
    float penY = y - lineHeight;
    for (int i = 0; i < count; ++i) {
        const uint16_t c = text[i];
        if (Ignored(c))
            continue;
        if (c == kNewlineCharacter) {
            penY -= lineHeight;
            penX = x;
            continue;
        }
        const bdFontGlyph g = searched ? GetGlyph16(c) : GetGlyph8(c);
        const float uLeft = float(g.x) * texelWidth + hu;
        const float vTop = float(g.y) * texelHeight + hv;
        const float uRight = uLeft + float(g.width) * texelWidth;
        const float vBottom = vTop + float(g.height) * texelHeight;
        const float w = float(g.width) * glyphScaleX;
        const float h = float(g.height) * glyphScaleY;
        const float left = penX * sx, bottom = penY * sy;
        const float width = w * sx, height = h * sy;
        PutVertex(out + 0 * kSpriteVertexStride, left, bottom + height, z, colour, uLeft, vTop);
        PutVertex(out + 1 * kSpriteVertexStride, left + width, bottom + height, z, colour, uRight, vTop);
        PutVertex(out + 2 * kSpriteVertexStride, left + width, bottom, z, colour, uRight, vBottom);
        PutVertex(out + 3 * kSpriteVertexStride, left, bottom, z, colour, uLeft, vBottom);
        out += kSpriteVerticesPerGlyph * kSpriteVertexStride;
        penX += w + characterSpacing;
    }
    return lines;
}

void SpriteBatch::FlushRuns()
{
    // Without a command list (Begin had no memory) the draws would play without their streams.
    if (runCount != 0 && context != nullptr && commandList != nullptr) {
        context->AddItem(commandList);
        for (uint16_t i = 0; i < runCount; ++i)
            context->DrawQuads(runs[i].count, runs[i].first);
    }
    runCount = 0;
}
