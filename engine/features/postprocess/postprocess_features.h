#pragma once
// Post-processing filter features: each filter action sets the shader constants of one kind
// of full-screen pass on the pipeline node being run (a filter outside a pipeline node does
// nothing); faProcessHDR writes the current pipeline's two HDR values, unless the pipeline
// fixes them, and runs it. The filter classes have no parameters.

#include <cstdint>

#include "display/postprocess/filter_constants.h"
#include "display/postprocess/pipeline.h"
#include "engine/features/engine_features.h"
#include "engine/features/logic/logic_features.h"

// Name hashes of the features (HashName of each name), the tables' sort keys.
constexpr uint32_t kProcessHDRHash = 0xc62611c1;  // faProcessHDR
constexpr uint32_t kPostProcessingFilterDOFDownSampleHash = 0x33cafa6d;  // faPostProcessingFilterDOFDownSample
constexpr uint32_t kPostProcessingFilterDOFBlurHash = 0xfb087657;  // faPostProcessingFilterDOFBlur
constexpr uint32_t kPostProcessingFilterDOFResultHash = 0x7dbc3287;  // faPostProcessingFilterDOFResult
constexpr uint32_t kPostProcessingFilterHdrFogHash = 0xc782771b;  // faPostProcessingFilterHdrFog
constexpr uint32_t kPostProcessingFilterHdrDownsample4x4Hash = 0x3a6f4057;  // faPostProcessingFilterHdrDownsample4x4
constexpr uint32_t kPostProcessingFilterHdrSampleLuminanceInitialHash = 0x1cb65c03;  // faPostProcessingFilterHdrSampleLuminanceInitial
constexpr uint32_t kPostProcessingFilterHdrSampleLuminanceFinalHash = 0xfb6bcac7;  // faPostProcessingFilterHdrSampleLuminanceFinal
constexpr uint32_t kPostProcessingFilterHdrAdaptLuminanceHash = 0xaea347c2;  // faPostProcessingFilterHdrAdaptLuminance
constexpr uint32_t kPostProcessingFilterHdrBrightPassFilterHash = 0xadd3c97f;  // faPostProcessingFilterHdrBrightPassFilter
constexpr uint32_t kPostProcessingFilterHdrGauss5x5Hash = 0xb16ab787;  // faPostProcessingFilterHdrGauss5x5
constexpr uint32_t kPostProcessingFilterHdrBloomRTHorizontalHash = 0x25119e2b;  // faPostProcessingFilterHdrBloomRTHorizontal
constexpr uint32_t kPostProcessingFilterHdrBloomRTVerticalHash = 0xf71134c1;  // faPostProcessingFilterHdrBloomRTVertical
constexpr uint32_t kPostProcessingFilterHdrResultHash = 0xd13f4cac;  // faPostProcessingFilterHdrResult
constexpr uint32_t kPostProcessingFilterSSAOPreCalcHash = 0xc433d2d0;  // faPostProcessingFilterSSAOPreCalc
constexpr uint32_t kPostProcessingFilterSSAOHash = 0x4841f07d;  // faPostProcessingFilterSSAO
constexpr uint32_t kPostProcessingFilterSSAOSoftenHash = 0x22aa15c9;  // faPostProcessingFilterSSAOSoften
constexpr uint32_t kPostProcessingFilterSSAOCombineHash = 0xc2042e74;  // faPostProcessingFilterSSAOCombine
constexpr uint32_t kPostProcessingFilterZvRenderDownsampleHash = 0x31229179;  // faPostProcessingFilterZvRenderDownsample
constexpr uint32_t kPostProcessingFilterZvRenderBloomRescaleLuminanceHash = 0xe27fd76b;  // faPostProcessingFilterZvRenderBloomRescaleLuminance
constexpr uint32_t kPostProcessingFilterZvRenderBloomBlurHorizontalHash = 0x86358765;  // faPostProcessingFilterZvRenderBloomBlurHorizontal
constexpr uint32_t kPostProcessingFilterZvRenderBloomBlurVerticalHash = 0x95d711fe;  // faPostProcessingFilterZvRenderBloomBlurVertical
constexpr uint32_t kPostProcessingFilterZvRenderBloomResultHash = 0x97757b47;  // faPostProcessingFilterZvRenderBloomResult

