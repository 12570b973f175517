// Writes video files for the tests and by hand: .ogv files (Theora picture, Vorbis sound) from
// generated frames and tones.
//   video-writer ogv [-w width] [-h height] [-n frames] [-f fpsNum] [-d fpsDen]
//                    [-p gradient|bars|solid] [-s y,cb,cr] [-q quality] [-r rate] [-c channels]
//                    [-t hz] [-a amplitude] [-S seconds] [--no-audio] [--no-video] [--two-video]
//                    [--chroma 420|422|444] output.ogv

#include <cstdio>
#include <string>
#include <vector>

#include "support/video_writer.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const int code = test_support::RunVideoWriter(args, &error);
    if (code != 0)
        std::fprintf(stderr, "%s\n", error.c_str());
    return code;
}
