// The device state cache on the real device (Wine's Direct3D 9 under tools/wine-run): a flush
// with a few marks against a flush after Invalidate, which sends every texture, sampler state,
// render state and stream. Prints ns per flush and their ratio against the target of one tenth.
// Then the batch drawing of many items of a few materials, sorted by material and interleaved,
// in ns per item.
//
//   tools/wine-run build/bin/bench_state_cache.exe

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/materials/material_batch.h"
#include "display/resources/state_cache.h"
#include "display/shaders/shader_constants.h"
#include "display/startup/display_startup.h"
#include "display/startup/resource_handlers.h"
#include "media/video/video.h"
#include "platform/app/display_flags.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/tasks/threads.h"
#include "support/material_writer.h"
#include "support/package_writer.h"
#include "support/shader_calls.h"

#include <d3d9.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 20000;
constexpr uint64_t kHeapSize = 16ull << 20;
constexpr double kTargetRatio = 0.1;

using Clock = std::chrono::steady_clock;
using test_support::Bytes;

double NsPer(Clock::time_point start, int operations)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / operations;
}

// Batch drawing: many items of a few one-pass materials, each with a per-item texture, drawn
// sorted by material and interleaved.
constexpr int kItems = 1024;
constexpr int kMaterials = 4;
constexpr int kBatchRounds = 200;
constexpr int kWarmUpRounds = 20;
constexpr int kTextureRun = 16;

Bytes SolidTexture(uint32_t argb)
{
    test_support::StoredTexture t;
    t.width = 4;
    t.height = 4;
    t.pixels.resize(4 * 4 * 4);
    for (size_t i = 0; i < 16; ++i)
        std::memcpy(&t.pixels[i * 4], &argb, 4);
    return test_support::TextureRecord(t);
}

Package* Load(const Bytes& bytes, const char* name)
{
    Package* package = nullptr;
    if (test_support::LoadPackageImage(bytes, name, &package) != 0 || package == nullptr)
        return nullptr;
    bkFixupPackageResources(package, "PAKLOADED");
    return package;
}

double MeasureBatches(const std::vector<const bdBatchItem*>& items, const std::vector<bdBatchDrawCall>& calls)
{
    // The first frames also make the device's copies of the shaders and textures.
    for (int round = 0; round < kWarmUpRounds; ++round) {
        bdBeginFrame();
        bdResetBatchState();
        bdDrawMaterialBatches(nullptr, int(items.size()), items.data(), calls.data(), 0, 0, nullptr, 0, nullptr);
        bdEndFrame();
    }
    const auto start = Clock::now();
    for (int round = 0; round < kBatchRounds; ++round) {
        bdBeginFrame();
        bdResetBatchState();
        bdDrawMaterialBatches(nullptr, int(items.size()), items.data(), calls.data(), 0, 0, nullptr, 0, nullptr);
        bdEndFrame();
    }
    return NsPer(start, kBatchRounds * int(items.size()));
}

