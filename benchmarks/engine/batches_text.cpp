// Mesh batches added for a few hundred instances a frame: each instance takes its mesh's cached
// batch (one reference more) and adds the batch's runs to a render context as ready-made item
// groups, against building the batch from its mesh records. The meshes draw with the built-in
// shaders of Wine's Direct3D 9 device; nothing is played, so the time is our code's alone.
// Prints the time a frame, the share of the 2 ms budget and the ratio of building a batch to
// adding one batch's runs against the target of 20.
//
// Then sprite text laid out per frame: a thousand glyphs through one sprite batch into the sprite
// container slot (the slot's memory stands in for the locked buffer: no device), flushed into
// a render context. Once as one string of a thousand glyphs, once as ten strings of a hundred
// one after another; the target is the ten strings in at most 1.2 times the one string's time
// with the same number of draw records, and the frame's share of the 2 ms budget.
//
//   tools/wine-run build/bin/bench_batches_text.exe

#include "best_time.h"

#include "display/device/display.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/text/font.h"
#include "engine/render/mesh_batch.h"
#include "engine/render/mesh_record.h"
#include "engine/render/render_view.h"
#include "engine/render/shared_geometry.h"
#include "engine/render/sprite_batch.h"
#include "maths/matrix.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "support/display_session.h"
#include "support/memory_system.h"
#include "support/mesh_record_builder.h"
#include "support/package_writer.h"
#include "support/state_cache_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr double kFrameBudgetMs = 2.0;
constexpr int kMeshes = 8;
constexpr int kInstancesPerMesh = 40;
constexpr int kInstances = kMeshes * kInstancesPerMesh;
constexpr double kBatchTarget = 20.0;

using test_support::MeshRecordBuilder;
using test_support::MeshRecordGroup;
using test_support::MeshRecordPart;
using test_support::MeshRecordStream;

// Two groups a mesh (one and two texture stages), four parts over two slots, twelve stream
// entries with the addressing changing every third.
bdMesh* MakeMesh(MeshRecordBuilder& builder, bdTexture* const* textures, int index)
{
    std::vector<MeshRecordGroup> groups;
    for (int8_t kind : {int8_t(0), int8_t(3)}) {
        MeshRecordGroup g;
        g.vertexKind = kind;
        for (int e = 0; e < 12; ++e)
            g.streams.push_back(MeshRecordStream{4, uint8_t((e / 3) % 2 != 0 ? kStreamEntryWrapU : 0),
                                                 uint16_t(20 + e + index), 3u * (20 + e + index)});
        g.parts = {MeshRecordPart{0, 0, 3, nullptr, {textures[0], textures[1]}},
                   MeshRecordPart{0, 3, 3, nullptr, {textures[1], textures[0]}},
                   MeshRecordPart{0, 6, 3, nullptr, {textures[0], textures[1]}},
                   MeshRecordPart{1, 9, 3, nullptr, {textures[1], textures[1]}}};
        groups.push_back(g);
    }
    return builder.EntryMesh({groups}, 0, "bench mesh");
}

// The batch's groups as the part set a render prop would hand the context.
struct BatchParts {
    std::vector<MeshPart> parts;
    MeshPartSet set{};

    explicit BatchParts(RenderCommand* batch)
    {
        const MeshBatchGroup* groups = MeshBatch::Groups(batch);
        for (uint32_t g = 0; g < MeshBatch::TotalGroups(batch); ++g) {
            MeshPart part{};
            part.passMask = groups[g].slotMask;
            for (int s = 0; s < 3; ++s) {
                part.entryCounts[s] = groups[g].runCounts[s];
                part.entries[s] = groups[g].runs[s];
            }
            parts.push_back(part);
        }
        set.kind = 0;
        set.partCount = uint16_t(parts.size());
        set.columns = uint16_t(parts.size());
        set.parts = parts.data();
    }
};

