#pragma once
// The render back end as the engine core reaches it: the recording buffers around the
// present, the per-frame vertex arrays, the stereoscopic display output, the render world's
// shared render states and the post-process pipeline. The engine's start-up installs the back
// end's own hooks; without them nothing is recorded, there is no display output and no pipeline.

#include <cstdint>

class CQCamera;
class CQDisplayContext;

class RenderPort {
public:
    virtual ~RenderPort() = default;

    // The recording buffers are unlocked only around the present: the back end's shared
    // dynamic geometry. Without a back end there are none.
    virtual void UnlockRecordingBuffers() {}
    virtual void LockRecordingBuffers() {}
    // The application core's per-frame arrays, which a world without its own draws into: the
    // 2D array of vertex format 1 holds verts2d vertices, the 3D array of format 0 verts3d.
    // Nothing without the application core.
    virtual void InitVertexArrays(int verts2d, int verts3d);
    // Both arrays empty again at the start of a frame.
    virtual void ResetVertexArrays();

    // The stereoscopic display output. Starting it says once that no back end can.
    virtual void InitDisplayOutput();
    virtual void ShutdownDisplayOutput() {}
    virtual int OutputActive() { return 0; }
    virtual int OutputStereo() { return 0; }
    virtual uint32_t OutputLayout() { return 0; }
    virtual int OutputFourWay() { return 0; }
    virtual int OutputEye() { return 0; }
    virtual int OutputRow() { return 0; }
    // The current eye's record: 16 floats of matrix, then two projection offsets; null without.
    virtual const float* OutputEyeRecord() { return nullptr; }
    virtual int OutputEyeSetting() { return 0; }
    virtual void BeginOutputFrame(int /*eye*/) {}
    // The eye a viewport draws next, with its display context and camera (either may be
    // none); by default the eye's frame begins.
    virtual void SetEye(int eye, CQDisplayContext* /*context*/, CQCamera* /*camera*/) { BeginOutputFrame(eye); }
    virtual void EndOutputFrame() {}
    virtual void SwapOutputEyes() {}

    // The render world's shared render-state block gets the display defaults, with lighting
    // off, depth function 3, alpha blend and depth write on and cull mode 0.
    virtual void InitSharedRenderStateBlock() {}

    // The post-process pipeline and the target it renders into.
    virtual void* CurrentPostProcessPipeline() { return nullptr; }
    virtual void SetPostProcessPipeline(void* /*pipeline*/) {}
    virtual void* PostProcessPipelineTarget(void* /*pipeline*/) { return nullptr; }

private:
    bool toldNoOutput_ = false;
};

// The back end in use: the installed port, else the engine's own fallback.
RenderPort& GetRenderPort();
// Installs a port (null restores the fallback); returns the previous one.
RenderPort* SetRenderPort(RenderPort* port);
