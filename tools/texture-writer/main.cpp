// Writes a texture or a font record that the package writer takes from a folder (".texr" and
// ".font" files) from its text source (docs/content.md).
//   texture-writer texture input.texture output.texr
//   texture-writer font input.font output.font

#include <cstdio>
#include <string>
#include <vector>

#include "support/texture_source.h"

int main(int argc, char** argv)
{
    std::string error;
    const int code = test_support::RunTextureWriter(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (code != 0)
        std::fprintf(stderr, "%s\n", error.c_str());
    return code;
}
