#include "engine/behaviours/post_processing_behaviour.h"

#include "display/postprocess/pipeline.h"

int CQBehaviourPostProcessing::SetPipeline(bdPostProcPipe* chosen, int enable)
{
    // Switched off without a pipeline named, the choice is kept for the next switch on (the
    // display ignores the pipeline of a switch off that releases nothing).
    if (chosen == nullptr)
        chosen = pipeline;
    pipeline = chosen;
    enabled = enable;
    return bdSetPostProcessPipeline(chosen, enable, 0);
}
