#pragma once
// The users as the flow systems and the online session system reach them (flow_user_hooks.h):
// the held user system's lists, the users' marks and profiles, and the user messages on
// EventSourceUsers. The composition root installs them before the engine starts and removes
// them after.

void InstallFlowUserHooks();
void RemoveFlowUserHooks();
