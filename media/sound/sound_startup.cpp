#include "media/sound/sound_startup.h"

#include "media/sound/audio_streams.h"

#include "media/sound/sound_device.h"
#include "media/sound/sound_listener.h"
#include "media/sound/sound_voices.h"

int bInitSound()
{
    bInitSpecificWave();
    bsResetListener();
    if (bsInitVoices() == 0) {
        bShutdownSpecificWave();
        return 0;
    }
    if (bsInitStreams() == 0) {
        bsShutdownVoices();
        bShutdownSpecificWave();
        return 0;
    }
    return 1;
}

void bShutdownSound()
{
    bsShutdownStreams();
    bsShutdownVoices();
    bShutdownSpecificWave();
}
