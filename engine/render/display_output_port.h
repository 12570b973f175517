#pragma once
// The engine's calls to the display output (mode stack, world mode, camera, display context)
// answered by one DisplayOutput. The engine counts eyes 0 and 1 within a frame; they are the
// first and last eye of the open frame here. The world mode ends each eye with the same call
// that the mode stack ends the frame with: after an eye it finishes the eye, otherwise it ends
// the frame. Calls the display output has no counterpart for (four-way layouts, rows, eye
// swaps) keep the port's answers of 0 and do nothing. The output lives from the engine's
// start of it to the world-system shutdown, while the display and the kernel still run.

#include "engine/core/render_hooks.h"
#include "engine/render/display_output.h"

#include <memory>

constexpr int kEyeRecordFloats = 18;

class DisplayOutputPort : public RenderPort {
public:
    DisplayOutputPort() = default;
    ~DisplayOutputPort() override;
    DisplayOutputPort(const DisplayOutputPort&) = delete;
    DisplayOutputPort& operator=(const DisplayOutputPort&) = delete;

    void UnlockRecordingBuffers() override;
    void LockRecordingBuffers() override;
    void InitDisplayOutput() override;
    void ShutdownDisplayOutput() override;
    int OutputActive() override;
    int OutputStereo() override;
    uint32_t OutputLayout() override;
    int OutputEye() override;
    const float* OutputEyeRecord() override;
    int OutputEyeSetting() override;
    void BeginOutputFrame(int clear) override;
    void SetEye(int eye, CQDisplayContext* context, CQCamera* camera) override;
    void EndOutputFrame() override;
    // The layered reflection planes' shared block (engine/render/shared_render_states.h).
    void InitSharedRenderStateBlock() override;

    // The display's post-processing pipeline: the current one, switching it, and its main target.
    void* CurrentPostProcessPipeline() override;
    void SetPostProcessPipeline(void* pipeline) override;
    void* PostProcessPipelineTarget(void* pipeline) override;

    // The output while it runs, else null (every answer is then 0).
    DisplayOutput* Output() { return output_.get(); }

private:
    std::unique_ptr<DisplayOutput> output_;
    bool eyeOpen_ = false;
    float eyeRecord_[kEyeRecordFloats] = {};
};
