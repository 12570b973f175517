// Palette uploads into a skinning shader's palette constant: only shaders that take bones, only
// with a palette, contiguous runs and packed lists, and never more entries than the constant
// holds. The display's constant calls are recorded.

#include "engine/animation/actor_draw.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"

namespace {

constexpr int kEntries = 6;

struct Upload {
    const bdShader* shader;
    std::vector<float> vectors;  // four floats a vector
};

struct Recorded {
    bdShaderConstantHandle record{};
    std::vector<int> askedIndices;
    std::vector<Upload> uploads;
};
Recorded* gRecorded = nullptr;

bdShaderConstantHandle* RecordLookup(bdShaderConstantHandle* out, const bdShader*, int index)
{
    gRecorded->askedIndices.push_back(index);
    *out = gRecorded->record;
    return out;
}

void RecordVectors(bdShader* shader, const bdShaderConstantHandle*, const float* vectors, int count)
{
    gRecorded->uploads.push_back({shader, std::vector<float>(vectors, vectors + 4 * count)});
}

// Entry e, row r, component c holds 100 e + 10 r + c.
std::vector<float> Palette()
{
    std::vector<float> palette;
    for (int e = 0; e < kEntries; ++e)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                palette.push_back(float(100 * e + 10 * r + c));
    return palette;
}

std::vector<float> Expected(const std::vector<int>& entries)
{
    std::vector<float> out;
    for (int e : entries)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                out.push_back(float(100 * e + 10 * r + c));
    return out;
}

struct PaletteCase {
    const char* name;
    uint16_t shaderFlags;
    bool withPalette;
    uint32_t storage;
    uint16_t constantRegisters;
    std::vector<uint8_t> indices;
    int count;
    int contiguous;
    int result;
    std::vector<int> written;  // the palette entries uploaded, in order
};
void PrintTo(const PaletteCase& c, std::ostream* os)
{
    *os << c.name;
}

class PaletteUpload : public testing::TestWithParam<PaletteCase> {
protected:
    void SetUp() override
    {
        gRecorded = &recorded_;
        const ActorPaletteCalls calls = {RecordLookup, RecordVectors};
        bSetActorPaletteCalls(&calls);
    }
    void TearDown() override
    {
        bSetActorPaletteCalls(nullptr);
        gRecorded = nullptr;
    }
    Recorded recorded_;
};

TEST_P(PaletteUpload, WritesTheNamedEntriesThatTheConstantHolds)
{
    const PaletteCase& c = GetParam();
    bdShader shader{};
    shader.flags = c.shaderFlags;
    recorded_.record.storage = c.storage;
    recorded_.record.count = c.constantRegisters;
    const std::vector<float> palette = Palette();
    EXPECT_EQ(bUploadPaletteEntries(&shader, c.withPalette ? palette.data() : nullptr, c.count, c.indices.data(),
                                    c.contiguous),
              c.result);
    if (c.written.empty()) {
        EXPECT_TRUE(recorded_.uploads.empty());
        return;
    }
    ASSERT_EQ(recorded_.askedIndices, std::vector<int>{2}) << "the palette is the third constant";
    ASSERT_EQ(recorded_.uploads.size(), 1u);
    EXPECT_EQ(recorded_.uploads[0].shader, &shader);
    EXPECT_EQ(recorded_.uploads[0].vectors, Expected(c.written));
}

constexpr uint16_t kBones = 0x8000;
constexpr uint16_t kNoBones = 0x4000;

const PaletteCase kUploads[] = {
    {"ContiguousFromTheFirstIndex", kBones, true, kStorageImplicit, 180, {1}, 3, 1, 1, {1, 2, 3}},
    {"PackedInListOrder", kBones, true, kStorageImplicit, 180, {4, 0, 2}, 3, 0, 1, {4, 0, 2}},
    {"PackedOwnStorageToo", kBones, true, kStorageOwn, 180, {5, 5}, 2, 0, 1, {5, 5}},
    {"PackedStopsAtWhatTheConstantHolds", kBones, true, kStorageImplicit, 6, {3, 1, 4, 2}, 4, 0, 1, {3, 1}},
    {"ContiguousStopsAtWhatTheConstantHolds", kBones, true, kStorageImplicit, 8, {0}, 4, 1, 1, {0, 1}},
    {"ShaderWithoutBonesTakesNothing", kNoBones, true, kStorageImplicit, 180, {0}, 1, 0, 0, {}},
    {"NoPaletteWritesNothing", kBones, false, kStorageImplicit, 180, {0}, 1, 0, 0, {}},
    {"NoEntriesWritesNothing", kBones, true, kStorageImplicit, 180, {0}, 0, 1, 0, {}},
    {"ConstantMissingWritesNothing", kBones, true, kStorageNone, 180, {0}, 1, 0, 0, {}},
    {"ConstantTooSmallForOneEntry", kBones, true, kStorageImplicit, 2, {0}, 1, 0, 0, {}},
};
INSTANTIATE_TEST_SUITE_P(Palettes, PaletteUpload, testing::ValuesIn(kUploads),
                         [](const testing::TestParamInfo<PaletteCase>& info) { return std::string(info.param.name); });

} // namespace
