#pragma once
// One case of damaged sky-box settings as a world file might carry them: the box's designer
// stream of random values (colours past a byte, periods and sizes of 0, tiny, huge and not
// finite, any flags) with bytes overwritten and cut short, read by the box, then the box turned
// at random world times, the sun placed and its quad built under random fields of view and
// far planes. The case fails when a setting, a turned box, the sun's place or direction or the
// sun's quad is not finite, the glow's alpha leaves 7 bits or a face is drawn without a texture.

#include <random>
#include <string>

namespace test_support {

struct SkyBoxDataCaseResult {
    const char* kind = "";  // "sky box read" or "sky box cut short"
    // Empty when the case held; else what went wrong.
    std::string fault;
};

SkyBoxDataCaseResult RunSkyBoxDataCase(std::mt19937& random);

} // namespace test_support
