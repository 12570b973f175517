#include "media/sound/sound_modulators.h"

#include "media/sound/sound_banks.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace {

struct OscillatorCase {
    const char* name;
    uint16_t flags;
    float rate;
    float depth;
    float start;
    float time;
    bool has;
    float expected;
};

void PrintTo(const OscillatorCase& c, std::ostream* os)
{
    *os << c.name;
}

class OscillatorValue : public ::testing::TestWithParam<OscillatorCase> {};

TEST_P(OscillatorValue, FollowsItsWaveform)
{
    const OscillatorCase& c = GetParam();
    bsModulator m{};
    m.flags = c.flags;
    m.rate = c.rate;
    m.depth = c.depth;
    m.start = c.start;
    float value = 123.0f;
    ASSERT_EQ(bsOscillatorValue(m, c.time, &value), c.has ? 1 : 0);
    if (c.has) {
        EXPECT_NEAR(value, c.expected, 1e-4f);
    } else {
        EXPECT_EQ(value, 123.0f);
    }
}

// Phase = (time - start) x rate / 1000, f its fraction; values worked by hand from the
// waveforms: sine sin(2 pi d f), square 1 up to half a cycle, saw (q - 0.5) x 2, triangle up
// to 1 at a quarter, down to -1 at three quarters.
const OscillatorCase kOscillators[] = {
    {"SineAtAQuarter", kWaveSine, 1.0f, 2.0f, 0.0f, 250.0f, true, 2.0f},
    {"SineBackwards", kWaveSine | kModulatorBackwards, 1.0f, 2.0f, 0.0f, 250.0f, true, -2.0f},
    {"SineNegated", kWaveSine | kModulatorNegate, 1.0f, 2.0f, 0.0f, 250.0f, true, -2.0f},
    {"SineAbsolute", kWaveSine | kModulatorAbsolute, 1.0f, 1.0f, 0.0f, 750.0f, true, 1.0f},
    {"SineAfterItsStartAtTwoHertz", kWaveSine, 2.0f, 1.0f, 100.0f, 225.0f, true, 1.0f},
    {"SquareFirstHalf", kWaveSquare, 1.0f, 0.5f, 0.0f, 250.0f, true, 0.5f},
    {"SquareAtHalf", kWaveSquare, 1.0f, 0.5f, 0.0f, 500.0f, true, 0.5f},
    {"SquareSecondHalf", kWaveSquare, 1.0f, 0.5f, 0.0f, 750.0f, true, -0.5f},
    {"SawAQuarter", kWaveSaw, 1.0f, 1.0f, 0.0f, 250.0f, true, -0.5f},
    {"SawBackwards", kWaveSaw | kModulatorBackwards, 1.0f, 1.0f, 0.0f, 250.0f, true, 0.5f},
    {"SawAbsolute", kWaveSaw | kModulatorAbsolute, 1.0f, 1.0f, 0.0f, 250.0f, true, 0.5f},
    {"SawNextCycle", kWaveSaw, 1.0f, 1.0f, 0.0f, 1900.0f, true, 0.8f},
    {"TriangleRising", kWaveTriangle, 1.0f, 1.0f, 0.0f, 100.0f, true, 0.4f},
    {"TrianglePeak", kWaveTriangle, 1.0f, 1.0f, 0.0f, 250.0f, true, 1.0f},
    {"TriangleFallingThroughZero", kWaveTriangle, 1.0f, 1.0f, 0.0f, 500.0f, true, 0.0f},
    {"TriangleFalling", kWaveTriangle, 1.0f, 1.0f, 0.0f, 600.0f, true, -0.4f},
    {"TriangleLastQuarter", kWaveTriangle, 1.0f, 1.0f, 0.0f, 900.0f, true, -0.4f},
    {"BeforeItsStart", kWaveSine, 1.0f, 1.0f, 500.0f, 400.0f, false, 0.0f},
    {"UnknownWaveform", 5, 1.0f, 1.0f, 0.0f, 250.0f, false, 0.0f},
};

INSTANTIATE_TEST_SUITE_P(Cases, OscillatorValue, ::testing::ValuesIn(kOscillators),
                         test_support::CaseNameFrom(&OscillatorCase::name));

struct EnvelopeCase {
    const char* name;
    float progress;
    bool has;
    float expected;
};

void PrintTo(const EnvelopeCase& c, std::ostream* os)
{
    *os << c.name;
}

