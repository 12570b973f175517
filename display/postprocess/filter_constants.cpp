#include "display/postprocess/filter_constants.h"

#include "display/device/frame.h"
#include "display/materials/material.h"
#include "display/postprocess/pipeline.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "maths/scalar.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"

#include <cmath>

namespace {

// Fixed settings of the filters.
constexpr float kDofA = 3000.0f;
constexpr float kDofB = 500.0f;
constexpr float kDofBlur = 0.002f;
constexpr float kBrightPassLevel = 0.18f;
constexpr float kAdaptationScale = 1.0f;
constexpr float kAdaptationLevel = 1.0f;
constexpr float kLuminanceFinalA = 0.0f;
constexpr float kLuminanceFinalB = 100.0f;
constexpr float kLuminanceIncrease = 0.0f;
constexpr float kResultLevel = 1.0f;
constexpr float kResultA = 1.0f;
constexpr float kResultOthers = 0.0f;
constexpr float kGaussTwoPi = 6.2831854820251465f;
constexpr float kBloomVerticalAngle = 1.5707963705062866f;
constexpr float kBloomDeviation = 3.0f;
constexpr float kBloomMultiplier = 2.0f;
// Adaptation keeps 98% of the old exposure per thirtieth of a second.
constexpr float kAdaptationKeep = 0.98f;
constexpr float kAdaptationFramesPerSecond = 30.0f;

constexpr SSAOSettings kSSAODefaults = {0, 0.07f, 1.6f, 1.0f, 0, 0.0f, 0.0023456800f, 1.71f, 1, 0.0f, 0.08f, 1};
SSAOSettings g_ssaoDefaults = kSSAODefaults;
SSAOSettings g_ssao = kSSAODefaults;
constexpr uint32_t kSSAOSaved = 0x1;
constexpr uint32_t kSSAORestore = 0x2;
uint32_t g_ssaoState = 0;

// The material of the node being run, when there is one.
bdMaterial* MaterialOf(bdPostProcessNode* node)
{
    return node != nullptr ? node->material : nullptr;
}

const bdMaterialConstant* Find(bdMaterial* m, const char* name)
{
    return bdFindMaterialPixelConstant(m, m->technique, 0, HashName(name));
}

void SetScalar(bdMaterial* m, const char* name, float value)
{
    if (const bdMaterialConstant* c = Find(m, name))
        bdSetMaterialConstantFloat(m, 0, c, value);
}

void SetVector(bdMaterial* m, const char* name, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    if (const bdMaterialConstant* c = Find(m, name))
        bdSetMaterialConstant(m, 0, c, v);
}

void SetArray(bdMaterial* m, const char* name, const float (*vectors)[4], int count)
{
    if (const bdMaterialConstant* c = Find(m, name))
        bdSetMaterialConstantVector(m, 0, c, vectors, count);
}

bool Measure(const bdPostProcessTarget* target, float* width, float* height)
{
    int w = 0, h = 0;
    bdGetPostProcessTargetSize(target, &w, &h);
    *width = float(w);
    *height = float(h);
    return w > 0 && h > 0;
}

bool MeasureInput(bdPostProcessNode* node, float* width, float* height)
{
    return Measure(node->inputCount > 0 ? node->inputs[0] : nullptr, width, height);
}

void DepthTerms(float* zNum, float* zDen, float* farPlane)
{
    float nearPlane = 0, far = 0;
    bdGetNearFarPlanes(&nearPlane, &far);
    bdFilterDepthTerms(nearPlane, far, zNum, zDen);
    *farPlane = far;
}

float FrameMs()
{
    const uint64_t frequency = bGetTickFrequency();
    return frequency != 0 ? float(double(bdGetFrameTicks()) * 1000.0 / double(frequency)) : 0.0f;
}

void Spin(int32_t on, float step, float* angle, float* sine, float* cosine)
{
    if (on != 0 && step != 0.0f)
        *angle = bWrapAngle(*angle + step);
    *sine = 0.0f;
    *cosine = 1.0f;
    if (*angle != 0.0f) {
        *sine = std::sin(*angle);
        *cosine = std::cos(*angle);
    }
}

int SetBloom(bdPostProcessNode* node, float angle)
{
    bdMaterial* m = MaterialOf(node);
    float w = 0, h = 0;
    if (m == nullptr || !MeasureInput(node, &w, &h))
        return 1;
    float offsets[kFilterPatternVectors][4] = {};
    float weights[kFilterPatternVectors][4] = {};
    bdBuildBloomPattern(angle, kBloomDeviation, kBloomMultiplier, w, h, offsets, weights);
    SetArray(m, "cSampleOffsets", offsets, kFilterPatternVectors);
    SetArray(m, "cSampleWeights", weights, kFilterPatternVectors);
    return 1;
}

} // namespace

