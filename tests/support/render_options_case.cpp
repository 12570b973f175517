#include "support/render_options_case.h"

#include "engine/behaviours/viewport_manager_behaviour.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/reference_store.h"
#include "engine/registry/value_layout.h"
#include "engine/render/pipeline_viewport_hooks.h"
#include "engine/render/render_command.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_world_pipeline.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/heap_backend.h"
#include "platform/kernel/memory/memory.h"
#include "support/entity_class_support.h"
#include "support/memory_system.h"

#include <cstdio>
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

// The world's shared viewport-manager settings: rows of random sizes (percentages of any byte),
// a random mode and command count. The rows belong to the case, not to the instance.
class ViewportRowStore : public WorldReferenceStore {
public:
    // Without rows it has no instance to share: the pipeline's manager stays as built, and the
    // program's own store makes none in the case's heap.
    ViewportRowStore(std::mt19937& random, bool rows)
    {
        using namespace korvex::engine::render;
        if (!rows)
            return;
        settings_ = NewRegisteredInstance(kViewportManagerClassName);
        if (settings_ == nullptr)
            return;
        rows_ = new CQEntityClassList;
        const uint32_t count = random() % 5;
        if (count != 0)
            rows_->instances = static_cast<CQEntityClass**>(bkAlloc(uint32_t(sizeof(CQEntityClass*) * count),
                                                                    &MemoryCategoryTable[kMemCategoryDefault],
                                                                    kAllocKindRaw, alignof(CQEntityClass*),
                                                                    __FILE__, __LINE__));
        for (uint32_t i = 0; i < count && rows_->instances != nullptr; ++i) {
            CQEntityClass* row = NewRegisteredInstance("ec_stock_viewport_size");
            if (row == nullptr)
                break;
            PutCatalogueValue(row, kViewportWidthField, RandomPercent(random));
            PutCatalogueValue(row, kViewportHeightField, RandomPercent(random));
            rows_->instances[rows_->count++] = row;
        }
        PutCatalogueValue(settings_, kViewportConfigurationField, rows_);
        PutCatalogueValue(settings_, kViewportRectModeField, uint8_t(random() % 3 == 0 ? random() : random() % 2));
        PutCatalogueValue(settings_, kViewportCommandCountField, uint8_t(random() % 2 == 0 ? random() % 12 : random()));
        references = settings_->refCount;
    }
    ~ViewportRowStore() override
    {
        if (settings_ != nullptr) {
            const int32_t at = EngineCatalogueFieldOffset(settings_->typeHash,
                                                          korvex::engine::render::kViewportConfigurationField,
                                                          kNativePointerWidth);
            if (at >= 0)
                std::memset(settings_->Attributes() + at, 0, sizeof(void*));
            settings_->Release();
        }
        delete rows_;
    }
    void Register(const char*, uint32_t) override {}
    CQEntityClass* CreateInstance(uint32_t, CQMode_World*) override { return nullptr; }
    CQEntityClass* GetInstance(uint32_t nameHash) override
    {
        if (nameHash != HashName(korvex::engine::render::kViewportManagerClassName) || settings_ == nullptr)
            return nullptr;
        settings_->AddRef();
        return settings_;
    }
    int32_t References() const { return settings_ != nullptr ? settings_->refCount : 0; }
    int32_t references = 0;

private:
    static uint8_t RandomPercent(std::mt19937& random)
    {
        return random() % 3 == 0 ? uint8_t(random()) : uint8_t(random() % 101);
    }
    CQEntityClass* settings_ = nullptr;
    CQEntityClassList* rows_ = nullptr;
};

