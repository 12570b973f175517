#pragma once
// Per-frame constants of the post-processing filters: each setter reads the pipeline node
// being run, measures its input 0 (or its output) and writes the constants its material's
// pass 0 declares, by name; a constant the material does not declare is skipped. Called with
// no node being run, or for a node without material, a setter does nothing. All answer 1.

#include <cstdint>

struct bdPostProcessNode;

constexpr int kFilterPatternVectors = 16;
constexpr int kGaussEntries = 13;
constexpr int kBloomEntries = 15;

// The patterns the setters write, for a measured target of width x height.
void bdBuildGauss5x5Pattern(float width, float height, float (*offsets)[4], float (*weights)[4]);
void bdBuildBloomPattern(float angle, float deviation, float multiplier, float width, float height,
                         float (*offsets)[4], float (*weights)[4]);
void bdBuildDownsample4x4Pattern(float width, float height, float (*offsets)[4]);
void bdBuildLuminanceInitialPattern(float width, float height, float (*offsets)[4]);
float bdFilterGaussian(float x, float y, float rho);
// The exposure adaptation rate for a frame of `frameMs` milliseconds.
float bdAdaptationRate(float frameMs);
void bdFilterDepthTerms(float nearPlane, float farPlane, float* zNum, float* zDen);

// The screen-space ambient occlusion settings (12 words).
struct SSAOSettings {
    int32_t radiusOverride;
    float uvRadius;
    float depthRange;
    float combineThird;
    int32_t spinMain;
    float mainAngle;
    float mainStep;
    float combineRadius;
    int32_t spinCombine;
    float combineAngle;
    float combineStep;
    int32_t writeMainMisc2;
};
void bdResetSSAOSettings();
SSAOSettings* bdGetSSAOSettings();

int bdSetHdrFogConstants(bdPostProcessNode* node);
int bdSetHdrDownsample4x4Constants(bdPostProcessNode* node);
int bdSetHdrSampleLuminanceInitialConstants(bdPostProcessNode* node);
int bdSetHdrSampleLuminanceFinalConstants(bdPostProcessNode* node);
int bdSetHdrAdaptLuminanceConstants(bdPostProcessNode* node);
int bdSetHdrBrightPassFilterConstants(bdPostProcessNode* node);
int bdSetHdrGauss5x5Constants(bdPostProcessNode* node);
int bdSetHdrBloomHorizontalConstants(bdPostProcessNode* node);
int bdSetHdrBloomVerticalConstants(bdPostProcessNode* node);
int bdSetHdrResultConstants(bdPostProcessNode* node);
int bdSetDOFDownSampleConstants(bdPostProcessNode* node);
int bdSetDOFBlurConstants(bdPostProcessNode* node);
int bdSetDOFResultConstants(bdPostProcessNode* node);
int bdSetSSAOPreCalcConstants(bdPostProcessNode* node);
int bdSetSSAOConstants(bdPostProcessNode* node);
int bdSetSSAOSoftenConstants(bdPostProcessNode* node);
int bdSetSSAOCombineConstants(bdPostProcessNode* node);
