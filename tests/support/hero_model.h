#pragma once
// The hero model of the animated-instance tests: two nodes and its own three animations (its
// animation data is named like the model), idle and run from frame 0, wave from frame 1024.

#include "support/model_writer.h"

namespace test_support {

inline ModelDescription HeroModel()
{
    ModelDescription description;
    description.name = "hero";
    description.nodes = {"hips", "head"};
    description.animations = {{"idle", 0, 1024, 1048576.0f, "", 0, 1},
                              {"run", 0, 2048, 1048576.0f, "", 0, 1},
                              {"wave", 1024, 3072, 2097152.0f, "", 0, 1}};
    return description;
}

} // namespace test_support
