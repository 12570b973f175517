#include "media/sound_startup.h"

int bInitSound()
{
    return 1;
}

void bShutdownSound() {}

void bsUpdateStreams() {}

void bsRefillStream(int) {}
