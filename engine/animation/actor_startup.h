#pragma once
// The actor library's start and stop as the platform layer calls them. Until the library
// exists these report success without doing anything.

int bInitActors();
void bShutdownActors();
