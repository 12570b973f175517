#pragma once
// A rectangle in the world showing what another camera sees: before the world is drawn it
// renders the world from a chosen camera node into a chosen render target, and when the world
// is drawn it draws the rectangle textured with that target (a monitor, a window). The
// rectangle is the trigger plane's, moved a little along its normal.

#include "engine/behaviours/trigger.h"
#include "engine/registry/value_layout.h"
#include "engine/world/render_items.h"
#include "maths/maths_types.h"

#include <cstdint>

constexpr uint32_t kCameraPlaneMatrixDirty = 0x1;
// The pass kind a camera plane's view renders as.
constexpr int kCameraPlanePassKind = 3;
// The projection offset the plane draws with when it asks for a z-bias.
constexpr float kCameraPlaneZBias = -0.02f;
constexpr int32_t kCameraPlaneOpaque = 4;

// The designer values of CameraPlane.
struct CameraPlaneSettings {
    int32_t renderPass = 1;
    NodeValue camera = {0, 0, nullptr};
    AssetValue renderTarget = {0, nullptr, 0};
    AssetValue material = {0, nullptr, 0};
    int32_t blendMode = 0;
    bool useZTest = true;
    bool drawPlane = true;
    bool useZBias = false;
    float offsetDistance = 0.0f;
    uint8_t colour[4] = {127, 127, 127, 127};
    uint8_t clearColour[4] = {0, 0, 0, 127};
    bool twoSided = false;
};
CameraPlaneSettings ReadCameraPlaneSettings(CQEntityClass* data);

struct CameraPlaneVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(CameraPlaneVertex) == 36);

class CQBehaviourCameraPlane;

// The plane's render pass as the world knows it; deleting it deletes the whole behaviour.
class CameraPlaneRenderCallback : public WorldRenderCallback {
public:
    explicit CameraPlaneRenderCallback(CQBehaviourCameraPlane* owner) : owner_(owner) {}
    ~CameraPlaneRenderCallback() override = default;
    bool AcceptsNode(CQWorldNode*) override { return true; }
    CQBehaviourCameraPlane* Owner() const { return owner_; }

private:
    CQBehaviourCameraPlane* owner_;
};

class CQBehaviourCameraPlane : public CQBehaviourTriggerPlane {
public:
    static constexpr char kClassName[] = "CQBehaviourCameraPlane";

    explicit CQBehaviourCameraPlane(CQWorldNode* node);
    ~CQBehaviourCameraPlane() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void OnAddToWorld(CQMode_World* world) override;
    // Renders the camera's view into the render target.
    void SubmitRender() override;
    // Draws the plane: in the solid list, and in the blended list.
    void DrawStage1(void* view) override;
    void DrawStage2(void* view) override;

    virtual void ApplySettings();
    virtual void BuildQuad();
    virtual bool IsFacingCamera();

    // The plane as drawn.
    void Draw();

    CameraPlaneRenderCallback RenderCallback{this};
    CameraPlaneVertex Vertices[4] = {};
    Matrix44 WorldMatrix = {};
    const float* FacingNormal = nullptr;
    uint32_t PlaneFlags = 0;

private:
    void RebuildMatrix();
};