// A few frames' worth of requests of the pipeline's manager against targets of random sizes: a
// handed-out record must keep its rectangle inside its target, and a placed view rectangle
// inside the unit square. What went wrong goes into `fault` (empty when nothing did): it runs
// while the pipeline's heap is the default one, so it makes no string of its own.
void HandOutViewports(CQMode_RenderWorld& world, std::mt19937& random, uint32_t* handedOut, char (&fault)[160])
{
    using korvex::engine::render::ViewportManager;
    fault[0] = 0;
    ViewportManager* manager = world.pipeline->viewportManager;
    RenderView& view = world.pipeline->mainView;
    if (manager == nullptr || view.contextCount == 0)
        return;
    RenderContext& context = view.contexts[0];
    for (int frame = 0; frame < 3; ++frame) {
        context.Reset();
        ViewportManager::Reset(manager);
        const int width = int(random() % 4097);
        const int height = int(random() % 4097);
        const uint32_t requests = manager->poolSize + 2;
        for (uint32_t k = 0; k < requests; ++k) {
            const uint8_t before = manager->next;
            if (ViewportManager::AddNextViewport(manager, &context, width, height) == 0)
                continue;
            ++*handedOut;
            const RenderCommand* record = manager->pool[before];
            const uint32_t x = RecordU32(record, 4), y = RecordU32(record, 8);
            const uint32_t w = RecordU32(record, 12), h = RecordU32(record, 16);
            if (uint64_t(x) + w > uint64_t(width) || uint64_t(y) + h > uint64_t(height)) {
                std::snprintf(fault, sizeof fault, "viewport (%u, %u, %u, %u) outside its %d x %d target", x, y, w,
                              h, width, height);
                return;
            }
        }
        view.viewportRects = nullptr;
        ViewportManager::PlaceViewRect(manager, &view);
        if (view.viewportRects != nullptr) {
            const ViewportRect& r = *view.viewportRects;
            if (!(r.x >= 0.0f && r.y >= 0.0f && r.x + r.width <= 1.0f && r.y + r.height <= 1.0f))
                std::snprintf(fault, sizeof fault, "a view rectangle outside the unit square");
        }
        view.viewportRects = nullptr;
        view.viewportRectCount = 0;
        if (fault[0] != 0)
            return;
    }
}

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
    // Every other case the pipeline has a viewport manager, given the world's shared settings.
    const bool viewportRows = random() % 2 == 0;
    if (viewportRows)
        block[EngineCatalogueFieldOffset(classHash, RenderOptionKey::EnableViewportManager, uint32_t(sizeof(void*)))] =
            1;
    korvex::engine::render::PipelineViewportManagers managers;
    PipelineViewportPort* previousPort = SetPipelineViewportPort(&managers);
    ViewportRowStore store(random, viewportRows);

    ScopedHeap heap(16u << 20);
    uint32_t largest = 0;
    const uint32_t freeBefore = bkGetHeapFreeSize(&largest, heap.get(), 4, 0);
    {
        SizedRenderWorld world(RandomSide(random), RandomSide(random));
        WorldReferenceStore* own = world.referenceData;
        world.referenceData = &store;
        world.worldInstance = options;
        world.SetupPipelineFlags();
        world.worldInstance = nullptr;
        result.flags = world.pipelineFlags;
        {
            RedirectDefaultHeap redirect(heap.get());
            world.OnLoadStage(0);
        }
        result.steps = world.pipeline->stepCount;
        char fault[160];
        {
            RedirectDefaultHeap redirect(heap.get());
            HandOutViewports(world, random, &result.viewportsHandedOut, fault);
            world.OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
        }
        result.fault = fault;
        world.referenceData = own;
    }
    options->Release();
    SetPipelineViewportPort(previousPort);
    if (result.fault.empty() && store.References() != store.references)
        result.fault = "the viewport manager kept a reference to the world's settings";
    // The shared full-screen shape goes back a frame late.
    bkFlushDelayedFrees(1);
    if (!result.fault.empty())
        return result;
    if (bkGetHeapFreeSize(&largest, heap.get(), 4, 0) != freeBefore)
        result.fault = "a pipeline block was left after the release (flags " + std::to_string(result.flags) +
                       ", " + std::to_string(result.steps) + " steps, " +
                       std::to_string(freeBefore - bkGetHeapFreeSize(&largest, heap.get(), 4, 0)) + " bytes)";
    else if (bkCheckHeap(heap.get()) == 0)
        result.fault = "the pipeline's heap fails its check";
    return result;
}

} // namespace test_support