struct ProcessHDRParams {
    float hdrFirst;
    float hdrSecond;
};
class faProcessHDR : public EngineFeature<faProcessHDR, CQActionListEntry, ProcessHDRParams, kEngineFeatureProcessHDR> {
public:
    static constexpr char kName[] = "faProcessHDR";
    static constexpr uint32_t kLayoutId = 0x87CC467D;
    static void SetDefaults(ProcessHDRParams* p)
    {
        p->hdrFirst = 0.9f;
        p->hdrSecond = 2.0f;
    }
};
FeatureParamList ProcessHDRParamList();
// Answers 1 when a pipeline ran.
int ExecuteProcessHDR(CQFunctionActionParms* instance);

// A filter class: the bare entry under its own name.
template <EngineFeatureClass Index, const char* Name>
class PostProcessingFilterFeature
    : public EngineFeature<PostProcessingFilterFeature<Index, Name>, CQActionListEntry, NoFeatureParams, Index> {
public:
    static constexpr const char* kName = Name;
    static constexpr uint32_t kLayoutId = 0;
    static void SetDefaults(NoFeatureParams*) {}
};

// A filter's execute function: its setter on the node being run, answering the setter's result.
template <int (*Setter)(bdPostProcessNode*)>
int ExecutePostProcessingFilter(CQFunctionActionParms*)
{
    return Setter(bdGetPostProcessNodeBeingRun());
}
// The filters kept for content that names them; they set nothing.
int ExecuteEmptyPostProcessingFilter(CQFunctionActionParms* instance);

inline constexpr char kPostProcessingFilterDOFDownSampleName[] = "faPostProcessingFilterDOFDownSample";
inline constexpr char kPostProcessingFilterDOFBlurName[] = "faPostProcessingFilterDOFBlur";
inline constexpr char kPostProcessingFilterDOFResultName[] = "faPostProcessingFilterDOFResult";
inline constexpr char kPostProcessingFilterHdrFogName[] = "faPostProcessingFilterHdrFog";
inline constexpr char kPostProcessingFilterHdrDownsample4x4Name[] = "faPostProcessingFilterHdrDownsample4x4";
inline constexpr char kPostProcessingFilterHdrSampleLuminanceInitialName[] = "faPostProcessingFilterHdrSampleLuminanceInitial";
inline constexpr char kPostProcessingFilterHdrSampleLuminanceFinalName[] = "faPostProcessingFilterHdrSampleLuminanceFinal";
inline constexpr char kPostProcessingFilterHdrAdaptLuminanceName[] = "faPostProcessingFilterHdrAdaptLuminance";
inline constexpr char kPostProcessingFilterHdrBrightPassFilterName[] = "faPostProcessingFilterHdrBrightPassFilter";
inline constexpr char kPostProcessingFilterHdrGauss5x5Name[] = "faPostProcessingFilterHdrGauss5x5";
inline constexpr char kPostProcessingFilterHdrBloomRTHorizontalName[] = "faPostProcessingFilterHdrBloomRTHorizontal";
inline constexpr char kPostProcessingFilterHdrBloomRTVerticalName[] = "faPostProcessingFilterHdrBloomRTVertical";
inline constexpr char kPostProcessingFilterHdrResultName[] = "faPostProcessingFilterHdrResult";
inline constexpr char kPostProcessingFilterSSAOPreCalcName[] = "faPostProcessingFilterSSAOPreCalc";
inline constexpr char kPostProcessingFilterSSAOName[] = "faPostProcessingFilterSSAO";
inline constexpr char kPostProcessingFilterSSAOSoftenName[] = "faPostProcessingFilterSSAOSoften";
inline constexpr char kPostProcessingFilterSSAOCombineName[] = "faPostProcessingFilterSSAOCombine";
inline constexpr char kPostProcessingFilterZvRenderDownsampleName[] = "faPostProcessingFilterZvRenderDownsample";
inline constexpr char kPostProcessingFilterZvRenderBloomRescaleLuminanceName[] = "faPostProcessingFilterZvRenderBloomRescaleLuminance";
inline constexpr char kPostProcessingFilterZvRenderBloomBlurHorizontalName[] = "faPostProcessingFilterZvRenderBloomBlurHorizontal";
inline constexpr char kPostProcessingFilterZvRenderBloomBlurVerticalName[] = "faPostProcessingFilterZvRenderBloomBlurVertical";
inline constexpr char kPostProcessingFilterZvRenderBloomResultName[] = "faPostProcessingFilterZvRenderBloomResult";

