#include "engine/render/display_output.h"

#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/draw/draw_2d.h"
#include "display/materials/material.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/core/display_context.h"
#include "engine/core/render_hooks.h"
#include "engine/core/settings.h"
#include "engine/resources/resource_manager.h"
#include "engine/resources/small_resources.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

// 1.333 and 0.666 are the nearest floats to those decimals, as the displays were tuned.
constexpr StereoPresetRow kPresets[kStereoPresetCount] = {
    {1, 100.0f, 0, 1.0f, 1.0f, 0.0f},        {1, 37.5f, 0, 1.0f, 1.0f, 0.0f},
    {1, 37.5f, 1, 1.333f, 0.5f, 0.0f},       {1, 47.0f, 1, 1.333f, 0.5f, 0.0f},
    {0, 82.05f, 1, 1.333f, 1.0f, 0.5f},      {0, 109.4f, 1, 1.333f, 1.0f, 0.5f},
    {0, 110.8f, 0, 1.5f, 1.0f, 0.5f},        {0, 120.473f, 0, 1.5f, 1.0f, 0.5f},
    {3, 30.5f, 0, 1.333f, 0.5f, 0.0f},       {1, 50.0f, 0, 1.333f, 0.666f, 0.5f},
    {1, 100.6475f, 0, 1.333f, 0.5f, 0.5f},   {0, 133.406f, 1, 1.0f, 0.5f, 0.5f},
    {0, 144.328f, 1, 1.0f, 0.5f, 0.5f},      {0, 161.544f, 1, 1.0f, 0.5f, 0.5f},
    {0, 144.328f, 1, 1.0f, 0.5f, 0.5f},      {4, 914.0f, 0, 1.0f, 1.0f, 1.0f},
    {7, 80.0f, 0, 1.0f, 1.0f, 0.5f},         {6, 91.895f, 0, 1.0f, 1.0f, 0.0f},
    {8, 30.5f, 0, 1.333f, 0.5f, 0.0f},       {8, 40.8f, 0, 1.333f, 0.5f, 0.0f},
    {8, 44.5f, 0, 1.333f, 0.5f, 0.0f},       {8, 110.8f, 0, 1.333f, 1.0f, 1.0f},
    {9, 88.55f, 0, 1.0f, 0.5f, 0.5f},        {0, 110.8f, 0, 1.5f, 1.0f, 0.5f},
    {0, 110.8f, 0, 1.5f, 1.0f, 0.5f},        {0, 110.8f, 0, 1.5f, 1.0f, 0.5f},
};

constexpr float kColourTable[5][3] = {{1, 0, 0}, {1, -1, 0}, {1, 0, -1}, {1, 1, 0}, {0, 1, 0}};

constexpr const char* kStereoscopyMaterial = "mat_stock_stereoscopy";
constexpr const char* kOscillatingMaterial = "mat_stock_stereoscopy_oscillating";
constexpr const char* kSpecialClearMaterial = "mat_stock_specialclear";

constexpr float kFovDegreesToRadians = 0.017453292f;
constexpr int kOutputColourBits = 32;
constexpr int kOutputDepthBits = 32;
constexpr uint32_t kOutputDepthOption = 0x1;
constexpr uint32_t kClearAll = kBindClearColour | kBindClearDepth | kBindClearStencil;
constexpr uint32_t kDepthSurfaceTexture = 0x100;
constexpr int kFullChannel = 127;

// A boot setting as a whole decimal number; text that is not one reads as the default.
int SettingNumber(const char* longKey, const char* shortKey, int defaultValue)
{
    const char* text = GetSettingString(longKey, shortKey, nullptr);
    if (text == nullptr)
        return defaultValue;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || value < INT_MIN || value > INT_MAX)
        return defaultValue;
    while (*end == ' ' || *end == '\t')
        ++end;
    return *end == 0 ? int(value) : defaultValue;
}

int StereoscopySupport()
{
    return SettingNumber("stereoscopySupport", "s3d", 0);
}

void SetIdentity(Matrix44& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = r == c ? 1.0f : 0.0f;
}

