#pragma once
// World-system start-up and shutdown: engine start-up configures the world system (the
// factory tables that worlds use, the node pools, the behaviour kinds, the feature and
// asset-creator registries, the entity-class resources' handlers) and starts it (the
// engine's feature tables, its schema module and asset creators); engine shutdown stops it.

class CQActionListEntry;
class CQMode_World;

void ConfigureWorldSystem();
// 1 when the world system started.
int InitWorldSystem();
void ShutdownWorldSystem();

// A world render callback that runs the action list with an empty execution context.
void RunActionListRenderCallback(CQMode_World* world, CQActionListEntry* list);
