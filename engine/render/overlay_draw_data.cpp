#include "engine/render/overlay_draw_data.h"

#include "engine/render/shared_geometry.h"
#include "engine/render/sprite_batch.h"
#include "platform/kernel/memory/memory.h"

#include <new>

namespace {

int g_count = 0;
uint32_t* g_shared = nullptr;

SpriteBatch* NewBatch()
{
    AllocParams params{};
    params.category = bkGetHeapCategory(nullptr);
    void* block = bkAlloc(sizeof(SpriteBatch), &params, kAllocKindObject, alignof(SpriteBatch), __FILE__, __LINE__);
    return block != nullptr ? new (block) SpriteBatch() : nullptr;
}

void DeleteBatch(SpriteBatch* batch)
{
    if (batch == nullptr)
        return;
    batch->~SpriteBatch();
    bkFree(batch, 1);
}

} // namespace

OverlayDrawData::OverlayDrawData()
{
    batchA = NewBatch();
    batchB = NewBatch();
    if (g_shared == nullptr) {
        AllocParams params{};
        params.category = bkGetHeapCategory(nullptr);
        g_shared = static_cast<uint32_t*>(
            bkAlloc(sizeof(uint32_t), &params, kAllocKindRaw, alignof(uint32_t), __FILE__, __LINE__));
        if (g_shared != nullptr) {
            ContainerBuffers::Acquire();
            *g_shared = kOverlayTextureSlot;
        }
    }
    ++g_count;
}

OverlayDrawData::~OverlayDrawData()
{
    if (--g_count == 0 && g_shared != nullptr) {
        ContainerBuffers::Release();
        bkFree(g_shared, 1);
        g_shared = nullptr;
    }
    DeleteBatch(batchA);
    DeleteBatch(batchB);
    batchA = batchB = nullptr;
}

uint32_t OverlayDrawData::Draw(const RenderDrawRequest* request)
{
    // Before its overlay has set itself as owner the node has nothing to draw.
    if (owner == nullptr || request == nullptr)
        return 0;
    const uint32_t flags = owner->RenderFlags();
    if ((flags & kOverlayRenderFlagDraw) == 0)
        return flags;
    const int kind = owner->DrawKind();
    switch (kind) {
    case kOverlayDrawTextures:
        return owner->DrawTextures(request->context, g_shared, request->passIndex);
    case kOverlayDrawStrings:
        return owner->DrawStrings(request->context, request->passIndex == 0 ? batchA : batchB,
                                  request->passIndex);
    default:
        return uint32_t(kind);
    }
}

void OverlayDrawData::Draw(const RenderDrawArguments& arguments)
{
    const RenderDrawRequest request{arguments.context, arguments.drawList};
    Draw(&request);
}

int OverlayDrawData::Count()
{
    return g_count;
}

const uint32_t* OverlayDrawData::SharedRecord()
{
    return g_shared;
}