float bdFilterGaussian(float x, float y, float rho)
{
    return std::exp(-(x * x + y * y) / (2.0f * rho * rho)) / std::sqrt(kGaussTwoPi * rho * rho);
}

void bdBuildGauss5x5Pattern(float width, float height, float (*offsets)[4], float (*weights)[4])
{
    int entry = 0;
    for (int x = -2; x <= 2; ++x) {
        for (int y = -2; y <= 2; ++y) {
            if (std::abs(x) + std::abs(y) > 2)
                continue;
            offsets[entry][0] = float(x) / width;
            offsets[entry][1] = float(y) / height;
            offsets[entry][2] = offsets[entry][3] = 0.0f;
            const float g = bdFilterGaussian(float(x), float(y), 1.0f);
            for (int k = 0; k < 4; ++k)
                weights[entry][k] = g;
            ++entry;
        }
    }
}

void bdBuildBloomPattern(float angle, float deviation, float multiplier, float width, float height,
                         float (*offsets)[4], float (*weights)[4])
{
    const float tu = std::cos(angle) / width;
    const float tv = std::sin(angle) / height;
    const float w0 = multiplier * bdFilterGaussian(0.0f, 0.0f, deviation);
    for (int k = 0; k < 4; ++k)
        offsets[0][k] = 0.0f;
    weights[0][0] = weights[0][1] = weights[0][2] = w0;
    weights[0][3] = 1.0f;
    for (int i = 1; i <= 7; ++i) {
        offsets[i][0] = float(i) * tu;
        offsets[i][1] = float(i) * tv;
        offsets[i][2] = offsets[i][3] = 0.0f;
        const float g = multiplier * bdFilterGaussian(float(i), 0.0f, deviation);
        weights[i][0] = weights[i][1] = weights[i][2] = g;
        weights[i][3] = 1.0f;
    }
    for (int i = 8; i < kBloomEntries; ++i) {
        for (int k = 0; k < 4; ++k) {
            weights[i][k] = weights[i - 7][k];
            offsets[i][k] = -offsets[i - 7][k];
        }
    }
}

void bdBuildDownsample4x4Pattern(float width, float height, float (*offsets)[4])
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float* o = offsets[i * 4 + j];
            o[0] = (float(j) - 1.5f) / width;
            o[1] = (float(i) - 1.5f) / height;
            o[2] = o[3] = 0.0f;
        }
    }
}

void bdBuildLuminanceInitialPattern(float width, float height, float (*offsets)[4])
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float* o = offsets[i * 3 + j];
            o[0] = float(i - 1) / width;
            o[1] = float(j - 1) / height;
            o[2] = o[3] = 0.0f;
        }
    }
}

float bdAdaptationRate(float frameMs)
{
    return (1.0f - std::pow(kAdaptationKeep, frameMs / 1000.0f * kAdaptationFramesPerSecond)) * kAdaptationScale;
}

void bdFilterDepthTerms(float nearPlane, float farPlane, float* zNum, float* zDen)
{
    *zNum = -nearPlane * farPlane / (farPlane - nearPlane);
    *zDen = farPlane / (farPlane - nearPlane);
}

void bdResetSSAOSettings()
{
    g_ssaoDefaults = kSSAODefaults;
    g_ssao = g_ssaoDefaults;
    g_ssaoState = 0;
}

SSAOSettings* bdGetSSAOSettings()
{
    return &g_ssao;
}

int bdSetHdrFogConstants(bdPostProcessNode* node)
{
    bdMaterial* m = MaterialOf(node);
    if (m == nullptr)
        return 1;
    float zNum = 0, zDen = 0, far = 0;
    DepthTerms(&zNum, &zDen, &far);
    SetScalar(m, "cZNumerator", zNum);
    SetScalar(m, "cZDenominator", zDen);
    float start = 0, end = 0, scale = 0;
    bdGetFogRange(&start, &end, &scale);
    SetVector(m, "cFogRange", start, end, 1.0f / (end - start), 0.0f);
    int r = 0, g = 0, b = 0;
    bdGetFogColour(&r, &g, &b);
    SetVector(m, "cFogColour", float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 0.0f);
    return 1;
}

