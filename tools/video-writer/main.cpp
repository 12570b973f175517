// Writes video files for the tests and by hand: .ogv files (Theora picture, Vorbis sound) from
// generated frames and tones, and the engine's own container with the same pictures.
//   video-writer ogv [-w width] [-h height] [-n frames] [-f fpsNum] [-d fpsDen]
//                    [-p gradient|bars|solid] [-s y,cb,cr] [-q quality] [-r rate] [-c channels]
//                    [-t hz] [-a amplitude] [-S seconds] [--no-audio] [--no-video] [--two-video]
//                    [--chroma 420|422|444] output.ogv
//   video-writer container [the picture options] [-r rate] [-c 1|2] [-t hz] [--no-audio] output.wvc
//                    (the engine's own container: the same pictures, losslessly, and a tone)
//   video-writer text input.video output.bik
//                    (the content build's front end: the container of a text source)

#include <cstdio>
#include <string>
#include <vector>

#include "support/video_source.h"
#include "support/video_writer.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const int code = !args.empty() && args[0] == "text"
                         ? test_support::RunVideoSourceWriter(std::vector<std::string>(args.begin() + 1, args.end()),
                                                              &error)
                         : test_support::RunVideoWriter(args, &error);
    if (code != 0)
        std::fprintf(stderr, "%s\n", error.c_str());
    return code;
}
