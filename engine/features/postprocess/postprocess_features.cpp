#include "engine/features/postprocess/postprocess_features.h"

#include <cstddef>

int ExecuteProcessHDR(CQFunctionActionParms* instance)
{
    const ProcessHDRParams& p = FeatureParamsOf<faProcessHDR>(instance);
    bdPostProcPipe* pipeline = bdGetPostProcessPipeline();
    if (pipeline == nullptr)
        return 0;
    if ((pipeline->flags & kPipeHdrFixed) == 0) {
        pipeline->hdrParams[0] = p.hdrFirst;
        pipeline->hdrParams[1] = p.hdrSecond;
    }
    bdRunPostProcessPipeline(nullptr);
    return 1;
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