int bdSetHdrDownsample4x4Constants(bdPostProcessNode* node)
{
    bdMaterial* m = MaterialOf(node);
    float w = 0, h = 0;
    if (m == nullptr || !MeasureInput(node, &w, &h))
        return 1;
    float offsets[kFilterPatternVectors][4] = {};
    bdBuildDownsample4x4Pattern(w, h, offsets);
    SetArray(m, "cSampleOffsets", offsets, kFilterPatternVectors);
    return 1;
}

int bdSetHdrSampleLuminanceInitialConstants(bdPostProcessNode* node)
{
    bdMaterial* m = MaterialOf(node);
    float w = 0, h = 0;
    if (m == nullptr || !MeasureInput(node, &w, &h))
        return 1;
    constexpr int kEntries = 9;
    float offsets[kEntries][4] = {};
    bdBuildLuminanceInitialPattern(w, h, offsets);
    SetArray(m, "cSampleOffsets", offsets, kEntries);
    return 1;
}

int bdSetHdrSampleLuminanceFinalConstants(bdPostProcessNode* node)
{
    bdMaterial* m = MaterialOf(node);
    float w = 0, h = 0;
    if (m == nullptr || !MeasureInput(node, &w, &h))
        return 1;
    float offsets[kFilterPatternVectors][4] = {};
    bdBuildDownsample4x4Pattern(w, h, offsets);
    SetArray(m, "cSampleOffsets", offsets, kFilterPatternVectors);
    SetScalar(m, "cLuminanceFinalA", kLuminanceFinalA);
    SetScalar(m, "cLuminanceFinalB", kLuminanceFinalB);
    return 1;
}

int bdSetHdrAdaptLuminanceConstants(bdPostProcessNode* node)
{
    bdMaterial* m = MaterialOf(node);
    if (m == nullptr)
        return 1;
    SetScalar(m, "cAdaptationRate", bdAdaptationRate(FrameMs()));
    SetScalar(m, "cAdaptationLevel", kAdaptationLevel);
    return 1;
}

int bdSetHdrBrightPassFilterConstants(bdPostProcessNode* node)
{
    bdMaterial* m = MaterialOf(node);
    if (m == nullptr)
        return 1;
    const bdPostProcPipe* pipe = node->pipeline;
    SetScalar(m, "cHdrLevel", kBrightPassLevel);
    SetScalar(m, "cHdrParamA", pipe != nullptr ? pipe->hdrParams[0] : 0.0f);
    SetScalar(m, "cHdrParamB", pipe != nullptr ? pipe->hdrParams[1] : 0.0f);
    SetScalar(m, "g_fLuminanceIncrease", kLuminanceIncrease);
    return 1;
}

int bdSetHdrGauss5x5Constants(bdPostProcessNode* node)
{
    bdMaterial* m = MaterialOf(node);
    float w = 0, h = 0;
    if (m == nullptr || !MeasureInput(node, &w, &h))
        return 1;
    float offsets[kFilterPatternVectors][4] = {};
    float weights[kFilterPatternVectors][4] = {};
    bdBuildGauss5x5Pattern(w, h, offsets, weights);
    SetArray(m, "cSampleOffsets", offsets, kFilterPatternVectors);
    SetArray(m, "cSampleWeights", weights, kFilterPatternVectors);
    return 1;
}

int bdSetHdrBloomHorizontalConstants(bdPostProcessNode* node)
{
    return SetBloom(node, 0.0f);
}

int bdSetHdrBloomVerticalConstants(bdPostProcessNode* node)
{
    return SetBloom(node, kBloomVerticalAngle);
}

int bdSetHdrResultConstants(bdPostProcessNode* node)
{
    bdMaterial* m = MaterialOf(node);
    if (m == nullptr)
        return 1;
    SetScalar(m, "cHdrLevel", kResultLevel);
    SetScalar(m, "cHdrResultA", kResultA);
    SetScalar(m, "cHdrResultB", kResultOthers);
    SetScalar(m, "cHdrResultC", kResultOthers);
    SetScalar(m, "cHdrResultD", kResultOthers);
    return 1;
}

int bdSetDOFDownSampleConstants(bdPostProcessNode* node)
{
    bdMaterial* m = MaterialOf(node);
    if (m == nullptr)
        return 1;
    float zNum = 0, zDen = 0, far = 0;
    DepthTerms(&zNum, &zDen, &far);
    SetScalar(m, "cZNumerator", zNum);
    SetScalar(m, "cZDenominator", zDen);
    SetScalar(m, "cFar", far);
    return 1;
}

