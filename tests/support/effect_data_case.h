#pragma once
// Damaged designer data of the CPU effects: the fields of the particle, spark, electricity and
// single trail classes with their types, a damage that gives a random third of them zero,
// negative, huge, tiny, infinite or NaN values (255 x 255 frame grids among them), and one case
// of it as a world's effect node would carry: a damaged instance loaded at stage 0, run for
// frames of random steps with a switch-off half way and written out. A case fails when a count
// leaves its array or a writer leaves the room it was given. Needs the memory system and the
// engine's type module.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

class CQEntityClass;

namespace test_support {

struct EffectFuzzField {
    uint32_t key;
    char kind;  // 'f' float, 'i' int32, 'b' byte, 'v' vector
};

extern const EffectFuzzField kEffectParticleFields[];
extern const size_t kEffectParticleFieldCount;
extern const EffectFuzzField kEffectSparkFields[];
extern const size_t kEffectSparkFieldCount;
extern const EffectFuzzField kEffectBoltFields[];
extern const size_t kEffectBoltFieldCount;
extern const EffectFuzzField kEffectTrailFields[];
extern const size_t kEffectTrailFieldCount;

// A float or an int32 of the damaged values.
float NastyEffectFloat(std::mt19937& random);
int32_t NastyEffectInt(std::mt19937& random);

// Each field of the list, a third of the time, takes a damaged value of its type.
void DamageEffectData(CQEntityClass* data, std::mt19937& random, const EffectFuzzField* fields, size_t count);

struct EffectDataCaseResult {
    const char* kind = "";  // "particles", "sparks", "bolt" or "trail"
    // Empty when the case held; else what went wrong.
    std::string fault;
};

EffectDataCaseResult RunEffectDataCase(std::mt19937& random);

} // namespace test_support