int DisplayWidth()
{
    return bdDisplay().width;
}

int DisplayHeight()
{
    return bdDisplay().height;
}

void* ActivePipeline()
{
    return GetRenderPort().CurrentPostProcessPipeline();
}

CQMaterialResource* MakeMaterialHandle(const char* name)
{
    auto* handle = new (std::nothrow) CQMaterialResource(kAnyPackage, name);
    if (handle == nullptr || g_resourceManager == nullptr)
        return handle;
    // The manager may hand back an equal handle that already exists.
    return static_cast<CQMaterialResource*>(g_resourceManager->RegisterResource(handle, 1, 1));
}

void DropMaterialHandle(CQMaterialResource*& handle)
{
    if (handle == nullptr)
        return;
    if (g_resourceManager != nullptr)
        g_resourceManager->UnregisterResource(handle);
    handle->Release();
    handle = nullptr;
}

uint32_t MiscDataHash(int which)
{
    static const uint32_t hashes[3] = {HashName("cMiscData"), HashName("cMiscData2"), HashName("cMiscData3")};
    return hashes[which];
}

void SetPixelConstant(bdMaterial* material, int technique, uint32_t nameHash, const float values[4])
{
    const bdMaterialConstant* entry = bdFindMaterialPixelConstant(material, technique, 0, nameHash);
    if (entry != nullptr)
        bdSetMaterialConstant(material, 0, entry, values);
}

} // namespace

const StereoPresetRow* StereoPresetTable()
{
    return kPresets;
}

float ConvergenceBlend(float nearDistance, float baseDistance, float farDistance, float blend)
{
    const float b = std::fabs(blend);
    if (blend > 0.0f)
        return b * nearDistance + (1.0f - b) * baseDistance;
    if (blend < 0.0f)
        return b * farDistance + (1.0f - b) * baseDistance;
    return baseDistance;
}

StereoEye::StereoEye()
{
    SetIdentity(viewOffset);
    SetIdentity(projectionOffset);
}

const float (*DisplayOutput::ColourTable())[3]
{
    return kColourTable;
}

DisplayOutput::DisplayOutput() = default;

DisplayOutput::~DisplayOutput()
{
    // Handles still held go back to the manager with the object.
    if (materialsLoaded != 0)
        ReleaseMaterials();
}

void DisplayOutput::Init()
{
    savedTarget = nullptr;
    CreateTarget();
    header.Init();
    compositionMaterial = stereoscopyMaterial;
    SetPreset(SettingNumber("stereoscopyPreset", "s3dp", 0), true);
}

void DisplayOutput::Shutdown()
{
    if (savedTarget != nullptr)
        bdDisplay().defaultTarget = savedTarget;
    if (outputTarget != nullptr)
        bdDeleteRenderTarget(outputTarget);
    outputTarget = nullptr;
}

void DisplayOutput::CreateTarget()
{
    int width = uint16_t(SettingNumber("stereoscopyRTWidth", "s3drtw", 0));
    int height = uint16_t(SettingNumber("stereoscopyRTHeight", "s3drth", 0));
    if (width == 0)
        width = DisplayWidth();
    if (height == 0)
        height = DisplayHeight();
    const bool withDepth = settings.mode == kOutputModeDepth;
    outputTarget = bdCreateRenderTarget(width, height, kOutputColourBits, withDepth ? kOutputDepthBits : 0,
                                        withDepth ? kOutputDepthOption : 0, 1, nullptr);
}

