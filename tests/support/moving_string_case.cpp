#include "support/moving_string_case.h"

#include "engine/overlays/moving_string_overlays.h"

#include <cmath>
#include <limits>
#include <vector>

namespace test_support {
namespace {

using korvex::overlay::StringGlyphQuad;

float DamagedValue(std::mt19937& random)
{
    const float choices[] = {0.0f,
                             -0.0f,
                             1.0f,
                             60.0f,
                             -60.0f,
                             360.0f,
                             1e-30f,
                             -1e-30f,
                             1e30f,
                             -1e30f,
                             std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    std::uniform_int_distribution<int> pick(0, int(sizeof choices / sizeof choices[0]));
    const int at = pick(random);
    if (at == int(sizeof choices / sizeof choices[0]))
        return std::uniform_real_distribution<float>(-500.0f, 500.0f)(random);
    return choices[at];
}

std::vector<StringGlyphQuad> SomeQuads(std::mt19937& random)
{
    std::uniform_int_distribution<int> count(0, 12);
    std::uniform_real_distribution<float> place(-200.0f, 200.0f);
    std::vector<StringGlyphQuad> quads(size_t(count(random)));
    for (StringGlyphQuad& q : quads) {
        q = StringGlyphQuad{};
        const float x = place(random), y = place(random);
        q.x[0] = q.x[2] = x;
        q.x[1] = q.x[3] = x + 10.0f;
        q.y[0] = q.y[1] = y;
        q.y[2] = q.y[3] = y - 8.0f;
        for (int c = 0; c < 4; ++c)
            q.main[c] = uint8_t(std::uniform_int_distribution<int>(0, 127)(random));
    }
    return quads;
}

std::string Check(const std::vector<StringGlyphQuad>& before, const std::vector<StringGlyphQuad>& after)
{
    for (size_t i = 0; i < after.size(); ++i) {
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(after[i].x[c]) || !std::isfinite(after[i].y[c]))
                return "quad " + std::to_string(i) + " corner " + std::to_string(c) + " is not a number";
        if (after[i].main[3] > before[i].main[3])
            return "quad " + std::to_string(i) + " grew its alpha";
    }
    return {};
}

} // namespace

MovingStringCaseResult RunMovingStringCase(std::mt19937& random)
{
    MovingStringCaseResult result;
    std::vector<StringGlyphQuad> quads = SomeQuads(random);
    const std::vector<StringGlyphQuad> before = quads;
    const float seconds = std::uniform_int_distribution<int>(0, 3)(random) == 0
                              ? DamagedValue(random)
                              : std::uniform_real_distribution<float>(0.0f, 100000.0f)(random);
    if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
        result.kind = "circular string";
        korvex::overlay::BendGlyphQuads(quads.data(), int(quads.size()), DamagedValue(random), DamagedValue(random),
                                        DamagedValue(random), seconds);
    } else {
        result.kind = "scrolling string";
        korvex::overlay::ScrollFrame frame;
        frame.width = DamagedValue(random);
        frame.height = DamagedValue(random);
        frame.pivotX = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        frame.pivotY = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        frame.textWidth = DamagedValue(random);
        frame.textHeight = DamagedValue(random);
        frame.horizontalAlignment = std::uniform_int_distribution<int>(-1, 3)(random);
        korvex::overlay::ScrollGlyphQuads(quads.data(), int(quads.size()), frame, DamagedValue(random),
                                          DamagedValue(random), DamagedValue(random), seconds);
    }
    result.fault = Check(before, quads);
    return result;
}

} // namespace test_support
