// The string overlay's render-command path: in worlds that render through command buffers the
// overlay's render item hands it a sprite batch, which writes the table entry's glyphs into the
// shared sprite buffer; the overlay's matrix follows as the group's object-matrix record.

#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"

#include "engine/render/compiled_material.h"
#include "engine/render/render_command.h"
#include "engine/render/render_context.h"
#include "engine/render/sprite_batch.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/string_table_data.h"
#include "display/materials/material.h"
#include "display/text/font.h"
#include "maths/matrix.h"

#include <cstring>

namespace korvex::overlay {
namespace {

// The sprite batch's texture stage: the 3-D modes', the screen's.
constexpr uint16_t kTextStage3D = 2;
constexpr uint16_t kTextStage2D = 0;
// Where a 3-D overlay's text is laid out; the pivot goes into the matrix instead.
constexpr float kTextOrigin3D = 1.0f;
constexpr uint32_t kMatrixBytes = 64;

// Colour bytes as they are (0..127 full): A, R, G, B from the top byte down.
uint32_t PackTextColour(const uint8_t colour[4])
{
    return uint32_t(colour[3]) << 24 | uint32_t(colour[0]) << 16 | uint32_t(colour[1]) << 8 | uint32_t(colour[2]);
}

} // namespace

uint32_t BehaviourStringOverlay::SubmitTextCommands(RenderContext* context, SpriteBatch* batch, uint16_t)
{
    const StringTableData* data = TableData();
    if (context == nullptr || batch == nullptr || data == nullptr || stringId == 0)
        return 0;
    const bool threeD = spaceMode != kOverlaySpaceScreen;
    RenderCommand* compiled = threeD ? GetCompiledMaterial(spaceMode, true) : GetCompiledMaterial(0, false);
    const RenderCommand* passEntry = compiled != nullptr ? CompiledMaterial::GetPassEntry(compiled, 0, 0) : nullptr;
    const bdMaterialPass* pass = passEntry != nullptr ? PassEntry::Pass(passEntry) : nullptr;
    const bdFont* shown = Font();
    if (pass == nullptr || pass->vertexShader == nullptr || pass->pixelShader == nullptr || shown == nullptr ||
        shown->texture == nullptr)
        return 0;
    const uint8_t* found = table->FindEntry(stringId, stringIndex);
    if (found == nullptr)
        return 0;
    const auto* units = reinterpret_cast<const uint16_t*>(StringTableText(data, found));
    const int length = int(StringTableTextLength(data, found));

    float measuredWidth = 0.0f, measuredHeight = 0.0f;
    bdMeasureString(shown, units, length, &measuredWidth, &measuredHeight, nullptr, 0);
    // The font measures at glyph scale 1; the batch draws the glyphs at the overlay's scale.
    const float shownWidth = measuredWidth * scaleX + float(length) * characterSpacing;
    const float shiftX = -shownWidth * pivotX;
    const float shiftY = measuredHeight * scaleY * pivotY;
    // The batch stands the first line a line height below the pen whatever the glyph scale;
    // raised by what the scale takes off that height, scaled text hangs from the pen as the
    // immediate path's does.
    const float lift = shown->lineHeight * (1.0f - scaleY);

    float x = shiftX;
    float y = shiftY + lift;
    Matrix44 placed = matrix;
    if (threeD) {
        batch->Begin(shown, pass->vertexShader, pass->pixelShader, kTextStage3D);
        x = kTextOrigin3D;
        y = kTextOrigin3D + lift;
        // The shift goes into the recorded copy only: adding it to `matrix` and taking it off
        // again would not give back the same bits, and the next refresh starts from `matrix`.
        placed.m[3][0] += shiftX;
        placed.m[3][1] += shiftY;
    } else {
        batch->Begin(shown, pass->vertexShader, pass->pixelShader, kTextStage2D);
        // The glyphs are laid out in pixels from the pivot; the matrix places, turns and scales
        // them about the position (set scale included) as the immediate path does, into clip
        // space. The batch lays pixel text at depth 1 while the text's plane is depth 0, so the
        // recorded copy leaves out the z row.
        GetOverlayClipMatrix(this, &placed);
        for (float& cell : placed.m[2])
            cell = 0.0f;
    }
    batch->SetContext(context);
    const uint32_t packed = PackTextColour(colour);
    batch->SetColour(&packed);
    batch->SetCharacterSpacing(characterSpacing);
    batch->SetGlyphScale(scaleX, scaleY);
    batch->AddText(x, y, units, length, 0);
    batch->Flush();

    Matrix44 transposed;
    bMatrixTranspose(&transposed, placed);
    const uint32_t header = ObjectMatrixHeader(false);
    const uint32_t size = header + kMatrixBytes;
    // A record the frame area cannot hold lands in the shared scratch, which plays as nothing.
    RenderCommand* record = context->RecordFrameCommand([&](RenderCommand* out, uint32_t room) {
        if (out != nullptr && room >= size) {
            std::memset(out, 0, header);
            PutU8(out, 0, RenderCmd_ObjectMatrix);
            PutU8(out, 1, size / 4);
            PutU8(out, 2, header);
            std::memcpy(RecordBytes(out) + header, &transposed, sizeof transposed);
        }
        return size;
    });
    if (record != nullptr)
        context->AddPreItem(record);
    return 1;
}

} // namespace korvex::overlay
