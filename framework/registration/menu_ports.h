#pragma once
// The menu core as the framework's modes and systems reach it: the menu systems that the main
// menu system and the transition system build, update and delete, the main menus' page calls,
// the hooks through which the menus ask about users, the stage, the global monitor and
// string tables, and the menu layer's answer to the framework's flow actions.
// The composition root installs them before the engine starts and removes them after.

void InstallMenuPorts();
void RemoveMenuPorts();
