#pragma once
// Lights and light matrices for tests of the world's light selection: the test decides what a
// light reaches and whether it applies, and every call is recorded.

#include "engine/world/light_behaviour.h"

#include <cmath>
#include <vector>

namespace test_support {

// A light whose reach the test decides; it records what the world asks it to apply.
class TestLight : public CQBehaviourLight {
public:
    TestLight() : CQBehaviourLight(nullptr) {}

    int LightReaches(const Vector3* position, CQWorldNode* lit, const Frustum* volume) override
    {
        ++reachTests;
        lastLit = lit;
        lastVolume = volume;
        lastPointKnown = position != nullptr;
        return reaches ? 1 : 0;
    }
    int ApplyLight(LightRecord* record, const Vector3& position, float diameter, int32_t weight) override
    {
        applied.push_back({record, position, diameter, weight});
        return applies ? 1 : 0;
    }

    struct Applied {
        LightRecord* record;
        Vector3 position;
        float diameter;
        int32_t weight;
    };
    bool reaches = true;
    bool applies = true;
    int reachTests = 0;
    CQWorldNode* lastLit = nullptr;
    const Frustum* lastVolume = nullptr;
    bool lastPointKnown = false;
    std::vector<Applied> applied;
};

// A light matrix of one colour over a box around the origin.
class TestLightMatrix : public CQBehaviourLightMatrix {
public:
    TestLightMatrix(uint8_t r, uint8_t g, uint8_t b, float half) : CQBehaviourLightMatrix(nullptr), half_(half)
    {
        colour_[0] = r;
        colour_[1] = g;
        colour_[2] = b;
    }
    int SampleColour(const Vector3& point, uint8_t* out) override
    {
        for (int i = 0; i < 3; ++i)
            out[i] = colour_[i];
        return std::fabs(point.x) <= half_ && std::fabs(point.y) <= half_ && std::fabs(point.z) <= half_ ? 1 : 0;
    }

private:
    uint8_t colour_[3];
    float half_;
};

} // namespace test_support