void MeasureBatchDrawing()
{
    bkInitResources();
    bdInstallResourceHandlers();
    test_support::StoredShaderRecord vs;
    vs.name = "bench vertex shader";
    vs.bytecode = test_support::AssembleShader("vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oT0, v0\n");
    test_support::StoredShaderRecord ps;
    ps.name = "bench pixel shader";
    ps.descriptors = {test_support::StoredDescriptor("cColour", kConstColour, 0, 1, 1, kConstantPixelStage)};
    ps.registers = {{1, 1, 1, 1}};
    ps.bytecode = test_support::AssembleShader(
        "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c0\nmov oC0, r0\n");
    test_support::PackageWriter parts;
    parts.Add("bench vertex shader", "VSHR", test_support::WriteShaderRecord(vs).bytes);
    parts.Add("bench pixel shader", "PSHR", test_support::WriteShaderRecord(ps).bytes);
    parts.Add("bench a", "TEXR", SolidTexture(0xFF804020));
    parts.Add("bench b", "TEXR", SolidTexture(0xFF204080));
    test_support::PackageWriter materials;
    for (int m = 0; m < kMaterials; ++m) {
        test_support::StoredMaterialPass pass;
        pass.vertexShader = test_support::PackedNameHash("bench vertex shader");
        pass.pixelShader = test_support::PackedNameHash("bench pixel shader");
        pass.pixelConstants = {{HashName("cColour"), 0}};
        pass.pixelValues = {{1, 1, 1, 1}};
        test_support::StoredMaterialSlot slot;
        slot.flags = kSlotCallerTexture;
        slot.filter = 2;
        pass.slots = {slot};
        test_support::StoredMaterial stored;
        stored.techniques.resize(1);
        stored.techniques[0].passes = {pass};
        materials.Add("bench material " + std::to_string(m), "MTRL", test_support::WriteMaterialRecord(stored).bytes);
    }
    Package* partsPackage = Load(parts.Build(), "bench parts.pc");
    Package* materialPackage = Load(materials.Build(), "bench materials.pc");
    bdMaterial* material[kMaterials] = {};
    for (int m = 0; m < kMaterials; ++m)
        material[m] = reinterpret_cast<bdMaterial*>(
            bkFindResource(test_support::PackedNameHash("bench material " + std::to_string(m)), kResourceMTRL, 0));
    const bdMaterialValue textures[2] = {
        reinterpret_cast<bdMaterialValue>(bkFindResource(test_support::PackedNameHash("bench a"), kResourceTEXR, 0)),
        reinterpret_cast<bdMaterialValue>(bkFindResource(test_support::PackedNameHash("bench b"), kResourceTEXR, 0))};
    if (partsPackage == nullptr || materialPackage == nullptr || material[kMaterials - 1] == nullptr ||
        textures[0] == 0) {
        std::printf("bench_state_cache: the batch fixtures did not load\n");
    } else {
        // One triangle's buffers on the device, drawn by every call.
        IDirect3DDevice9* device = bdGetDevice();
        IDirect3DVertexBuffer9* vertices = nullptr;
        IDirect3DIndexBuffer9* indices = nullptr;
        device->CreateVertexBuffer(3 * 16, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vertices, nullptr);
        device->CreateIndexBuffer(3 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr);
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        device->CreateVertexDeclaration(elements, &declaration);
        device->SetStreamSource(0, vertices, 0, 16);
        device->SetIndices(indices);
        device->SetVertexDeclaration(declaration);

        std::vector<bdBatchItem> sorted(kItems), interleaved(kItems);
        std::vector<bdMaterialValue> values(kItems);
        std::vector<bdBatchDrawCall> calls(kItems, {D3DPT_TRIANGLELIST, 0, 3, 0, 1});
        for (int i = 0; i < kItems; ++i) {
            values[size_t(i)] = textures[(i / kTextureRun) & 1];
            sorted[size_t(i)] = {1, 1, material[i * kMaterials / kItems], &values[size_t(i)]};
            interleaved[size_t(i)] = {1, 1, material[i % kMaterials], &values[size_t(i)]};
        }
        std::vector<const bdBatchItem*> sortedItems, interleavedItems;
        for (int i = 0; i < kItems; ++i) {
            sortedItems.push_back(&sorted[size_t(i)]);
            interleavedItems.push_back(&interleaved[size_t(i)]);
        }
        const double sortedNs = MeasureBatches(sortedItems, calls);
        const double interleavedNs = MeasureBatches(interleavedItems, calls);
        std::printf("batch item, sorted by material (%d items, %d materials) %10.1f ns\n", kItems, kMaterials, sortedNs);
        std::printf("batch item, materials interleaved                      %10.1f ns\n", interleavedNs);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        device->SetVertexDeclaration(nullptr);
        declaration->Release();
        indices->Release();
        vertices->Release();
    }
    if (materialPackage != nullptr)
        bkReleasePackage(materialPackage, 0);
    if (partsPackage != nullptr)
        bkReleasePackage(partsPackage, 0);
    bkReleaseAllResources();
    bdRemoveResourceHandlers();
    bkShutdownResources();
}

void Measure(uintptr_t)
{
    if (bdInitDisplayDefaults() == 0 || bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed) == 0) {
        std::printf("bench_state_cache: the display did not open\n");
        return;
    }
    const bdDeviceContext context = {bdGetDevice(), nullptr};
    auto cache = std::make_unique<RenderStateCache>();
    cache->Init();
    cache->ApplyStateBlock(context);
    cache->Flush(context);

    bdFilter point{};
    RenderStateCache::SetFilterPreset(&point, 1);
    // A few marks: a translucent draw's blend and one sampler's filter, every other draw.
    auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        if ((i & 1) != 0) {
            cache->SetRenderStateSlot(kSlotAlphaBlend, TRUE);
            cache->SetRenderStateSlot(kSlotDestinationBlend, D3DBLEND_INVSRCALPHA);
            cache->filter.Set(0, point);
        }
        cache->Flush(context);
    }
    const double fewNs = NsPer(start, kRounds);

    start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        cache->Invalidate();
        cache->Flush(context);
    }
    const double allNs = NsPer(start, kRounds);

    std::printf("flush, a few marks        %10.1f ns\n", fewNs);
    std::printf("flush after Invalidate    %10.1f ns\n", allNs);
    const double ratio = fewNs / allNs;
    std::printf("few / invalidated: %.3f (target at most %.1f): %s\n", ratio, kTargetRatio,
                ratio <= kTargetRatio ? "met" : "NOT met");
    MeasureBatchDrawing();
    bdCloseDisplay(1);
    bdShutdownDisplay();
}

} // namespace

int main()
{
    if (bkInitMemory(nullptr, kHeapSize, 0) == 0)
        return 1;
    bkInitEvents();
    bkInitThreads();
    static constexpr bdVideoLayer kVideo = {bdVideoInit, bdVideoShutdown, bdVideoUpdate};
    bdSetVideoLayer(&kVideo);
    bRunApplication(Measure, 0);
    bkShutdownThreads();
    bkShutdownEvents();
    return 0;
}
