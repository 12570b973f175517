// Writes a world file from a text description (its statements: tests/support/world_writer.h,
// WriteWorldFromText), in the text encoding or with -b the binary one.
//   world-writer [-b] output.zvtm input.txt

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/world_writer.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: world-writer [-b] output.zvtm input.txt\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int at = 1;
    bool binary = false;
    if (at < argc && std::string(argv[at]) == "-b") {
        binary = true;
        ++at;
    }
    if (argc - at != 2)
        return Usage();
    std::ifstream in(argv[at + 1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "world-writer: cannot read %s\n", argv[at + 1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> bytes;
    std::string error;
    if (!test_support::WriteWorldFromText(text.str(), binary, &bytes, &error)) {
        std::fprintf(stderr, "world-writer: %s: %s\n", argv[at + 1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[at], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "world-writer: cannot write %s\n", argv[at]);
        return 1;
    }
    return 0;
}
