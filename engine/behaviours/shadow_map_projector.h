#pragma once
// A light's own shadow-map projector (kind 35): a camera at the light that draws the world's
// casters straight through the display into the projector's render target, with a depth bias
// the receivers' materials read as "cBias". The light makes it from its designer data; the
// world lends it a target while it draws.

#include "engine/core/camera.h"
#include "engine/world/light_behaviour.h"

#include <cstdint>

struct bdRenderTarget;
class CQMode_World;
class LightShadowRecord;

class ShadowMapProjector : public CQBehaviourShadowMapProjector {
public:
    static constexpr char kClassName[] = "CQBehaviourShadowMapProjector";
    static constexpr float kNear = 10.0f;
    static constexpr float kFar = 10000.0f;
    // A directional light's projection without fixed bounds.
    static constexpr float kDirectionalSize = 1000.0f;
    static constexpr uint32_t kBiasHash = 0x45708d0c;  // cBias
    // The projector's clear: alpha 127, depth 1, colour, depth and stencil.
    static constexpr uint32_t kClearFlags = 0xE0000000;

    explicit ShadowMapProjector(CQWorldNode* node);
    ~ShadowMapProjector() override;

    // Stage 2: the projection from the node's light (directional: orthographic, spot: its cone,
    // point: untouched).
    int Notify(CQMode_World* world, int stage) override;
    // Takes the light's record out of its room's tree.
    void OnRemoveFromWorld(CQMode_World* world) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;

    // Makes the render buffer current with the projector's states, bias and camera.
    virtual void BeginDraw();
    // Puts back the target, the states and the viewport drawing found.
    virtual void EndDraw();
    // The bias into the "cBias" constant of the node's prop materials that have it.
    virtual void PrepareNode(CQWorldNode* node);
    // Draws the world's casters the node's light reaches into the render buffer. Without a
    // render buffer nothing is drawn (one message).
    virtual void DrawShadowMap(CQMode_World* world);

    // The projection values the light gave (degrees, or orthographic width and height).
    bool projectionSet = false;
    float projection[2] = {0.0f, 0.0f};

    CQCamera camera;
    uint32_t cullValue = 0;
    // Receives the view-projection after each draw; the base's matrix unless given another.
    float* textureMatrix = nullptr;
    bdRenderTarget* renderBuffer = nullptr;
    bdRenderTarget* savedTarget = nullptr;
    float bias = 0.0f;
    float farDistance = kFar;
    // Nodes drawn by the last DrawShadowMap.
    uint32_t drawnCasters = 0;
    // The light's record in a render world that draws shadow maps (made at stage 2; none
    // before): through it the pipeline's shadow-map step renders this light.
    LightShadowRecord* frameRecord = nullptr;

private:
    bool toldNoBuffer_ = false;
    float savedViewport_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
