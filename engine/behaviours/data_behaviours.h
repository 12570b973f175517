#pragma once
// The behaviours that hold data for others: groups, data tables, cell arrays, nav meshes and
// joints.

// Registers their classes in the behaviour class table.
void RegisterDataBehaviours();
