// The world's viewports and the small per-frame services it offers its behaviours: the
// vertex arrays, the sectors' refresh, the kind test, the fog query and allocation parameters.

#include "engine/core/application.h"
#include "engine/core/display_context.h"
#include "engine/registry/entity_class.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/memory/memory.h"

namespace {

bool IsViewport(int n)
{
    return n >= 0 && n < kWorldViewportCount;
}

DynamicVertexArray* ApplicationArray(int which)
{
    return g_application != nullptr ? &g_application->vertexArrays[which] : nullptr;
}

void* SpaceIn(DynamicVertexArray* array, uint32_t* freeCount, uint32_t n)
{
    if (array == nullptr) {
        if (freeCount != nullptr)
            *freeCount = 0;
        return nullptr;
    }
    return array->GetSpace(freeCount, n);
}

void AppendTo(DynamicVertexArray* array, uint32_t count, int primitiveType)
{
    if (array != nullptr)
        array->Draw(count, primitiveType);
}

} // namespace

void CQMode_World::EnableViewport(int n)
{
    if (!IsViewport(n))
        return;
    viewportMask |= 1 << n;
    WorldViewport& viewport = viewports[n];
    if (viewport.displayContext != nullptr)
        return;
    if (n == 0) {
        viewport.displayContext = displayContext;
        if (viewport.displayContext != nullptr)
            viewport.displayContext->AddRef();
    } else {
        viewport.displayContext = CreateDisplayContext();
    }
}

void CQMode_World::ReleaseViewports()
{
    for (WorldViewport& viewport : viewports) {
        if (viewport.displayContext != nullptr)
            viewport.displayContext->Release();
        viewport.displayContext = nullptr;
    }
    viewportMask = 0;
}

DynamicVertexArray* CQMode_World::FirstVertexArray()
{
    return vertexArrays[0].Capacity() != 0 ? &vertexArrays[0] : ApplicationArray(0);
}

DynamicVertexArray* CQMode_World::SecondVertexArray()
{
    return vertexArrays[1].Capacity() != 0 ? &vertexArrays[1] : ApplicationArray(1);
}

void* CQMode_World::GetVertexSpaceFormat1(uint32_t* freeCount, uint32_t n)
{
    return SpaceIn(FirstVertexArray(), freeCount, n);
}

void* CQMode_World::GetVertexSpace(uint32_t* freeCount, uint32_t n)
{
    return SpaceIn(SecondVertexArray(), freeCount, n);
}

void CQMode_World::AppendVerticesFormat1(uint32_t count, int primitiveType)
{
    AppendTo(FirstVertexArray(), count, primitiveType);
}

void CQMode_World::AppendVertices(uint32_t count, int primitiveType)
{
    AppendTo(SecondVertexArray(), count, primitiveType);
}

void* CQMode_World::GetCurrentVertexSpace(uint32_t* freeCount, uint32_t n)
{
    // Without a current array the free count is left as it was.
    if (currentVertexArray == nullptr)
        return nullptr;
    if (currentVertexArray == &vertexArrays[0])
        return GetVertexSpaceFormat1(freeCount, n);
    if (currentVertexArray == &vertexArrays[1])
        return GetVertexSpace(freeCount, n);
    return currentVertexArray->GetSpace(freeCount, n);
}

void CQMode_World::AppendCurrentVertices(uint32_t count, int primitiveType)
{
    if (currentVertexArray == nullptr)
        return;
    if (currentVertexArray == &vertexArrays[0])
        AppendVerticesFormat1(count, primitiveType);
    else if (currentVertexArray == &vertexArrays[1])
        AppendVertices(count, primitiveType);
    else
        currentVertexArray->Draw(count, primitiveType);
}

void CQMode_World::ResetVertexArrays()
{
    for (DynamicVertexArray& array : vertexArrays)
        array.Reset();
}

void CQMode_World::RefreshSectors()
{
    if (!listsChanged)
        return;
    sectorSummary = 0;
    for (uint32_t i = 0; i < SectorCount(); ++i) {
        CQSector* sector = SectorAt(i);
        sector->Refresh();
        sectorSummary |= sector->stateUnion;
    }
    listsChanged = 0;
}

int CQMode_World::HasListItems(int kind) const
{
    if (kind < 0 || kind >= kSectorKindCount)
        return 0;
    for (uint32_t i = 0; i < SectorCount(); ++i) {
        const CQSector* sector = SectorAt(i);
        if (sector->KindCount(kind) > 0 && sector->KindAt(kind, 0) != nullptr)
            return 1;
    }
    return 0;
}

int CQMode_World::IsFogEnabled() const
{
    return displayContext != nullptr && (displayContext->flags & kDisplayContextFog) ? 1 : 0;
}

void CQMode_World::GetAllocParams(uint32_t /*classHash*/, AllocParams* out)
{
    if (out != nullptr)
        CopyAllocationDescriptor(out, &MemoryCategoryTable[kMemCategoryDefault]);
}

void CQMode_World::GetInstanceAllocParams(const CQEntityClass* instance, AllocParams* out)
{
    GetAllocParams(instance != nullptr ? instance->typeHash : 0, out);
}
