#include "engine/behaviours/post_processing_behaviour.h"

#include "display/postprocess/pipeline.h"

int CQBehaviourPostProcessing::SetPipeline(bdPostProcPipe* chosen, int enable)
{
    if (enable != 0 && chosen == nullptr)
        chosen = pipeline;
    pipeline = chosen;
    enabled = enable;
    return bdSetPostProcessPipeline(chosen, enable, 0);
}
