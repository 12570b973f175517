// Writes an actor's record (".actr" files the package writer takes from a folder) from its text
// source (docs/content.md): bones, meshes hung on them and animations keyed per bone.
//   actor-writer input.actor output.actr

#include <cstdio>
#include <string>
#include <vector>

#include "support/actor_source.h"

int main(int argc, char** argv)
{
    std::string error;
    const int code = test_support::RunActorWriter(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (code != 0)
        std::fprintf(stderr, "%s\n", error.c_str());
    return code;
}
