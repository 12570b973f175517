// Writes a material record that the package writer takes from a folder (".mtrl" files) from
// its text source (docs/content.md).
//   material-writer input.material output.mtrl

#include <cstdio>
#include <string>
#include <vector>

#include "support/material_source.h"

int main(int argc, char** argv)
{
    std::string error;
    const int code = test_support::RunMaterialWriter(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (code != 0)
        std::fprintf(stderr, "%s\n", error.c_str());
    return code;
}
