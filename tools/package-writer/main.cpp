// Builds a package file from a folder: every file becomes a record named by its path below
// the folder, typed by its extension.
//   package-writer [-b block-size] [-s id-seed] output.pc folder

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/content_source.h"
#include "support/package_writer.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: package-writer [-b block-size] [-s id-seed] output.pc folder\n");
    return 2;
}

bool ParseNumber(const char* text, uint32_t* value)
{
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || parsed > 0xFFFFFFFFul)
        return false;
    *value = uint32_t(parsed);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    test_support::PackageWriterOptions options;
    int at = 1;
    for (; at + 1 < argc && argv[at][0] == '-'; at += 2) {
        const std::string flag = argv[at];
        uint32_t value = 0;
        if (!ParseNumber(argv[at + 1], &value))
            return Usage();
        if (flag == "-b" && value != 0 && (value & (value - 1)) == 0 && value <= 0x40000000u)
            options.blockSize = value;
        else if (flag == "-s")
            options.idSeed = value;
        else
            return Usage();
    }
    if (argc - at != 2)
        return Usage();
    test_support::PackageWriter writer(options);
    std::string error;
    if (!writer.AddFolder(argv[at + 1], &error)) {
        std::fprintf(stderr, "package-writer: %s\n", error.c_str());
        test_support::RemoveOutputFile(argv[at]);
        return 1;
    }
    // Written whole or not at all, so that a failed build never leaves a cut-off package.
    if (!test_support::WriteOutputFile(argv[at], writer.Build(), &error)) {
        std::fprintf(stderr, "package-writer: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
