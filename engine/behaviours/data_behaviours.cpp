#include "engine/behaviours/data_behaviours.h"

#include "engine/behaviours/cell_array_behaviour.h"
#include "engine/behaviours/data_table_behaviour.h"
#include "engine/behaviours/group_behaviour.h"
#include "engine/behaviours/joint_behaviours.h"
#include "engine/behaviours/nav_mesh_behaviour.h"
#include "engine/behaviours/tile_mesh.h"

void RegisterDataBehaviours()
{
    RegisterBehaviourClass<CQBehaviourGroup>(CQBehaviourGroup::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourDataTable>(CQBehaviourDataTable::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourCellArray>(CQBehaviourCellArray::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourNavMesh>(CQBehaviourNavMesh::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourTileMesh>(CQBehaviourTileMesh::kClassName, 0);
    // The kind table names the joint base for "joint"; the joint node classes name the
    // concrete class. Both make a CQBehaviourJoint.
    RegisterBehaviourClass<CQBehaviourJoint>(korvex::engine::BehaviourJointBase::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourJoint>(CQBehaviourJoint::kClassName, 0);
}
