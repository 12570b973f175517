// The world's side of the rendering behaviours' own draws: the shadow-map buffers it lends
// its projectors from frame to frame, and the environment maps drawn before the viewports.

#include "engine/animation/render_pass.h"
#include "engine/core/camera_context.h"
#include "engine/designer/entity_class.h"
#include "engine/resources/render_target_resource.h"
#include "engine/resources/resource_manager.h"
#include "engine/world/light_behaviour.h"
#include "engine/world/render_behaviour_stand_in.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/frame_state.h"

#include <cstdint>

namespace {

// The actor pass while shadow maps are prepared, and the one after.
constexpr int kShadowActorPass = 0;
constexpr int kViewActorPass = 1;

ShadowMapBuffer* FirstFreeBuffer(CQMode_World* world)
{
    for (uint32_t i = 0; i < world->shadowBuffers.Count(); ++i)
        if (!(world->shadowBuffers[i].flags & kShadowBufferInUse) && world->shadowBuffers[i].resource != nullptr)
            return &world->shadowBuffers[i];
    return nullptr;
}

CQBehaviourShadowMapProjector* ProjectorAt(CQSector* sector, uint32_t k)
{
    return static_cast<CQBehaviourShadowMapProjector*>(sector->KindAt(kBehaviourKindShadowProjector, k));
}

// Which buffers are in use is taken afresh from the projectors that hold them: a buffer whose
// projector left the world (or went with its node) would otherwise stay in use for good. A
// projector holding a buffer that is not the world's, or one another projector holds already,
// lets it go rather than draw into it.
void RecountHeldBuffers(CQMode_World* world)
{
    for (uint32_t i = 0; i < world->shadowBuffers.Count(); ++i)
        world->shadowBuffers[i].flags &= ~kShadowBufferHeld;
    for (uint32_t s = 0; s < world->SectorCount(); ++s) {
        CQSector* sector = world->SectorAt(s);
        for (uint32_t k = 0; k < sector->KindCount(kBehaviourKindShadowProjector); ++k) {
            CQBehaviourShadowMapProjector* projector = ProjectorAt(sector, k);
            if (projector->shadowBuffer == nullptr)
                continue;
            ShadowMapBuffer* held = nullptr;
            for (uint32_t i = 0; held == nullptr && i < world->shadowBuffers.Count(); ++i)
                if (world->shadowBuffers[i].resource == projector->shadowBuffer)
                    held = &world->shadowBuffers[i];
            if (held == nullptr || (held->flags & kShadowBufferHeld)) {
                projector->shadowBuffer = nullptr;
                continue;
            }
            held->flags |= kShadowBufferHeld;
        }
    }
    for (uint32_t i = 0; i < world->shadowBuffers.Count(); ++i) {
        ShadowMapBuffer& buffer = world->shadowBuffers[i];
        buffer.flags = (buffer.flags & kShadowBufferHeld) ? (buffer.flags | kShadowBufferInUse)
                                                         : (buffer.flags & ~kShadowBufferInUse);
        buffer.flags &= ~kShadowBufferHeld;
    }
}

void GiveBufferBack(CQMode_World* world, CQBehaviourShadowMapProjector* projector)
{
    for (uint32_t i = 0; i < world->shadowBuffers.Count(); ++i)
        if (world->shadowBuffers[i].resource == projector->shadowBuffer)
            world->shadowBuffers[i].flags &= ~kShadowBufferInUse;
    projector->shadowBuffer = nullptr;
}

} // namespace

void CQMode_World::CreateShadowBuffers(int32_t count, uint32_t targetHash)
{
    ReleaseShadowBuffers();
    if (count <= 0 || targetHash == 0)
        return;
    shadowBuffers.Reserve(uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        ShadowMapBuffer buffer;
        buffer.resource = new CQRenderTargetResource(0, targetHash);
        shadowBuffers.PushBack(buffer);
    }
}

void CQMode_World::BindShadowBuffers(int32_t packageId)
{
    for (uint32_t i = 0; i < shadowBuffers.Count(); ++i) {
        CQResource* resource = shadowBuffers[i].resource;
        resource->SetPackage(packageId, 0, 1);
        // Every buffer after the first renders into a target of its own of the same size.
        if (i > 0)
            resource->flags |= kResOwnCopy;
        if (g_resourceManager != nullptr && !(resource->flags & kResRegistered))
            g_resourceManager->RegisterResource(resource, 0, 1);
    }
}

void CQMode_World::ReleaseShadowBuffers()
{
    for (uint32_t i = 0; i < shadowBuffers.Count(); ++i)
        if (shadowBuffers[i].resource != nullptr)
            shadowBuffers[i].resource->Release();
    shadowBuffers.Clear();
}

void CQMode_World::ReleaseResources()
{
    for (uint32_t i = 0; i < shadowBuffers.Count(); ++i) {
        CQResource* resource = shadowBuffers[i].resource;
        if (g_resourceManager != nullptr && (resource->flags & kResRegistered))
            g_resourceManager->UnregisterResource(resource);
    }
    if (worldInstance != nullptr && worldInstanceActive)
        worldInstance->Deactivate();
    worldInstanceActive = false;
}

void CQMode_World::PrepareShadowProjectors()
{
    g_renderPassMode = kShadowActorPass;
    const uint64_t frame = bkGetFrameCounter();
    RenderBehaviourPort& port = GetRenderBehaviourPort();
    RecountHeldBuffers(this);
    for (uint32_t s = 0; s < SectorCount(); ++s) {
        CQSector* sector = SectorAt(s);
        for (uint32_t k = 0; k < sector->KindCount(kBehaviourKindShadowProjector); ++k) {
            CQBehaviourShadowMapProjector* projector = ProjectorAt(sector, k);
            if (!(projector->optionFlags & kProjectorActive))
                continue;
            // Used this frame or the last: it keeps (or takes) a buffer; unused longer, it
            // gives its buffer to the others.
            if (uint64_t(projector->frameStamp) + 1 >= frame) {
                if (projector->shadowBuffer == nullptr) {
                    if (ShadowMapBuffer* available = FirstFreeBuffer(this)) {
                        available->flags |= kShadowBufferInUse;
                        projector->shadowBuffer = available->resource;
                    }
                }
                if (projector->shadowBuffer != nullptr && projector->shadowBuffer->GetData() != nullptr)
                    port.RenderShadowProjector(this, projector);
            } else if (projector->shadowBuffer != nullptr) {
                GiveBufferBack(this, projector);
            }
        }
    }
    FlushQueuedActors();
    g_renderPassMode = kViewActorPass;
}

CQCamera* CQMode_World::SelectCurrentCamera()
{
    CQCamera* remembered = g_currentCamera;
    if (remembered == nullptr) {
        if (CQCamera* first = ViewportCamera(0))
            g_currentCamera = first;
    }
    RenderBehaviourPort& port = GetRenderBehaviourPort();
    for (uint32_t s = 0; s < SectorCount(); ++s) {
        CQSector* sector = SectorAt(s);
        for (uint32_t k = 0; k < sector->KindCount(kBehaviourKindEnvironmentMap); ++k)
            port.RenderEnvironmentMap(this, sector->KindAt(kBehaviourKindEnvironmentMap, k));
    }
    g_currentCamera = remembered;
    return remembered;
}
