// Per-frame text and patch meshes on the real device (Wine's Direct3D 9 under
// tools/wine-run): printing thousands of characters a frame with the fast printer (vertices
// built and drawn in one call) and laying them out with the layout printer, against writing
// each character's six vertices in a plain loop; and a grid of patch meshes prepared for
// drawing when they must tessellate and when they are unchanged, and drawn. Prints the figures
// and whether the targets are met: printing costs per character at most 3x the plain loop;
// preparing an unchanged patch costs at most a tenth of preparing one that must tessellate.
//
//   tools/wine-run build/bin/bench_text_patches.exe

#include "benchmarks/display/display_benchmark.h"
#include "benchmarks/engine/best_time.h"
#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/patch/patch_mesh.h"
#include "display/resources/texture.h"
#include "display/startup/display_startup.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "platform/app/display_flags.h"
#include "support/package_writer.h"
#include "support/patch_mesh_writer.h"

#include <cstdio>
#include <vector>

namespace {

constexpr uint64_t kHeapSize = 64ull << 20;
constexpr int kCharacters = 4000;
constexpr int kLineLength = 80;
constexpr int kRounds = 7;
constexpr int kRuns = 40;
constexpr double kTarget = 3.0;
constexpr int kPatchGrid = 8;  // meshes a side
constexpr int kPatchMeshes = kPatchGrid * kPatchGrid;
constexpr double kPatchTarget = 0.1;

float Wave(uint32_t column, uint32_t row)
{
    return float((column * 5 + row * 3) % 4);
}

// A grid of two-by-two Bezier meshes (7 x 7 control points each): preparing each for its draw
// when it must tessellate and when it is unchanged, and drawing the grid.
void MeasurePatches()
{
    test_support::StoredPatchMesh stored;
    stored.kind = kPatchKindBezier;
    stored.width = 7;
    stored.height = 7;
    stored.flags = kPatchDirty | kPatchOwnedStorage;
    stored.controls = test_support::PatchControlGrid(7, 7, 0xFFFFFFFFu, Wave);
    test_support::Bytes data = test_support::PatchMeshData(stored);
    std::vector<bdPatchMesh> meshes(kPatchMeshes);
    for (bdPatchMesh& mesh : meshes) {
        bdReadPatchMesh(&mesh, data.data(), data.data(), uint32_t(data.size()));
        mesh.texture = bdGetWhiteTexture();
        bdPreparePatchMesh(&mesh);
    }
    const double tessellate = BestSecondsPerRun(kRounds, kRuns / 4, [&] {
        for (bdPatchMesh& mesh : meshes) {
            mesh.flags |= kPatchDirty;
            bdUpdatePatchMesh(&mesh);
        }
    });
    const double unchanged = BestSecondsPerRun(kRounds, kRuns, [&] {
        for (bdPatchMesh& mesh : meshes)
            bdUpdatePatchMesh(&mesh);
    });
    bdPushRenderMode(kRenderMode2D, 0);
    const double drawn = BestSecondsPerRun(kRounds, kRuns / 4, [&] {
        bdBeginFrame();
        for (bdPatchMesh& mesh : meshes)
            bdDrawPatchMesh(&mesh);
        bdEndFrame();
    });
    bdPopRenderMode();
    for (bdPatchMesh& mesh : meshes)
        bdFreePatchMesh(&mesh);

    const double perPatch = 1e9 / (kPatchMeshes * 4);
    const double ratio = unchanged / tessellate;
    std::printf("patch prepared, tessellating %8.2f ns per patch\n", tessellate * perPatch);
    std::printf("patch prepared, unchanged    %8.2f ns per patch\n", unchanged * perPatch);
    std::printf("grid of %d patches drawn     %8.2f us per frame\n", kPatchMeshes * 4, drawn * 1e6);
    std::printf("unchanged / tessellating: %.4f (target at most %.1f): %s\n", ratio, kPatchTarget,
                ratio <= kPatchTarget ? "met" : "NOT met");
}

// 95 printable glyphs of 8 x 8 in a 128 x 64 texture, searched by code.
test_support::StoredFont BenchFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 8.0f;
    f.searched.push_back({27, 0, 0, 8, 8});
    for (uint16_t c = 32; c < 127; ++c) {
        const uint16_t i = uint16_t(c - 31);
        f.searched.push_back({c, uint16_t(8 * (i % 16)), uint16_t(8 * (i / 16)), 8, 8});
    }
    f.texture.width = 128;
    f.texture.height = 64;
    f.texture.pixels.assign(size_t(128) * 64 * 4, 0xFF);
    return f;
}

