#pragma once
// The flow's components that the layers above the flow make: the statistics component, made
// as the flow's leaderboard companion while leaderboards are enabled. The flow event monitor is
// not built yet and stays with the stand-in. The menu ports install it with theirs.

void InstallFlowComponentsPort();
void RemoveFlowComponentsPort();