bool RunMeshBatches()
{
    bdTexture textureRecords[2] = {};
    bdTexture* textures[2] = {&textureRecords[0], &textureRecords[1]};
    for (int i = 0; i < 2; ++i)
        textureRecords[i].current = reinterpret_cast<IDirect3DBaseTexture9*>(0x6100 + 0x100 * i);
    MeshRecordBuilder builder;
    std::vector<bdMesh*> meshes;
    for (int m = 0; m < kMeshes; ++m)
        meshes.push_back(MakeMesh(builder, textures, m));

    // Building: each mesh's batch from its records, then freed again.
    const double buildSeconds = BestSecondsPerRun(5, 20, [&] {
        for (bdMesh* mesh : meshes)
            ReleaseMeshBatch(GetMeshBatch(mesh, nullptr, 0, 0, nullptr));
    }) / kMeshes;

    // The cache kept warm by one holder a mesh, as the render props hold their command sets.
    std::vector<RenderCommand*> held;
    std::vector<BatchParts> parts;
    uint32_t runsPerBatch = 0;
    for (bdMesh* mesh : meshes) {
        held.push_back(GetMeshBatch(mesh, nullptr, 0, 0, nullptr));
        if (held.back() == nullptr) {
            std::printf("bench_batches_text: a mesh gave no batch\n");
            return false;
        }
        parts.emplace_back(held.back());
    }
    for (const MeshPart& p : parts[0].parts)
        for (int s = 0; s < 3; ++s)
            runsPerBatch += p.entryCounts[s];
    std::vector<Matrix44> matrices(kInstances, kMatrixIdentity);
    std::vector<MeshInstance> instances(kInstances);
    for (int i = 0; i < kInstances; ++i) {
        instances[size_t(i)] = MeshInstance{};
        matrices[size_t(i)].m[3][0] = float(i);
        instances[size_t(i)].objectMatrix = &matrices[size_t(i)];
    }
    RenderView view;
    if (view.SetContextCount(1, nullptr) == 0)
        return false;
    RenderContext& ctx = view.contexts[0];
    ctx.requestedCapacity = 4u << 20;
    ctx.requestedFrameSize = 1u << 20;
    ctx.Reset();
    uint32_t groupsAdded = 0;
    const double frameSeconds = BestSecondsPerRun(5, 20, [&] {
        ctx.Reset();
        for (int i = 0; i < kInstances; ++i) {
            const int m = i % kMeshes;
            RenderCommand* batch = GetMeshBatch(meshes[size_t(m)], nullptr, 0, 0, nullptr);
            const MeshPartSet& set = parts[size_t(m)].set;
            for (uint32_t g = 0; g < set.partCount; ++g)
                ctx.AddMeshPart(&set, &instances[size_t(i)], nullptr, 0, g, 0, 0);
            ReleaseMeshBatch(batch);
        }
        groupsAdded = ctx.groupCount;
    });
    for (RenderCommand* batch : held)
        ReleaseMeshBatch(batch);

    const double addSeconds = frameSeconds / kInstances;
    const double ratio = buildSeconds / addSeconds;
    std::printf("bench_batches_text: mesh batches, %d instances of %d meshes (%u runs a batch)\n", kInstances,
                kMeshes, runsPerBatch);
    std::printf("  building a batch: %.2f us\n", 1e6 * buildSeconds);
    std::printf("  adding a cached batch's runs: %.3f us an instance; %.3f ms a frame (%u groups), %.1f%% of the "
                "%.1f ms budget\n",
                1e6 * addSeconds, 1e3 * frameSeconds, groupsAdded, 100.0 * 1e3 * frameSeconds / kFrameBudgetMs,
                kFrameBudgetMs);
    std::printf("  building / adding: %.1fx (target >= %.0fx): %s\n", ratio, kBatchTarget,
                ratio >= kBatchTarget ? "met" : "missed");
    return true;
}

} // namespace

namespace {

constexpr int kGlyphs = 1000;
constexpr int kStrings = 10;
constexpr int kRounds = 30;
constexpr int kRuns = 200;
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
    int status = 1;
    test_support::RunWithDisplay([&](HWND) {
        if (bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed) != 1)
            return;
        if (RunMeshBatches())
            status = 0;
    });
    test_support::EnsureMemorySystem();
    // Text goes to the device call recorder: it needs no device.
    test_support::DeviceCallRecorder recorder;
    recorder.forward = false;
    MeasureTextLayout();
    return status;
}
