// Writes sound records that the package writer takes from a folder (".samp" files become
// SAMP records): tones generated on the spot.
//   sound-writer tone [-r rate] [-b bits] [-c channels] [-f hz] [-n frames] [-a amplitude]
//                     [-F flags] [-g group] output.samp
//   sound-writer bank [-s sampleHash] [-p patchHash] [-n sounds] output.sbnk

#include <cstdio>
#include <string>
#include <vector>

#include "support/sound_bank_writer.h"
#include "support/sound_writer.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const int code = !args.empty() && args[0] == "bank" ? test_support::RunSoundBankWriter(args, &error)
                                                        : test_support::RunSoundWriter(args, &error);
    if (code != 0)
        std::fprintf(stderr, "%s\n", error.c_str());
    return code;
}