int DisplayOutput::SetPreset(int preset, bool applyDepthLimit)
{
    if (StereoscopySupport() == 0)
        return 0;
    // A preset from the command line may lie outside the table.
    if (preset < 0 || preset >= kStereoPresetCount) {
        bkMessage("DisplayOutput::SetPreset: preset %d is outside 0..%d; the output stays as it was\n", preset,
                  kStereoPresetCount - 1);
        return 0;
    }
    const StereoPresetRow& row = kPresets[preset];
    if (row.mode == kOutputModeRefused) {
        bkMessage("DisplayOutput::SetPreset: preset %d names mode %d, which no display takes\n", preset, row.mode);
        return 0;
    }
    settings.preset = preset;
    settings.mode = row.mode;
    settings.screenWidth = row.screenWidth;
    settings.swapEyes = row.swapEyes;
    settings.compositionParameter = row.compositionParameter;
    settings.depthLimit = row.depthLimit;
    settings.convergenceBlend = row.convergenceBlend;
    if (preset == 0) {
        Enable(false);
        return 1;
    }
    if (applyDepthLimit) {
        const float amount = settings.depthAmount;
        const float limit = settings.depthLimit;
        if (amount == 0.0f)
            settings.depthScale = 1.0f;
        else if (amount > limit)
            settings.depthScale = limit / amount;
        else
            settings.depthScale = amount;
    }
    SetMode(row.mode);
    Enable(true);
    return 1;
}

void DisplayOutput::SetMode(int mode)
{
    if (mode == kOutputModeRefused)
        return;
    settings.mode = mode;
    if (mode == kOutputModeDepth) {
        modeFlags = kOutputSingleWithDepth | kOutputMiscData2 | kOutputMiscData3;
    } else if (mode == kOutputModeSequential) {
        modeFlags = 0;
    } else {
        modeFlags = kOutputEyeSplit | ((mode == 1 || mode == 5) ? kOutputTopBottom : kOutputSideBySide);
        if (mode == kOutputModeColourAnaglyph)
            modeFlags |= kOutputMiscData2;
    }
    // Only mode 6 needs a depth surface on the output target: the target changes with it.
    const bool depthChanges = (mode == kOutputModeDepth) != (previousMode == kOutputModeDepth);
    if (mode != previousMode && depthChanges && outputTarget != nullptr) {
        bdDeleteRenderTarget(outputTarget);
        outputTarget = nullptr;
        bdDisplayRecord& d = bdDisplay();
        if (savedTarget != nullptr)
            d.defaultTarget = savedTarget;
        if (d.defaultTarget != nullptr)
            bdSetRenderTarget(d.defaultTarget, 0, 0, 0, 0, 1.0f, 0, 0);
    }
    if (outputTarget == nullptr)
        CreateTarget();
    previousMode = mode;
}

void DisplayOutput::Enable(bool on)
{
    leftEye = rightEye = kEyeNone;
    if (on) {
        if (materialsLoaded == 0) {
            stereoscopyMaterial = MakeMaterialHandle(kStereoscopyMaterial);
            oscillatingMaterial = MakeMaterialHandle(kOscillatingMaterial);
            specialClearMaterial = MakeMaterialHandle(kSpecialClearMaterial);
        }
        compositionMaterial = stereoscopyMaterial;
        materialsLoaded = 1;
        if ((modeFlags & kOutputSingleWithDepth) != 0) {
            leftEye = rightEye = kEyeSingle;
        } else {
            leftEye = kEyeLeft;
            rightEye = kEyeRight;
        }
    } else if (materialsLoaded != 0) {
        ReleaseMaterials();
    }
    SetEye(leftEye, nullptr, nullptr);
}

void DisplayOutput::ReleaseMaterials()
{
    DropMaterialHandle(stereoscopyMaterial);
    DropMaterialHandle(oscillatingMaterial);
    DropMaterialHandle(specialClearMaterial);
    compositionMaterial = nullptr;
    materialsLoaded = 0;
}

bool DisplayOutput::IsStereoMode() const
{
    const int mode = settings.mode;
    return mode == 4 || mode == 5 || mode == 6 || mode == 7 || mode == 9;
}

void DisplayOutput::PrepareTarget(bool clear)
{
    bdDisplayRecord& d = bdDisplay();
    // Without an output target the frame goes straight to the back buffer: a null default
    // target would leave every pass of the frame without one.
    if (outputTarget == nullptr)
        return;
    void* pipeline = ActivePipeline();
    if (pipeline == nullptr)
        bdSetRenderTarget(outputTarget, 0, 0, 0, 0, 1.0f, 0, clear ? kClearAll : 0);
    else if (clear)
        bdSetRenderTarget(bdGetPostProcessPipelineTarget(pipeline), 0, 0, 0, 0, 1.0f, 0, kClearAll);
    savedTarget = bdGetBackBufferTarget();
    d.defaultTarget = outputTarget;
}

