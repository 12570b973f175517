#include "engine/render/display_output_port.h"

#include "display/materials/material.h"
#include "display/postprocess/pipeline.h"
#include "engine/render/shared_geometry.h"
#include "engine/render/shared_render_states.h"
#include "platform/kernel/log/messages.h"

#include <new>

DisplayOutputPort::~DisplayOutputPort() = default;

void DisplayOutputPort::UnlockRecordingBuffers()
{
    UnlockSharedGeometry();
}

void DisplayOutputPort::LockRecordingBuffers()
{
    LockSharedGeometry();
}

void DisplayOutputPort::InitDisplayOutput()
{
    if (output_ == nullptr)
        output_.reset(new (std::nothrow) DisplayOutput());
    if (output_ == nullptr) {
        bkMessage("DisplayOutputPort::InitDisplayOutput: no memory for the display output\n");
        return;
    }
    output_->Init();
}

void DisplayOutputPort::ShutdownDisplayOutput()
{
    if (output_ == nullptr)
        return;
    output_->Shutdown();
    output_.reset();
    eyeOpen_ = false;
}

int DisplayOutputPort::OutputActive()
{
    return output_ != nullptr && output_->materialsLoaded != 0 ? 1 : 0;
}

int DisplayOutputPort::OutputStereo()
{
    // Eyes are drawn in stereo modes, and in any mode while a mode has opened the frame.
    if (OutputActive() == 0)
        return 0;
    return output_->IsStereoMode() || output_->inFrame != 0 ? 1 : 0;
}

uint32_t DisplayOutputPort::OutputLayout()
{
    return output_ != nullptr ? output_->modeFlags : 0;
}

int DisplayOutputPort::OutputEye()
{
    return output_ != nullptr ? output_->currentEye : 0;
}

const float* DisplayOutputPort::OutputEyeRecord()
{
    const StereoEye* eye = output_ != nullptr ? output_->currentEyeRecord : nullptr;
    if (eye == nullptr)
        return nullptr;
    for (int i = 0; i < 16; ++i)
        eyeRecord_[i] = eye->viewOffset.m[i / 4][i % 4];
    eyeRecord_[16] = eye->projectionOffset.m[3][0];
    eyeRecord_[17] = eye->projectionOffset.m[3][1];
    return eyeRecord_;
}

int DisplayOutputPort::OutputEyeSetting()
{
    return output_ != nullptr ? output_->settings.clearOnBegin : 0;
}

void DisplayOutputPort::BeginOutputFrame(int clear)
{
    if (output_ != nullptr)
        output_->BeginFrame(clear != 0);
}

void DisplayOutputPort::SetEye(int eye, CQDisplayContext* context, CQCamera* camera)
{
    if (output_ == nullptr)
        return;
    eyeOpen_ = true;
    output_->SetEye(eye <= 0 ? output_->firstEye : output_->lastEye, context, camera);
}

void DisplayOutputPort::InitSharedRenderStateBlock()
{
    InitLayeredPlaneStateBlock();
}

void DisplayOutputPort::EndOutputFrame()
{
    if (output_ == nullptr)
        return;
    if (eyeOpen_) {
        eyeOpen_ = false;
        output_->FinishEye();
        return;
    }
    output_->EndFrame();
}

void* DisplayOutputPort::CurrentPostProcessPipeline()
{
    return bdGetPostProcessPipeline();
}

void DisplayOutputPort::SetPostProcessPipeline(void* pipeline)
{
    // Modes hand back the pipeline they found when they leave; with no change there is
    // nothing to switch and the current render target stays.
    if (pipeline == bdGetPostProcessPipeline())
        return;
    bdSetPostProcessPipeline(static_cast<bdPostProcPipe*>(pipeline), pipeline != nullptr ? 1 : 0, 0);
}

void* DisplayOutputPort::PostProcessPipelineTarget(void* pipeline)
{
    return bdGetPostProcessPipelineTarget(pipeline);
}
