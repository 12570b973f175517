// Shapes and copies: the compound of merged child objects, mesh shapes once the model's
// meshes are loaded, cloning an object and copying another's settings.

#include "engine/physics/objects/simulation_object.h"

int CQSimulationObject::FinishBody()
{
    if (state & kSimObjFrozenUntilStage)
        state &= ~(kSimObjFrozenUntilStage | kSimObjFrozen);
    return Refile(nullptr);
}

int CQSimulationObject::BuildMeshShapes(void*)
{
    return 1;
}

void CQSimulationObject::RevertMeshShape(SimActor*, CollShape**) {}

SimActor* CQSimulationObject::CloneInto(CQSimulationObject*, const AllocParams*)
{
    return nullptr;
}

void CQSimulationObject::CopySettings(CQBehaviour*) {}
