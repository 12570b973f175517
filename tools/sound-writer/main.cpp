// Writes sound records that the package writer takes from a folder (".samp" files become
// SAMP records): tones generated on the spot.
//   sound-writer tone [-r rate] [-b bits] [-c channels] [-f hz] [-n frames] [-a amplitude]
//                     [-F flags] [-g group] output.samp
//   sound-writer bank [-s sampleHash] [-p patchHash] [-n sounds] output.sbnk
//   sound-writer stream [-r rate] [-c channels] [-f hz] [-n samples] [-a amplitude] [-l] [-F flags]
//                       [-N name] output.pc   (a package with one ADPCM audio stream)
//   sound-writer sample input.sample output.samp   (a sample from its text source, docs/content.md)

#include <cstdio>
#include <string>
#include <vector>

#include "support/sample_source.h"
#include "support/sound_bank_writer.h"
#include "support/sound_writer.h"
#include "support/stream_writer.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const std::string command = args.empty() ? std::string() : args[0];
    const int code = command == "bank"     ? test_support::RunSoundBankWriter(args, &error)
                     : command == "stream" ? test_support::RunStreamWriter(args, &error)
                     : command == "sample"
                         ? test_support::RunSampleSourceWriter(std::vector<std::string>(args.begin() + 1, args.end()),
                                                               &error)
                         : test_support::RunSoundWriter(args, &error);
    if (code != 0)
        std::fprintf(stderr, "%s\n", error.c_str());
    return code;
}
