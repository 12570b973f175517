// The world's viewports and the small per-frame services it offers its behaviours: the
// vertex arrays, the sectors' refresh, the kind test, the fog query and allocation parameters.

#include "engine/core/application.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/display_context.h"
#include "engine/designer/entity_class.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/light_set.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/memory/memory.h"

// Three pointers and the flags word, padded to a pointer: twice the size a 32-bit build gives
// the record.
static_assert(sizeof(WorldViewport) == 4 * sizeof(void*));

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

CQCamera* CQMode_World::ViewportCamera(int n) const
{
    if (!IsViewport(n) || viewports[n].camera == nullptr)
        return nullptr;
    return viewports[n].camera->camera;
}

void CQMode_World::SetCamera(CameraBehaviourBase* camera, int n)
{
    if (!IsViewport(n))
        return;
    WorldViewport& viewport = viewports[n];
    if (CQCamera* old = ViewportCamera(n))
        old->Deactivate();
    viewport.camera = camera;
    viewport.room = camera != nullptr ? GetNodeRoom(camera->node) : nullptr;
    CQCamera* view = ViewportCamera(n);
    if (viewportMask == 0) {
        if (cameraContext != nullptr)
            cameraContext->SetCamera(view, 0, 1.0f);
        if (lightSet != nullptr)
            ResetLightSet(lightSet);
    }
    if (camera == nullptr)
        return;
    if (view != nullptr)
        view->Activate(1);
    // The first viewport's camera says where the view is.
    if (n != 0 || camera->node == nullptr)
        return;
    if (viewport.room == nullptr)
        SetCurrentSector(camera->node->Sector());
    else
        SetCurrentRoom(viewport.room);
}

CQCamera* CQMode_World::GetViewportCamera(int n)
{
    CQCamera* camera = IsViewport(n) ? ViewportCamera(n) : nullptr;
    return camera != nullptr ? camera : g_currentCamera;
}

void CQMode_World::UpdateViewport(int n, CQCamera* camera, int mode)
{
    if (!IsViewport(n))
        return;
    CQDisplayContext* context = viewports[n].displayContext != nullptr ? viewports[n].displayContext : displayContext;
    if (context != nullptr)
        context->Apply(mode == 1 ? 1 : 0);
    if (camera == nullptr)
        camera = ViewportCamera(n);
    if (camera == nullptr)
        camera = g_currentCamera;
    if (camera != nullptr)
        camera->BuildMatrices(nullptr);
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
