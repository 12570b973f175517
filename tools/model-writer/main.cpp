// Writes the records of models that the package writer takes from a folder from their text
// sources (docs/content.md): a model (".actr" files) or a vertex format (".vtxd" files).
//   model-writer model input.model output.actr
//   model-writer format input.vertexformat output.vtxd

#include <cstdio>
#include <string>
#include <vector>

#include "support/model_source.h"

int main(int argc, char** argv)
{
    std::string error;
    const int code = test_support::RunModelWriter(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (code != 0)
        std::fprintf(stderr, "%s\n", error.c_str());
    return code;
}
