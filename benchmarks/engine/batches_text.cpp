// Sprite text laid out per frame: a thousand glyphs through one sprite batch into the sprite
// container slot (the slot's memory stands in for the locked buffer: no device), flushed into
// a render context. Once as one string of a thousand glyphs, once as ten strings of a hundred
// one after another; the target is the ten strings in at most 1.2 times the one string's time
// with the same number of draw records, and the frame's share of the 2 ms budget.
//
//   tools/wine-run build/bin/bench_batches_text.exe

#include "best_time.h"

#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/text/font.h"
#include "engine/render/render_view.h"
#include "engine/render/shared_geometry.h"
#include "engine/render/sprite_batch.h"
#include "platform/kernel/base/name_hash.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/state_cache_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kGlyphs = 1000;
constexpr int kStrings = 10;
constexpr int kRounds = 30;
constexpr int kRuns = 200;
constexpr double kFrameBudgetMs = 2.0;
constexpr double kTargetRatio = 1.2;

struct TextFrame {
    SpriteBatch batch;
    RenderView view;
    std::vector<uint8_t> vertices;
    bdVertexBuffer vertexBuffer{};
    bdIndexBuffer indexBuffer{};
    ContainerSlot savedSlot{};
    ImmediateIndexSlot savedIndices{};

    TextFrame()
    {
        view.SetContextCount(1, nullptr);
        view.contexts[0].requestedCapacity = 1 << 16;
        view.contexts[0].requestedFrameSize = 1 << 14;
        savedSlot = ContainerBuffers::Slot(kSpriteContainerSlot);
        savedIndices = ImmediateIndexBuffers::Slot(kSpriteIndexSlot);
        vertices.resize(size_t(kGlyphs) * kSpriteVerticesPerGlyph * kSpriteVertexStride);
        ContainerSlot& slot = ContainerBuffers::Slot(kSpriteContainerSlot);
        slot.created = kGlyphs * kSpriteVerticesPerGlyph;
        slot.streams[0] = &vertexBuffer;
        slot.locked[0] = vertices.data();
        ImmediateIndexBuffers::Slot(kSpriteIndexSlot).buffer = &indexBuffer;
        ImmediateIndexBuffers::Slot(kSpriteIndexSlot).created = 3000;
        batch.SetContext(&view.contexts[0]);
        const uint32_t white = 0xFFFFFFFF;
        batch.SetColour(&white);
    }
    ~TextFrame()
    {
        ContainerBuffers::Slot(kSpriteContainerSlot) = savedSlot;
        ImmediateIndexBuffers::Slot(kSpriteIndexSlot) = savedIndices;
    }
    // One frame: the context and slot emptied, the strings laid and flushed; the draw records
    // recorded.
    uint32_t Lay(const std::vector<std::u16string>& strings)
    {
        view.contexts[0].Reset();
        ContainerBuffers::Slot(kSpriteContainerSlot).used = 0;
        float y = 400.0f;
        for (const std::u16string& s : strings)
            y -= 12.0f * float(1 + batch.AddText(10.0f, y, reinterpret_cast<const uint16_t*>(s.data()), int(s.size()), 0));
        batch.Flush();
        return view.contexts[0].groupCount;
    }
    uint32_t DrawRecords() const
    {
        // Every item past the command list is one indexed draw of a run.
        return view.contexts[0].writePosition / kPointerWidth - 1;
    }
};

// Searched glyphs for printable ASCII, 8 x 12 texels each.
test_support::StoredFont BenchFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 12.0f;
    for (uint16_t c = 27; c < 127; ++c)
        f.searched.push_back({c, uint16_t((c % 32) * 8), uint16_t((c / 32) * 12), 8, 12});
    return f;
}

std::u16string Sentence(size_t glyphs, unsigned seed)
{
    static const char16_t kText[] = u"The rope swings wide; hook, let go and fly over the arena floor. ";
    std::u16string s;
    for (size_t i = 0; s.size() < glyphs; ++i)
        s.push_back(kText[(i + seed) % (sizeof kText / sizeof kText[0] - 1)]);
    return s;
}

} // namespace

// The text half: one string against ten strings of the same total length.
void MeasureTextLayout()
{
    test_support::Bytes bytes = test_support::FontRecord(BenchFont());
    int registerFlag = 1;
    auto* font = reinterpret_cast<bdFont*>(bdFixupFontResource(nullptr, "", HashName("bench font"), &registerFlag,
                                                               bytes.data(), uint32_t(bytes.size())));
    if (font == nullptr) {
        std::printf("bench_batches_text: the font was refused\n");
        return;
    }
    bdTexture texture{};
    texture.width = 256;
    texture.height = 64;
    font->texture = &texture;
    bdShader vertexShader{}, pixelShader{};
    {
        TextFrame frame;
        // Without a device the batch keeps no command list: a stand-in lets the flush record.
        alignas(8) static uint8_t standIn[8] = {RenderCmd_InlineList};
        frame.batch.Begin(font, &vertexShader, &pixelShader, 0);
        frame.batch.commandList = reinterpret_cast<RenderCommand*>(standIn);

        const std::vector<std::u16string> one = {Sentence(kGlyphs, 0)};
        std::vector<std::u16string> ten;
        for (int i = 0; i < kStrings; ++i)
            ten.push_back(Sentence(kGlyphs / kStrings, unsigned(i) * 7));

        frame.Lay(one);
        const uint32_t oneRecords = frame.DrawRecords();
        frame.Lay(ten);
        const uint32_t tenRecords = frame.DrawRecords();
        // Alternated, each keeping its best, so that neither gains from running second.
        double oneSeconds = 1e30, tenSeconds = 1e30;
        for (int pass = 0; pass < 3; ++pass) {
            oneSeconds = std::min(oneSeconds, BestSecondsPerRun(kRounds, kRuns, [&] { frame.Lay(one); }));
            tenSeconds = std::min(tenSeconds, BestSecondsPerRun(kRounds, kRuns, [&] { frame.Lay(ten); }));
        }
        const double ratio = tenSeconds / oneSeconds;
        std::printf("bench_batches_text (text): %d glyphs a frame\n", kGlyphs);
        std::printf("  one string:   %.1f us a frame, %.1f ns a glyph, %u draw records\n", oneSeconds * 1e6,
                    oneSeconds * 1e9 / kGlyphs, oneRecords);
        std::printf("  ten strings:  %.1f us a frame, %.1f ns a glyph, %u draw records\n", tenSeconds * 1e6,
                    tenSeconds * 1e9 / kGlyphs, tenRecords);
        std::printf("  share of the %.1f ms budget: %.2f%%\n", kFrameBudgetMs, 100.0 * tenSeconds * 1e3 / kFrameBudgetMs);
        std::printf("  ten/one time %.3f (target <= %.1f): %s; draw records %u and %u (target equal): %s\n", ratio,
                    kTargetRatio, ratio <= kTargetRatio ? "met" : "MISSED", tenRecords, oneRecords,
                    tenRecords == oneRecords ? "met" : "MISSED");
        frame.batch.commandList = nullptr;
    }
    font->texture = nullptr;
    bdReleaseFontResource(&font->header);
}

int main()
{
    test_support::EnsureMemorySystem();
    // Device calls go to the recorder: no device is needed.
    test_support::DeviceCallRecorder recorder;
    recorder.forward = false;
    MeasureTextLayout();
    return 0;
}
