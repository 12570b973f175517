#include "support/render_options_case.h"

#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_world_pipeline.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/heap_backend.h"
#include "platform/kernel/memory/memory.h"
#include "support/entity_class_support.h"
#include "support/memory_system.h"

#include <cstring>

namespace test_support {

namespace {

// The Asset attributes of the options class (its catalogue rows): their handles stay empty,
// as a world file's reader leaves an asset it could not bind.
constexpr uint32_t kOptionAssets[] = {0x343b5146, 0x9e939cff, 0xadaabe8e, 0x057c68ea, 0xa7e80eea, 0xa14ff0b6,
                                      0xba32ab21, 0xd158bf9e, 0x1bb83106, 0x6e01890d, 0x7974e3d4, 0xcc78e508,
                                      0xd0197492, 0x8b21652c, 0xf8b4d4ff, 0xffebbfec, 0x0094a00c, 0x05da8665,
                                      0xf79f930f};
// The DataTable attribute: an owned pointer, left empty too.
constexpr uint32_t kOptionTable = 0xe3665883;

class SizedRenderWorld : public CQMode_RenderWorld {
public:
    SizedRenderWorld(uint16_t width, uint16_t height) : CQMode_RenderWorld(0, "OptionsCase"), w(width), h(height) {}
    void CurrentViewportSize(uint16_t* width, uint16_t* height) const override
    {
        *width = w;
        *height = h;
    }
    uint16_t w, h;
};

uint16_t RandomSide(std::mt19937& random)
{
    switch (random() % 4) {
    case 0: return 0;
    case 1: return uint16_t(random());
    default: return uint16_t(1 + random() % 2048);
    }
}

} // namespace

RenderOptionsCaseResult RunRenderOptionsCase(std::mt19937& random)
{
    RenderOptionsCaseResult result;
    CQEntityClass* options = NewRegisteredInstance(kRenderOptionsClassName);
    if (options == nullptr) {
        result.fault = "no options class";
        return result;
    }
    const uint32_t classHash = HashName(kRenderOptionsClassName);
    const uint32_t size = EngineCatalogueShape(classHash, uint32_t(sizeof(void*))).size;
    uint8_t* block = options->Attributes();
    const int writes = 1 + int(random() % 48);
    for (int i = 0; i < writes && size != 0; ++i) {
        const uint32_t at = uint32_t(random() % size);
        // Mostly small values (flags, counts, enums), sometimes any byte.
        block[at] = random() % 3 == 0 ? uint8_t(random()) : uint8_t(random() % 5);
    }
    for (uint32_t key : kOptionAssets) {
        const int32_t at = EngineCatalogueFieldOffset(classHash, key, uint32_t(sizeof(void*)));
        if (at >= 0) {
            AssetValue value;
            std::memcpy(&value, block + at, sizeof value);
            value.handle = nullptr;
            std::memcpy(block + at, &value, sizeof value);
        }
    }
    const int32_t table = EngineCatalogueFieldOffset(classHash, kOptionTable, uint32_t(sizeof(void*)));
    if (table >= 0)
        std::memset(block + table, 0, sizeof(void*));
    block[EngineCatalogueFieldOffset(classHash, RenderOptionKey::EnableNewRenderer, uint32_t(sizeof(void*)))] = 1;

    ScopedHeap heap(16u << 20);
    uint32_t largest = 0;
    const uint32_t freeBefore = bkGetHeapFreeSize(&largest, heap.get(), 4, 0);
    {
        SizedRenderWorld world(RandomSide(random), RandomSide(random));
        world.worldInstance = options;
        world.SetupPipelineFlags();
        world.worldInstance = nullptr;
        result.flags = world.pipelineFlags;
        {
            RedirectDefaultHeap redirect(heap.get());
            world.OnLoadStage(0);
        }
        result.steps = world.pipeline->stepCount;
        {
            RedirectDefaultHeap redirect(heap.get());
            world.OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
        }
    }
    options->Release();
    // The shared full-screen shape goes back a frame late.
    bkFlushDelayedFrees(1);
    if (bkGetHeapFreeSize(&largest, heap.get(), 4, 0) != freeBefore)
        result.fault = "a pipeline block was left after the release (flags " + std::to_string(result.flags) +
                       ", " + std::to_string(result.steps) + " steps, " +
                       std::to_string(freeBefore - bkGetHeapFreeSize(&largest, heap.get(), 4, 0)) + " bytes)";
    else if (bkCheckHeap(heap.get()) == 0)
        result.fault = "the pipeline's heap fails its check";
    return result;
}

} // namespace test_support
