// Bodies from designer data: the main body, the second body and the part bodies, their
// placement, a description applied to a built body, and tearing them down.

#include "engine/physics/objects/simulation_object.h"

void CQSimulationObject::BuildPhysics() {}

void CQSimulationObject::BuildSecondBody() {}

void CQSimulationObject::BuildPartBodies() {}

void CQSimulationObject::PlacePartBodies() {}

void CQSimulationObject::ApplyBodyDescription(CQEntityClass*) {}

void CQSimulationObject::DestroyPhysics() {}
