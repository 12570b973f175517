#pragma once
// A render view: a camera and the render contexts recorded for it. Once a frame it plays every
// context, into one viewport or into several scissored viewport rectangles, and leaves the
// device with the display's default state.

#include "engine/render/render_context.h"
#include "maths/maths_types.h"

#include <cstdint>

struct AllocParams;

constexpr uint16_t kViewCameraFlag = 0x1;
constexpr uint16_t kViewUseRects = 0x2;

class RenderView {
public:
    RenderView() { Reset(); }
    ~RenderView() { FreeContexts(); }
    RenderView(const RenderView&) = delete;
    RenderView& operator=(const RenderView&) = delete;

    void Reset();
    void SetCamera(const Matrix44& view, const Matrix44& projection, float fieldOfView, float second,
                   float further0, float further1, float depthBias, int flag);
    // 1 on success, 0 when the contexts cannot be allocated.
    int SetContextCount(int count, const AllocParams* params);
    void FreeContexts();
    void Render();

    RenderContext* contexts = nullptr;
    uint8_t contextCount = 0;
    uint8_t viewportRectCount = 0;
    uint16_t flags = kViewUseRects;
    const ViewportRect* viewportRects = nullptr;
    float fieldOfView = 0.0f;
    float secondValue = 0.0f;
    float focal = 0.0f;  // 1 / tan(field of view / 2)
    Vector4 cameraPosition{0.0f, 0.0f, 0.0f, 1.0f};
    Matrix44 projection;
    Matrix44 viewProjection;
    Matrix44 view;
    Matrix44 projectionInverse;
    Matrix44 viewInverse;
    Matrix44 viewProjectionTransposed;
    Matrix44 viewTransposed;
    Matrix44 projectionTransposed;
    float furtherValues[2] = {0.0f, 0.0f};
    void* contextBlock = nullptr;
};