using faPostProcessingFilterDOFDownSample =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterDOFDownSample, kPostProcessingFilterDOFDownSampleName>;
using faPostProcessingFilterDOFBlur =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterDOFBlur, kPostProcessingFilterDOFBlurName>;
using faPostProcessingFilterDOFResult =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterDOFResult, kPostProcessingFilterDOFResultName>;
using faPostProcessingFilterHdrFog =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterHdrFog, kPostProcessingFilterHdrFogName>;
using faPostProcessingFilterHdrDownsample4x4 =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterHdrDownsample4x4, kPostProcessingFilterHdrDownsample4x4Name>;
using faPostProcessingFilterHdrSampleLuminanceInitial =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterHdrSampleLuminanceInitial, kPostProcessingFilterHdrSampleLuminanceInitialName>;
using faPostProcessingFilterHdrSampleLuminanceFinal =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterHdrSampleLuminanceFinal, kPostProcessingFilterHdrSampleLuminanceFinalName>;
using faPostProcessingFilterHdrAdaptLuminance =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterHdrAdaptLuminance, kPostProcessingFilterHdrAdaptLuminanceName>;
using faPostProcessingFilterHdrBrightPassFilter =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterHdrBrightPassFilter, kPostProcessingFilterHdrBrightPassFilterName>;
using faPostProcessingFilterHdrGauss5x5 =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterHdrGauss5x5, kPostProcessingFilterHdrGauss5x5Name>;
using faPostProcessingFilterHdrBloomRTHorizontal =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterHdrBloomRTHorizontal, kPostProcessingFilterHdrBloomRTHorizontalName>;
using faPostProcessingFilterHdrBloomRTVertical =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterHdrBloomRTVertical, kPostProcessingFilterHdrBloomRTVerticalName>;
using faPostProcessingFilterHdrResult =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterHdrResult, kPostProcessingFilterHdrResultName>;
using faPostProcessingFilterSSAOPreCalc =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterSSAOPreCalc, kPostProcessingFilterSSAOPreCalcName>;
using faPostProcessingFilterSSAO =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterSSAO, kPostProcessingFilterSSAOName>;
using faPostProcessingFilterSSAOSoften =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterSSAOSoften, kPostProcessingFilterSSAOSoftenName>;
using faPostProcessingFilterSSAOCombine =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterSSAOCombine, kPostProcessingFilterSSAOCombineName>;
using faPostProcessingFilterZvRenderDownsample =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterZvRenderDownsample, kPostProcessingFilterZvRenderDownsampleName>;
using faPostProcessingFilterZvRenderBloomRescaleLuminance =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterZvRenderBloomRescaleLuminance, kPostProcessingFilterZvRenderBloomRescaleLuminanceName>;
using faPostProcessingFilterZvRenderBloomBlurHorizontal =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterZvRenderBloomBlurHorizontal, kPostProcessingFilterZvRenderBloomBlurHorizontalName>;
using faPostProcessingFilterZvRenderBloomBlurVertical =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterZvRenderBloomBlurVertical, kPostProcessingFilterZvRenderBloomBlurVerticalName>;
using faPostProcessingFilterZvRenderBloomResult =
    PostProcessingFilterFeature<kEngineFeaturePostProcessingFilterZvRenderBloomResult, kPostProcessingFilterZvRenderBloomResultName>;