void DisplayOutput::BeginFrame(bool clear)
{
    firstEye = leftEye;
    lastEye = rightEye;
    inFrame = 1;
    PrepareTarget(clear);
}

void DisplayOutput::SetEye(int eye, CQDisplayContext* displayContext, const CQCamera* camera)
{
    currentEye = eye;
    currentEyeRecord = eye >= 0 && eye < kEyeRecords ? &eyes[eye] : nullptr;
    rightEyeFlag = eye == kEyeRight ? 1 : 0;
    const int displayWidth = DisplayWidth();
    const int displayHeight = DisplayHeight();
    if ((eye == kEyeLeft || eye == kEyeRight) && currentEyeRecord != nullptr) {
        StereoEye& record = *currentEyeRecord;
        record.projectionOffset.m[3][1] = 0.0f;
        eyeSign = ((eye == kEyeRight) != (settings.swapEyes == 1)) ? 1 : 0;
        const float g = eyeSign == 1 ? 1.0f : -1.0f;
        depth = settings.depthScale * settings.depthAmount;
        convergenceDistance = ConvergenceBlend(settings.nearConvergence, settings.baseConvergence,
                                               settings.farConvergence, settings.convergenceBlend);
        if (camera != nullptr) {
            const float t = std::tan(camera->fovH * 0.5f * kFovDegreesToRadians);
            viewDistanceRatio = (settings.screenWidth * 0.5f * (1.0f / t)) / convergenceDistance;
            record.viewOffset.m[3][0] = depth * (settings.eyeSeparation * 0.5f * g) / viewDistanceRatio;
            record.projectionOffset.m[3][0] = g * (settings.eyeSeparation / settings.screenWidth) * depth;
        } else {
            record.viewOffset.m[3][0] = 0.0f;
            record.projectionOffset.m[3][0] = 0.0f;
        }
        if (eye == kEyeRight) {
            if ((modeFlags & kOutputTopBottom) != 0) {
                if (displayHeight != 0)
                    record.projectionOffset.m[3][1] += 2.0f / float(displayHeight);
            } else if ((modeFlags & kOutputSideBySide) != 0) {
                if (displayWidth != 0)
                    record.projectionOffset.m[3][0] += -2.0f / float(displayWidth);
            }
        }
    } else {
        eyeSign = 2;
    }

    void* pipeline = ActivePipeline();
    if (eye == kEyeRight && pipeline != nullptr) {
        bdResetViewport();
        bdSetRenderTarget(bdGetPostProcessPipelineTarget(pipeline), 0, 0, 0, 0, 1.0f, 0, 0);
        bdResetViewport();
        if (outputTarget != nullptr)
            outputTarget->flags |= kOutputTargetRightEyeMark;
    } else if (outputTarget != nullptr) {
        outputTarget->flags &= ~kOutputTargetRightEyeMark;
    }

    if (settings.mode != kOutputModeSequential && eye == kEyeRight && displayContext != nullptr &&
        (displayContext->flags & kDisplayContextClearDepth) == 0)
        bdClear(0, 0, 0, 0, 1.0f, 0, kClearDepth);

    if (settings.layerOffset2D != 0) {
        float dx = 0.0f, dy = 0.0f;
        if (eye == kEyeLeft && settings.mode != kOutputModeSideBySide) {
            const int targetWidth = outputTarget != nullptr ? outputTarget->width : displayWidth;
            const int targetHeight = outputTarget != nullptr ? outputTarget->height : displayHeight;
            if ((modeFlags & kOutputTopBottom) != 0) {
                if (targetHeight != 0)
                    dy = -2.0f / float(targetHeight);
            } else if (targetWidth != 0) {
                dx = 2.0f / float(targetWidth);
            }
        }
        bdSet2DOffset(dx, dy, 1);
    }
}

