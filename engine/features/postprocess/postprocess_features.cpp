#include "engine/features/postprocess/postprocess_features.h"

#include <cstddef>

int ExecuteProcessHDR(CQFunctionActionParms* instance)
{
    const ProcessHDRParams& p = FeatureParamsOf<faProcessHDR>(instance);
    return bdProcessPostProcessHdr(p.hdrFirst, p.hdrSecond);
}

int ExecuteEmptyPostProcessingFilter(CQFunctionActionParms*)
{
    return 0;
}

FeatureParamList ProcessHDRParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(ProcessHDRParams, hdrFirst, kPropFloat),
        ENGINE_FEATURE_PARAM(ProcessHDRParams, hdrSecond, kPropFloat),
    };
    return ParamsOf(params);
}
