#include "engine/physics/objects/simulation_object.h"

int CQSimulationObject::MoveToSector(CQWorldNode* n, CQSector* s) { return SimulationObjectBase::MoveToSector(n, s); }
void CQSimulationObject::LinkJoints(int) {}
int CQSimulationObject::Refile(CQSimulationObject*) { return 0; }
collNodeRef* CQSimulationObject::GetParentNode(collNodeRef* out) { *out = kCollNullNode; return out; }
const SimContact* CQSimulationObject::FindContactWithBody(const SimActor*) const { return nullptr; }
const SimContact* CQSimulationObject::FindContactWithSystem(const SimSystemRecord*) const { return nullptr; }
