#pragma once
// The video layer: started and stopped with the display, updated before every present. No
// codec is built in yet, so no video opens and the layer has nothing to play.

#include <cstdint>

// 1 when the layer started (or runs already).
int bdVideoInit();
void bdVideoShutdown();
// Advances every playing video; called by the display just before it presents.
void bdVideoUpdate();
int bdVideoRunning();
// Videos now playing.
int bdVideoPlayingCount();
