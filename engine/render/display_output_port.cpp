#include "engine/render/display_output_port.h"

void DisplayOutputPort::InitDisplayOutput()
{
    output_.Init();
}

void DisplayOutputPort::ShutdownDisplayOutput()
{
    output_.Shutdown();
}

int DisplayOutputPort::OutputActive()
{
    return output_.materialsLoaded != 0 ? 1 : 0;
}

int DisplayOutputPort::OutputStereo()
{
    // Eyes are drawn in stereo modes, and in any mode while a mode has opened the frame.
    if (output_.materialsLoaded == 0)
        return 0;
    return output_.IsStereoMode() || output_.inFrame != 0 ? 1 : 0;
}

uint32_t DisplayOutputPort::OutputLayout()
{
    return output_.modeFlags;
}

int DisplayOutputPort::OutputEye()
{
    return output_.currentEye;
}

const float* DisplayOutputPort::OutputEyeRecord()
{
    const StereoEye* eye = output_.currentEyeRecord;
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
    return output_.settings.clearOnBegin;
}

void DisplayOutputPort::BeginOutputFrame(int clear)
{
    output_.BeginFrame(clear != 0);
}

void DisplayOutputPort::SetEye(int eye, CQDisplayContext* context, CQCamera* camera)
{
    eyeOpen_ = true;
    output_.SetEye(eye <= 0 ? output_.firstEye : output_.lastEye, context, camera);
}

void DisplayOutputPort::EndOutputFrame()
{
    if (eyeOpen_) {
        eyeOpen_ = false;
        output_.FinishEye();
        return;
    }
    output_.EndFrame();
}