void Measure(uintptr_t)
{
    if (bdInitDisplayDefaults() == 0 || bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed) == 0) {
        std::printf("bench_text_patches: the display did not open\n");
        return;
    }
    bdSetRenderState(kRsCullMode, 0, 0);
    test_support::Bytes block = test_support::FontRecord(BenchFont());
    int registerFlag = 0;
    auto* font = reinterpret_cast<bdFont*>(
        bdFixupFontResource(nullptr, "", 1, &registerFlag, block.data(), uint32_t(block.size())));
    if (font == nullptr) {
        std::printf("bench_text_patches: the font was not made\n");
        return;
    }
    std::vector<uint16_t> text(kCharacters);
    for (int i = 0; i < kCharacters; ++i)
        text[size_t(i)] = (i + 1) % kLineLength == 0 ? uint16_t('\n') : uint16_t(32 + (i * 7) % 95);

    bdPushRenderMode(kRenderMode2D, 0);
    const double fast = BestSecondsPerRun(kRounds, kRuns, [&] {
        bdBeginFrame();
        bdPrintStringAt(font, text.data(), kCharacters, -32, 24, 127, 127, 127, 127, nullptr, 0);
        bdEndFrame();
    });
    std::vector<FontVertex> laid(size_t(kCharacters) * kVerticesPerGlyph);
    std::vector<FontPrintLine> lines(kFontPrintMaxLines);
    const FontPrintBox box{-32, 24, 640, 480, kAlignLeft, kAlignTop, 0, 0};
    const double layout = BestSecondsPerRun(kRounds, kRuns, [&] {
        bPrintFontVerts(laid.data(), lines.data(), kFontPrintMaxLines, font, text.data(), kCharacters, &box, 127, 127,
                        127, 127, nullptr, 0);
    });
    bdPopRenderMode();

    // The plain loop: six vertices a character from a fixed glyph, nothing looked up.
    std::vector<FontVertex> plain(size_t(kCharacters) * kVerticesPerGlyph);
    float sink = 0;
    const double loop = BestSecondsPerRun(kRounds, kRuns, [&] {
        float pen = 0;
        FontVertex* v = plain.data();
        for (int i = 0; i < kCharacters; ++i, v += kVerticesPerGlyph) {
            const float u = float(text[size_t(i)]) * (1.0f / 128.0f);
            v[0] = {pen, 0, 0, 0xFFFFFFFFu, u, 0.125f};
            v[1] = {pen, 8, 0, 0xFFFFFFFFu, u, 0};
            v[2] = {pen + 8, 8, 0, 0xFFFFFFFFu, u + 0.0625f, 0};
            v[3] = {pen, 0, 0, 0xFFFFFFFFu, u, 0.125f};
            v[4] = {pen + 8, 8, 0, 0xFFFFFFFFu, u + 0.0625f, 0};
            v[5] = {pen + 8, 0, 0, 0xFFFFFFFFu, u + 0.0625f, 0.125f};
            pen += 8;
        }
        sink += plain[size_t(kCharacters / 2) * kVerticesPerGlyph].x;
    });
    bdReleaseFontResource(&font->header);

    const double perChar = 1e9 / kCharacters;
    const double ratio = fast / loop;
    std::printf("fast printer, drawn         %8.2f ns per character\n", fast * perChar);
    std::printf("layout printer, laid out    %8.2f ns per character\n", layout * perChar);
    std::printf("six vertices, plain loop    %8.2f ns per character (%g)\n", loop * perChar, double(sink > 0));
    std::printf("printing / plain loop: %.2f (target at most %.1f): %s\n", ratio, kTarget,
                ratio <= kTarget ? "met" : "NOT met");
    MeasurePatches();
    bdCloseDisplay(1);
    bdShutdownDisplay();
}

} // namespace

int main()
{
    return RunDisplayBenchmark(Measure, kHeapSize);
}