void DisplayOutput::FinishEye()
{
    if (settings.mode != kOutputModeSequential)
        return;
    Compose();
    bdResetViewportToDisplay();
    // The right eye starts on a cleared target, never on the left eye's picture.
    if (currentEye == kEyeLeft)
        PrepareTarget(true);
}

void DisplayOutput::EndFrame()
{
    firstEye = lastEye = kEyeNone;
    inFrame = 0;
    if (settings.mode != kOutputModeSequential)
        Compose();
    void* pipeline = ActivePipeline();
    if (pipeline != nullptr) {
        bdSetRenderTarget(bdGetPostProcessPipelineTarget(pipeline), 0, 0, 0, 0, 1.0f, 0, 0);
        bdResetViewportToDisplay();
        bdSetRenderTarget(bdDisplay().defaultTarget, 0, 0, 0, 0, 1.0f, 0, 0);
    }
}

void DisplayOutput::Compose()
{
    if (outputTarget == nullptr || compositionMaterial == nullptr)
        return;
    bdMaterial* material = compositionMaterial->GetMaterial();
    if (material == nullptr)
        return;
    const int mode = settings.mode;
    if (mode == kOutputModeDepth) {
        header.Update(settings.baseConvergence, settings.nearConvergence, depth);
        header.Bind();
    }
    // The technique is chosen before its constants are looked up, so that a mode change
    // composes its first frame with its own constants.
    bdSetMaterialTechnique(material, mode);
    const int technique = material->technique;
    const float w = mode == kOutputModeSequential && currentEye == kEyeLeft ? 1.0f : 0.0f;
    const float misc[4] = {float(DisplayWidth()), float(DisplayHeight()), settings.compositionParameter, w};
    SetPixelConstant(material, technique, MiscDataHash(0), misc);
    if ((modeFlags & kOutputMiscData2) != 0) {
        float misc2[4];
        if (mode == kOutputModeDepth) {
            misc2[0] = header.deviceDepth[0];
            misc2[1] = header.deviceDepth[1];
            misc2[2] = 0.0f;
            misc2[3] = 0.0f;
        } else {
            const float* colour = kColourTable[settings.colourIndex];
            misc2[0] = colour[0];
            misc2[1] = colour[1];
            misc2[2] = colour[2];
            misc2[3] = settings.colourWeight;
        }
        SetPixelConstant(material, technique, MiscDataHash(1), misc2);
    }
    if ((modeFlags & kOutputMiscData3) != 0)
        SetPixelConstant(material, technique, MiscDataHash(2), header.offsetPair);

    bdDisplayRecord& d = bdDisplay();
    if (savedTarget != nullptr)
        d.defaultTarget = savedTarget;
    if (d.defaultTarget != nullptr)
        bdSetRenderTarget(d.defaultTarget, 0, 0, 0, 0, 1.0f, 0, 0);

    bdBeginMaterial(material, nullptr, 0);
    bdBeginMaterialPassDefault(material, 0, nullptr, 0);
    bdSetRenderTargetTexture(outputTarget, 0, 0);
    if ((modeFlags & kOutputSingleWithDepth) != 0)
        bdSetRenderTargetTexture(outputTarget, kComposeDepthStage, kDepthSurfaceTexture);
    bdPushRenderState(kRsDepthWrite, 0, 0);
    bdResetViewportToDisplay();
    bdDrawQuad2D(bdKeepStageTexture(), 1.0f, 1.0f, 0.0f,
                 mode == kOutputModeSequential ? kComposeSequentialQuadFlags : kComposeQuadFlags, kFullChannel,
                 kFullChannel, kFullChannel, kFullChannel, nullptr);
    bdPopRenderState(kRsDepthWrite);
    bdEndMaterialPass(nullptr, material, 0);
    bdEndMaterial(material, nullptr, 1, 0);
    if (mode == kOutputModeDepth) {
        bdSetTexture(kComposeDepthStage, nullptr);
        DepthHeader::Unbind();
    }
}
