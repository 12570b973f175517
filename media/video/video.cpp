#include "media/video/video.h"

namespace {

struct VideoLayer {
    bool running = false;
    int playing = 0;
};

VideoLayer g_video;

} // namespace

int bdVideoInit()
{
    g_video.running = true;
    g_video.playing = 0;
    return 1;
}

void bdVideoShutdown()
{
    g_video.running = false;
    g_video.playing = 0;
}

void bdVideoUpdate()
{
    // Without codecs nothing plays: there is no instance to advance.
}

int bdVideoRunning()
{
    return g_video.running ? 1 : 0;
}

int bdVideoPlayingCount()
{
    return g_video.playing;
}