class EnvelopeValue : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeValue, InterpolatesBetweenTheEnclosingPoints)
{
    const bsEnvelopePoint points[] = {{0.0f, 0.0f}, {0.5f, 100.0f}, {1.0f, 50.0f}};
    bsModulator m{};
    m.points = points;
    m.pointCount = 3;
    const EnvelopeCase& c = GetParam();
    float value = -1.0f;
    ASSERT_EQ(bsEnvelopeValue(m, c.progress, &value), c.has ? 1 : 0);
    if (c.has) {
        EXPECT_NEAR(value, c.expected, 1e-4f);
    }
}

const EnvelopeCase kEnvelopes[] = {
    {"AtTheFirstPoint", 0.0f, true, 0.0f},
    {"HalfwayUp", 0.25f, true, 50.0f},
    {"AtTheMiddlePoint", 0.5f, true, 100.0f},
    {"HalfwayDown", 0.75f, true, 75.0f},
    // The last point closes the last pair only from below: at 1 nothing encloses.
    {"AtTheEnd", 1.0f, false, 0.0f},
    {"PastTheEndIsTakenAsTheEnd", 1.5f, false, 0.0f},
    {"BeforeTheFirstPoint", -0.1f, false, 0.0f},
};

INSTANTIATE_TEST_SUITE_P(Cases, EnvelopeValue, ::testing::ValuesIn(kEnvelopes),
                         test_support::CaseNameFrom(&EnvelopeCase::name));

// An instance of one sound whose level and pan modulators both have an envelope and an
// oscillator.
struct ModulatedInstance {
    bsEnvelopePoint points[2] = {{0.0f, 0.0f}, {1.0f, 255.0f}};
    bsModulator modulator{};
    bsBankSound sound{};
    SoundInstance instance{};
    ModulatedInstance()
    {
        modulator.points = points;
        modulator.pointCount = 2;
        modulator.flags = kModulatorEnvelope | kModulatorOscillator | kWaveSquare;
        modulator.rate = 1.0f;
        modulator.depth = 0.1f;
        sound.levelModulator = &modulator;
        sound.panModulator = &modulator;
        instance.sound = &sound;
        instance.baseLevel = 200;
        instance.basePan = -10;
        instance.progress = 0.5f;  // envelope 127.5
        instance.modulationMask = int(kSoundSkipMask);
    }
};

struct EvaluateCase {
    const char* name;
    int which;
    int mask;
    int expected;
};

void PrintTo(const EvaluateCase& c, std::ostream* os)
{
    *os << c.name;
}

class EvaluateModulator : public ::testing::TestWithParam<EvaluateCase> {};

TEST_P(EvaluateModulator, CombinesTheKeptPartsWithTheBaseValue)
{
    const EvaluateCase& c = GetParam();
    ModulatedInstance m;
    m.instance.modulationMask = c.mask;
    // Square at 250 ms: +0.1, so the oscillator adds 25.5.
    EXPECT_EQ(bsEvaluateModulator(&m.instance, 250.0f, c.which), c.expected);
}

// Level: 127.5 / 255 x 200 = 100, + 25.5; pan: -10 + 127.5, + 25.5; each truncated.
const EvaluateCase kEvaluations[] = {
    {"LevelBoth", kModulateLevel, 0x7E, 125},
    {"LevelEnvelopeOnly", kModulateLevel, 0x7E & ~0x4, 100},
    {"LevelOscillatorOnly", kModulateLevel, 0x7E & ~0x2, 225},
    {"LevelNeither", kModulateLevel, 0x7E & ~0x6, 200},
    {"PanBoth", kModulatePan, 0x7E, 143},
    {"PanEnvelopeOnly", kModulatePan, 0x7E & ~0x40, 117},
    {"PanOscillatorOnly", kModulatePan, 0x7E & ~0x20, 15},
    // The level's bits do not touch the pan.
    {"PanKeepsItsOwnBits", kModulatePan, 0x7E & ~0x6, 143},
};

INSTANTIATE_TEST_SUITE_P(Cases, EvaluateModulator, ::testing::ValuesIn(kEvaluations),
                         test_support::CaseNameFrom(&EvaluateCase::name));

TEST(EvaluateModulator, WithoutAModulatorTheBaseValuesStand)
{
    bsBankSound sound{};
    SoundInstance instance{};
    instance.sound = &sound;
    instance.baseLevel = 77;
    instance.basePan = -33;
    instance.modulationMask = int(kSoundSkipMask);
    EXPECT_EQ(bsEvaluateModulator(&instance, 1000.0f, kModulateLevel), 77);
    EXPECT_EQ(bsEvaluateModulator(&instance, 1000.0f, kModulatePan), -33);
}

} // namespace
