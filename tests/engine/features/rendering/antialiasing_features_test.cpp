// Anti-aliasing constant features: run from a pass's action list, each class writes its
// constants into the bindings its table names (vertex, pixel or both) that the pass material
// declares, with values from the pass viewport's size; outside a render pass, or for a pass
// without a material, nothing is written.

#include "engine/features/rendering/render_features.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "display/materials/material.h"
#include "display/shaders/shader.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "../engine_feature_fixture.h"

namespace {

using Vec4 = std::array<float, 4>;

constexpr float kSentinel = -7.0f;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

const uint32_t kInvViewport = HashName("cInvViewportSize");
constexpr uint32_t kSubPixelShift = 0x357425FE;
constexpr uint32_t kReduceMin = 0xB6215185;
constexpr uint32_t kReduceMul = 0x609E9303;
constexpr uint32_t kSpanMax = 0x095BDA7C;
constexpr uint32_t kQualityFrame = 0x07D4CE03;
constexpr uint32_t kConsoleFrame = 0x73B23609;
constexpr uint32_t kConsoleFrame2 = 0x827164C0;
constexpr uint32_t kConsole360Frame2 = 0xD3383197;
constexpr uint32_t kSubPixelAmount = 0x5D9373CA;
constexpr uint32_t kEdgeThreshold = 0x0B91896E;
constexpr uint32_t kEdgeSharpness = 0xB50EFDF0;
constexpr uint32_t kZero = 0x857376FD;
constexpr uint32_t kConsoleEdgeThreshold = 0x4B91EA3F;
constexpr uint32_t kConsoleEdgeThresholdMin = 0x03BEB773;
constexpr uint32_t kConsole360Direction = 0x3FB723D8;

// One technique of one pass that declares every constant in both its vertex and its pixel
// bindings, one register each, every register holding the sentinel.
class PassMaterial {
public:
    explicit PassMaterial(const std::vector<uint32_t>& hashes)
    {
        const size_t n = hashes.size();
        descriptors_.resize(2 * n);
        constants_[0].resize(n);
        constants_[1].resize(n);
        for (int stage = 0; stage < 2; ++stage) {
            values_[stage].assign(n, {kSentinel, kSentinel, kSentinel, kSentinel});
            for (size_t i = 0; i < n; ++i) {
                bdConstantDescriptor& d = descriptors_[stage * n + i];
                d.nameHash = hashes[i];
                d.flags = stage == 0 ? kConstantVertexStage : kConstantPixelStage;
                d.elementCount = 1;
                d.registersPerElement = 1;
                constants_[stage][i] = {&d, hashes[i], uint16_t(i)};
                index_[hashes[i]] = i;
            }
        }
        pass_.vertexConstants = constants_[0].data();
        pass_.vertexConstantCount = uint16_t(n);
        pass_.vertexValues = reinterpret_cast<float(*)[4]>(values_[0].data());
        pass_.vertexValueCount = uint16_t(n);
        pass_.pixelConstants = constants_[1].data();
        pass_.pixelConstantCount = uint16_t(n);
        pass_.pixelValues = reinterpret_cast<float(*)[4]>(values_[1].data());
        pass_.pixelValueCount = uint16_t(n);
        technique_.passes = &pass_;
        technique_.passCount = 1;
        material_.techniques = &technique_;
        material_.techniqueCount = 1;
    }
    bdMaterial* Material() { return &material_; }
    Vec4 Vertex(uint32_t hash) const { return values_[0][index_.at(hash)]; }
    Vec4 Pixel(uint32_t hash) const { return values_[1][index_.at(hash)]; }

private:
    std::vector<bdConstantDescriptor> descriptors_;
    std::vector<bdMaterialConstant> constants_[2];
    std::vector<Vec4> values_[2];
    std::map<uint32_t, size_t> index_;
    bdMaterialPass pass_{};
    bdMaterialTechnique technique_{};
    bdMaterial material_{};
};

const Vec4 kUntouched = {kSentinel, kSentinel, kSentinel, kSentinel};

struct Expected {
    uint32_t hash;
    Vec4 vertex;  // kUntouched: the vertex binding is not written
    Vec4 pixel;
};

struct ClassCase {
    const char* name;
    uint32_t hash;
    std::vector<Expected> constants;
};
void PrintTo(const ClassCase& c, std::ostream* out)
{
    *out << c.name;
}

const float w = float(kWidth);
const float h = float(kHeight);
const Vec4 kInv = {1.0f / w, 1.0f / h, 0.0f, 0.0f};

const ClassCase kClasses[] = {
    {"FaZvRenderSetDLAAHighPrePassShaderConstants", 0xe2cceb55, {{kInvViewport, kUntouched, kInv}}},
    {"FaZvRenderSetDLAAMainPassShaderConstants", 0xea2b82dd, {{kInvViewport, kUntouched, kInv}}},
    {"FaZvRenderSetEDAAShaderConstants", 0x4b4974b2, {{kInvViewport, kUntouched, kInv}}},
    {"FaZvRenderSetFXAAShaderConstants",
     0x7137c17f,
     {{kSubPixelShift, {0.25f, 0, 0, 0}, kUntouched},
      {kInvViewport, kInv, kInv},
      {kReduceMin, kUntouched, {1.0f / 128.0f, 0, 0, 0}},
      {kReduceMul, kUntouched, {0.125f, 0, 0, 0}},
      {kSpanMax, kUntouched, {8.0f, 0, 0, 0}}}},
    {"FaZvRenderSetFXAAv3ShaderConstants",
     0x2ae445eb,
     {{kInvViewport, kInv, kInv},
      {kQualityFrame, kInv, kInv},
      {kConsoleFrame, {-0.5f / w, -0.5f / h, 0.5f / w, 0.5f / h}, {-0.5f / w, -0.5f / h, 0.5f / w, 0.5f / h}},
      {kConsoleFrame2, {-2.0f / w, -2.0f / h, 2.0f / w, 2.0f / h}, {-2.0f / w, -2.0f / h, 2.0f / w, 2.0f / h}},
      {kConsole360Frame2, {8.0f / w, 8.0f / h, -4.0f / w, -4.0f / h}, {8.0f / w, 8.0f / h, -4.0f / w, -4.0f / h}},
      {kSubPixelAmount, {0.75f, 0, 0, 0}, {0.75f, 0, 0, 0}},
      {kEdgeThreshold, {0.166f, 0, 0, 0}, {0.166f, 0, 0, 0}},
      {kEdgeSharpness, {8.0f, 0, 0, 0}, {8.0f, 0, 0, 0}},
      {kZero, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {kConsoleEdgeThreshold, {0.125f, 0, 0, 0}, {0.125f, 0, 0, 0}},
      {kConsoleEdgeThresholdMin, {0.05f, 0, 0, 0}, {0.05f, 0, 0, 0}},
      {kConsole360Direction, {1.0f, -1.0f, 0.25f, -0.25f}, {1.0f, -1.0f, 0.25f, -0.25f}}}},
};

// Every constant any class sets, so a class writing another's constant shows.
std::vector<uint32_t> AllConstants()
{
    return {kInvViewport,   kSubPixelShift,  kReduceMin,       kReduceMul,         kSpanMax,
            kQualityFrame,  kConsoleFrame,   kConsoleFrame2,   kConsole360Frame2,  kSubPixelAmount,
            kEdgeThreshold, kEdgeSharpness,  kZero,            kConsoleEdgeThreshold, kConsoleEdgeThresholdMin,
            kConsole360Direction};
}

class AntiAliasingClass : public testing::TestWithParam<ClassCase> {
protected:
    std::unique_ptr<CQActionListEntry> Step()
    {
        const FeatureTableEntry* record = feature_test::EngineAction(GetParam().hash);
        EXPECT_NE(record, nullptr);
        if (record == nullptr)
            return nullptr;
        EXPECT_STREQ(record->name, GetParam().name);
        return std::unique_ptr<CQActionListEntry>(feature_test::MakeEngineFeature<CQActionListEntry>(record));
    }
};

TEST_P(AntiAliasingClass, WritesItsConstantsIntoTheBindingsItsTableNames)
{
    PassMaterial material(AllConstants());
    std::unique_ptr<CQActionListEntry> step = Step();
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(feature_test::ParameterTypes(step.get()).empty());
    RenderPassArgument pass(material.Material(), 0, kWidth, kHeight);
    step->context = &pass;
    step->feature->execute(step.get());
    std::map<uint32_t, const Expected*> expected;
    for (const Expected& e : GetParam().constants)
        expected[e.hash] = &e;
    for (uint32_t hash : AllConstants()) {
        SCOPED_TRACE(testing::Message() << std::hex << hash);
        const auto found = expected.find(hash);
        const Vec4 vertex = found != expected.end() ? found->second->vertex : kUntouched;
        const Vec4 pixel = found != expected.end() ? found->second->pixel : kUntouched;
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(material.Vertex(hash)[i], vertex[i]) << "vertex " << i;
            EXPECT_FLOAT_EQ(material.Pixel(hash)[i], pixel[i]) << "pixel " << i;
        }
    }
}

TEST_P(AntiAliasingClass, OutsideARenderPassOrWithoutAMaterialWritesNothing)
{
    PassMaterial material(AllConstants());
    std::unique_ptr<CQActionListEntry> step = Step();
    ASSERT_NE(step, nullptr);
    CQActionContext plain(nullptr, nullptr, nullptr);
    RenderPassArgument noMaterial(nullptr, 0, kWidth, kHeight);
    for (CQActionContext* context : {static_cast<CQActionContext*>(nullptr), &plain,
                                     static_cast<CQActionContext*>(&noMaterial)}) {
        step->context = context;
        step->feature->execute(step.get());
    }
    for (uint32_t hash : AllConstants()) {
        EXPECT_EQ(material.Vertex(hash), kUntouched);
        EXPECT_EQ(material.Pixel(hash), kUntouched);
    }
}

INSTANTIATE_TEST_SUITE_P(AntiAliasingFeatures, AntiAliasingClass, testing::ValuesIn(kClasses),
                         test_support::CaseNameFrom(&ClassCase::name));

// A pass that declares only some constants gets those; the others are skipped.
TEST(AntiAliasingFeatures, AConstantThePassDoesNotDeclareIsSkipped)
{
    PassMaterial material({kInvViewport, kSpanMax});
    const FeatureTableEntry* record = feature_test::EngineAction(0x7137c17f);
    ASSERT_NE(record, nullptr);
    std::unique_ptr<CQActionListEntry> step(feature_test::MakeEngineFeature<CQActionListEntry>(record));
    RenderPassArgument pass(material.Material(), 0, 640, 480);
    step->context = &pass;
    record->execute(step.get());
    EXPECT_FLOAT_EQ(material.Pixel(kInvViewport)[0], 1.0f / 640.0f);
    EXPECT_FLOAT_EQ(material.Pixel(kInvViewport)[1], 1.0f / 480.0f);
    EXPECT_FLOAT_EQ(material.Pixel(kSpanMax)[0], 8.0f);
    EXPECT_EQ(material.Vertex(kSpanMax), kUntouched);
}

} // namespace