int bdSetDOFBlurConstants(bdPostProcessNode* node)
{
    if (bdMaterial* m = MaterialOf(node))
        SetScalar(m, "cDOFBlurParam", kDofBlur);
    return 1;
}

int bdSetDOFResultConstants(bdPostProcessNode* node)
{
    bdMaterial* m = MaterialOf(node);
    if (m == nullptr)
        return 1;
    float nearPlane = 0, far = 0;
    bdGetNearFarPlanes(&nearPlane, &far);
    SetScalar(m, "cDOFResultA", kDofA);
    SetScalar(m, "cDOFResultB", 1.0f / kDofB);
    SetScalar(m, "cDOFResultFar", far);
    return 1;
}

int bdSetSSAOPreCalcConstants(bdPostProcessNode* node)
{
    bdMaterial* m = MaterialOf(node);
    float w = 0, h = 0;
    if (m == nullptr || !Measure(node->output, &w, &h))
        return 1;
    float zNum = 0, zDen = 0, far = 0;
    DepthTerms(&zNum, &zDen, &far);
    SetVector(m, "cMiscData", zNum, zDen, 1.0f / (4.0f * h), 0.0f);
    return 1;
}

int bdSetSSAOConstants(bdPostProcessNode* node)
{
    bdMaterial* m = MaterialOf(node);
    float w = 0, h = 0;
    if (m == nullptr || !MeasureInput(node, &w, &h))
        return 1;
    const bdMaterialConstant* radius = Find(m, "cUVRadius_zRange");
    if ((g_ssao.radiusOverride != 0 || (g_ssaoState & kSSAORestore) != 0) && radius != nullptr) {
        if ((g_ssaoState & kSSAOSaved) == 0) {
            float saved[4] = {};
            bdGetMaterialConstant(m, 0, radius, saved);
            g_ssaoDefaults.uvRadius = saved[0];
            g_ssaoDefaults.depthRange = saved[1];
            g_ssaoState |= kSSAOSaved;
        }
        float value[4] = {g_ssao.uvRadius, g_ssao.depthRange, 0.0f, 0.0f};
        if ((g_ssaoState & kSSAORestore) != 0) {
            value[0] = g_ssaoDefaults.uvRadius;
            value[1] = g_ssaoDefaults.depthRange;
            g_ssaoState &= ~kSSAORestore;
        }
        bdSetMaterialConstant(m, 0, radius, value);
    }
    float horizontal = 0, vertical = 0;
    bdGetFieldOfView(&horizontal, &vertical);
    SetVector(m, "cMiscData", bdGetAspectRatio(), std::sin(vertical / 2.0f), w, 4.0f * h);
    if ((g_ssao.writeMainMisc2 != 0 || g_ssao.spinMain != 0) && Find(m, "cMiscData2") != nullptr) {
        float sine = 0, cosine = 1;
        Spin(g_ssao.spinMain, g_ssao.mainStep, &g_ssao.mainAngle, &sine, &cosine);
        SetVector(m, "cMiscData2", std::tan(horizontal / 2.0f), std::tan(vertical / 2.0f), sine, cosine);
    }
    return 1;
}

int bdSetSSAOSoftenConstants(bdPostProcessNode* node)
{
    bdMaterial* m = MaterialOf(node);
    float w = 0, h = 0;
    if (m == nullptr || !MeasureInput(node, &w, &h))
        return 1;
    SetVector(m, "cMiscData", 1.0f / w, 1.0f / h, -2.5f / w, -1.25f / h);
    return 1;
}

int bdSetSSAOCombineConstants(bdPostProcessNode* node)
{
    bdMaterial* m = MaterialOf(node);
    if (m == nullptr)
        return 1;
    float w = 0, h = 0;
    if (Find(m, "cMiscData") != nullptr && MeasureInput(node, &w, &h)) {
        float sine = 0, cosine = 1;
        if (g_ssao.spinCombine != 0)
            Spin(1, g_ssao.combineStep, &g_ssao.combineAngle, &sine, &cosine);
        SetVector(m, "cMiscData", g_ssao.combineRadius / w, g_ssao.combineRadius / h, sine, cosine);
    }
    if (Find(m, "cMiscData2") != nullptr && Measure(node->output, &w, &h))
        SetVector(m, "cMiscData2", w, h, g_ssao.combineThird, 0.0f);
    return 1;
}
