#include "engine/physics/objects/simulation_object.h"

void CQSimulationObject::Activate(CQMode_World* world, int32_t a, int32_t b) { CQBehaviour::Activate(world, a, b); }
void CQSimulationObject::Deactivate() { CQBehaviour::Deactivate(); }
bool CQSimulationObject::GetLocalBounds(float*, float*) { return false; }
void CQSimulationObject::SetDormant(bool) {}
void CQSimulationObject::OnSectorBound() {}
void CQSimulationObject::OnSectorUnbound() {}
int CQSimulationObject::MoveToSector(CQWorldNode* n, CQSector* s) { return SimulationObjectBase::MoveToSector(n, s); }
void CQSimulationObject::Step() {}
void CQSimulationObject::SyncTransforms() {}
void CQSimulationObject::OnMoveNotice(int, int, float) {}
void CQSimulationObject::SetCollisionSuspended(bool) {}
collNodeRef* CQSimulationObject::FirstCollisionNode() { return nullptr; }
int CQSimulationObject::MotionMode() const { return kSimulationMotionTransform; }
Vector3 CQSimulationObject::Velocity() const { return {0, 0, 0, 0}; }
void CQSimulationObject::SetVelocity(const Vector3&) {}
void CQSimulationObject::SetOrientation(const Quaternion&) {}
void CQSimulationObject::PlaceFromNode(int, int, float) {}
void CQSimulationObject::FollowNode() {}
void CQSimulationObject::LinkJoints(int) {}
void CQSimulationObject::SetFrozen(int, int, int) {}
void CQSimulationObject::SetAwake(int, int, int) {}
void CQSimulationObject::SetCollidable(int) {}
void CQSimulationObject::SetBodyFlags(uint32_t, uint32_t) {}
void CQSimulationObject::SetPhysicsActive(int, int) {}
void CQSimulationObject::SetTransform(const Vector3&, const Quaternion&) {}
int CQSimulationObject::Refile(CQSimulationObject*) { return 0; }
bool CQSimulationObject::IsDynamic() const { return false; }
bool CQSimulationObject::IsInWorld() const { return false; }
void CQSimulationObject::SetDescription(CQEntityClass*) {}
collNodeRef* CQSimulationObject::GetParentNode(collNodeRef* out) { *out = kCollNullNode; return out; }
void CQSimulationObject::SetWakeLock(int) {}
void CQSimulationObject::UpdateNodePhysicsFlags() {}
const SimContact* CQSimulationObject::FindContactWithBody(const SimActor*) const { return nullptr; }
const SimContact* CQSimulationObject::FindContactWithSystem(const SimSystemRecord*) const { return nullptr; }
SimWorld* CQSimulationObject::CurrentWorld() const { return nullptr; }
int SimulationObjectResource::Fixup(Package* package) { return CQResource::Fixup(package); }
void SimulationObjectResource::Unload() { CQResource::Unload(); }
