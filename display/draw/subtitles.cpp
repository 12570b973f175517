#include "display/draw/subtitles.h"

#include "display/draw/draw_2d.h"
#include "display/draw/image_resources.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"

#include <algorithm>

namespace {

constexpr float kBackgroundDepth = 0.1f;
constexpr int kQuadVertexKind = 0;
constexpr int kSamplerStage = 0;

int TextLength(const uint16_t* text)
{
    int n = 0;
    while (n < kSubtitleTextChars && text[n] != 0)
        ++n;
    return n;
}

void PrintIn(const bdSubtitlePlayer* p, int count, float dx, float dy, const bdSubtitleRgba& c)
{
    const FontPrintBox box{p->boxX + dx, p->boxY + dy, p->boxWidth, p->boxHeight, kAlignCentre, kAlignMiddle, 1,
                           0.0f};
    bdPrintString(p->font, p->record.text, count, &box, c.r, c.g, c.b, c.a, nullptr, 0);
}

} // namespace

void bdSubtitleReset(bdSubtitlePlayer* player)
{
    player->active = 0;
    player->callback = nullptr;
    player->user = 0;
    player->next = -1;
    player->afterPassed = 0;
    player->elapsed = 0.0f;
}

void bdSubtitleUpdate(bdSubtitlePlayer* p, float dt)
{
    if (p->active == 0 || p->block == nullptr)
        return;
    if (p->next >= 0 && p->next < p->block->count && p->block->entries[p->next].start <= p->elapsed) {
        const bdSubtitleEntry& e = p->block->entries[p->next];
        p->record.time = p->elapsed;
        p->record.firstText = e.firstText;
        p->record.secondText = e.secondText;
        if (e.a != 0)
            p->textColour = {e.r, e.g, e.b, e.a};
        else if (p->hasDefaultColour != 0)
            p->textColour = p->defaultColour;
        if (e.scaleX != 0.0f)
            p->scaleX = e.scaleX;
        if (e.scaleY != 0.0f)
            p->scaleY = e.scaleY;
        p->record.text[0] = 0;
        const int shown = p->callback != nullptr ? p->callback(kSubtitleEventStart, &p->record, p->user) : 0;
        if (shown != 0) {
            // The text is shown without zero-width spaces, longer for every extra line.
            p->record.text[kSubtitleTextChars - 1] = 0;
            int kept = 0;
            int newlines = 0;
            for (int i = 0; p->record.text[i] != 0; ++i) {
                const uint16_t c = p->record.text[i];
                if (c == kZeroWidthSpace)
                    continue;
                newlines += c == kNewlineCharacter ? 1 : 0;
                p->record.text[kept++] = c;
            }
            p->record.text[kept] = 0;
            float duration = e.duration;
            for (int i = 0; i < newlines; ++i)
                duration *= 1.0f + p->perLineFactor;
            p->remaining = duration;
        } else {
            p->remaining = 0.0f;
        }
        ++p->entriesPassed;
        p->next = p->next + 1 < p->block->count ? p->next + 1 : -1;
    }
    if (p->remaining > 0.0f)
        p->remaining = std::max(p->remaining - dt, 0.0f);
    p->elapsed += dt;
}

void bdSubtitleDraw(bdSubtitlePlayer* p)
{
    if (!(p->remaining > 0.0f))
        return;
    // Less or equal: the text lies at the depth its shadow has just written, and must draw
    // over it.
    bdPushRenderState(kRsDepthCompare, kCompareLessEqual, 0);
    Matrix44 scale{};
    scale.m[0][0] = p->scaleX;
    scale.m[1][1] = p->scaleY;
    scale.m[2][2] = 1.0f;
    scale.m[3][3] = 1.0f;
    bdSetObjectMatrix(scale);
    bdSetRenderMode(kRenderMode2D, 0);
    bdSetRenderState(kRs2DObjectTransform, 1, 0);
    bdPushTextureStageState(kSamplerStage, kSamplerAddress, 0, 0);
    bdSetTexture(kSamplerStage, nullptr);
    const uint32_t background =
        bdPackColour7(p->background.r, p->background.g, p->background.b, p->background.a);
    const float l = p->boxX, r = p->boxX + p->boxWidth, t = p->boxY, b = p->boxY - p->boxHeight;
    const bdQuadVertex strip[4] = {{l, t, kBackgroundDepth, 0, 0, 0, background, 0, 0},
                                   {r, t, kBackgroundDepth, 0, 0, 0, background, 0, 0},
                                   {l, b, kBackgroundDepth, 0, 0, 0, background, 0, 0},
                                   {r, b, kBackgroundDepth, 0, 0, 0, background, 0, 0}};
    bdDrawPrimitive(kPrimitiveTriangleStrip, strip, 4, kQuadVertexKind);
    const int count = TextLength(p->record.text);
    if (p->font != nullptr && count > 0) {
        if (p->shadow != 0)
            PrintIn(p, count, p->shadowX, p->shadowY, p->shadowColour);
        PrintIn(p, count, 0.0f, 0.0f, p->textColour);
    }
    bdPopTextureStageState(kSamplerStage, kSamplerAddress);
    bdPopRenderState(kRsDepthCompare);
    bdResetObjectMatrix();
}
