// The world pipeline's options, flag word and steps: where the options lie, which flags each
// options row gives, the reduced sizes, the steps each flag set builds with their contexts,
// what each step fixes in its contexts (targets, clears, sort modes, pass masks, default
// states), what each step records, the matrix-light order and the depth-downsample kernel.

#include "render_fixture.h"

#include "display/states/render_state_names.h"
#include "engine/designer/catalogue.h"
#include "display/resources/texture.h"
#include "engine/render/render_steps.h"
#include "engine/render/render_world_options.h"
#include "engine/render/shared_geometry.h"
#include "engine/render/viewport_manager.h"
#include "platform/kernel/base/name_hash.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace render_test;
namespace PF = RenderPipelineFlag;

// ---- Options block ------------------------------------------------------------------------

struct OptionOffsetCase {
    uint32_t key;
    int32_t offset;  // in the 364-byte block of the designer tools (width 4)
};

TEST(RenderWorldOptionsLayout, AtWidthFourTheAttributesLieWhereTheDesignerToolsPutThem)
{
    namespace K = RenderOptionKey;
    const OptionOffsetCase cases[] = {
        {K::EnableNewRenderer, 0},          {K::ClearColourBuffer, 1},          {K::ClearColour, 2},
        {K::AmbientColour, 6},              {K::EnableShadowMapping, 10},       {K::ShadowMapTechnique, 16},
        {K::ShadowMapSize, 60},             {K::ShadowMapViewportCount, 64},    {K::ShadowMapStreamCount, 65},
        {K::ShadowMapStreamCommandKB, 68},  {K::ShadowMapStreamItemKB, 72},     {K::EnableForwardLighting, 88},
        {K::EnableDeferredRendering, 95},   {K::PrePassClearColour, 96},        {K::PrePassEnabled, 97},
        {K::MatrixLights, 98},              {K::ScreenSpaceShadows, 99},        {K::ShadowBufferSettings, 100},
        {K::FifthMaterial, 124},            {K::EnableReducedResolution, 136},  {K::ReducedScreenSpaceShadows, 140},
        {K::ReducedMatrixLights, 141},      {K::ReducedSizeMode, 144},          {K::ReducedWidth, 148},
        {K::ReducedHeight, 150},            {K::DepthDownsampleMaterial, 152},  {K::ShadowCompositeMaterial, 164},
        {K::BilateralCompositeMaterial, 176}, {K::FourthMaterial, 188},         {K::EnableViewportManager, 200},
        {K::LightingRange, 212},            {K::LightingFormat, 216},           {K::OverrideSize, 225},
        {K::OverrideWidth, 226},            {K::OverrideHeight, 228},           {K::PostProcessingPipeline, 232},
    };
    for (const OptionOffsetCase& c : cases)
        EXPECT_EQ(RenderOptionOffset(c.key, 4), c.offset) << std::hex << c.key;
    EXPECT_EQ(EngineCatalogueShape(HashName(kRenderOptionsClassName), 4).size, 364u);
    // The Asset values grow with the pointer: the last one lies further on at width 8.
    EXPECT_GT(RenderOptionOffset(RenderOptionKey::PostProcessingPipeline, 8), 232);
}

TEST(RenderWorldOptionsLayout, AnInstanceOfAnotherClassOrNoneGivesNoOptions)
{
    RenderWorldOptions options;
    options.enableNewRenderer = true;
    EXPECT_FALSE(ReadRenderWorldOptions(nullptr, &options));
    EXPECT_FALSE(options.enableNewRenderer);
}

// ---- Flag derivation ------------------------------------------------------------------------

struct FlagCase {
    const char* name;
    void (*set)(RenderWorldOptions&);
    uint16_t flags;
};
void PrintTo(const FlagCase& c, std::ostream* out)
{
    *out << c.name;
}

void Deferred(RenderWorldOptions& o)
{
    o.enableNewRenderer = true;
    o.enableDeferredRendering = true;
    o.prePassEnabled = true;
}
void Shadows(RenderWorldOptions& o)
{
    o.enableShadowMapping = true;
    o.shadowMapViewportCount = 2;
    o.shadowMapSize = 512;
    o.shadowMapStreamCount = 1;
}

class RenderPipelineFlagRows : public ::testing::TestWithParam<FlagCase> {};

TEST_P(RenderPipelineFlagRows, OptionsGiveTheFlagWord)
{
    RenderWorldOptions o;
    GetParam().set(o);
    uint16_t w = 0;
    uint16_t h = 0;
    EXPECT_EQ(DeriveRenderPipelineFlags(o, 1280, 720, &w, &h), GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RenderPipelineFlagRows,
    ::testing::Values(
        FlagCase{"NothingAskedNothingSet", [](RenderWorldOptions&) {}, 0},
        FlagCase{"DeferredWithoutPrePassEnabledIsNoPrePass",
                 [](RenderWorldOptions& o) { o.enableDeferredRendering = true; }, 0},
        FlagCase{"PrePass", Deferred, PF::PrePass},
        FlagCase{"ForwardAlone", [](RenderWorldOptions& o) { o.enableForwardLighting = true; }, PF::Forward},
        FlagCase{"MatrixLightsNeedPrePass", [](RenderWorldOptions& o) { o.matrixLights = true; }, 0},
        FlagCase{"MatrixLights",
                 [](RenderWorldOptions& o) {
                     Deferred(o);
                     o.matrixLights = true;
                 },
                 PF::PrePass | PF::MatrixLights},
        FlagCase{"ShadowMapsNeedEveryCount",
                 [](RenderWorldOptions& o) {
                     Shadows(o);
                     o.shadowMapStreamCount = 0;
                 },
                 0},
        FlagCase{"ShadowMaps", Shadows, PF::ShadowMaps},
        FlagCase{"ScreenSpaceShadowsNeedPrePassAndShadowMaps",
                 [](RenderWorldOptions& o) {
                     Deferred(o);
                     o.screenSpaceShadows = true;
                 },
                 PF::PrePass},
        FlagCase{"ScreenSpaceShadows",
                 [](RenderWorldOptions& o) {
                     Deferred(o);
                     Shadows(o);
                     o.screenSpaceShadows = true;
                 },
                 PF::PrePass | PF::ShadowMaps | PF::ScreenSpaceShadows},
        FlagCase{"ReducedWithoutEitherReductionStaysClear",
                 [](RenderWorldOptions& o) {
                     Deferred(o);
                     o.enableReducedResolution = true;
                     o.reducedMatrixLights = true;
                 },
                 PF::PrePass},
        FlagCase{"BilateralCompositeSetsReducedResolution",
                 [](RenderWorldOptions& o) {
                     Deferred(o);
                     o.matrixLights = true;
                     o.enableReducedResolution = true;
                     o.reducedMatrixLights = true;
                 },
                 PF::PrePass | PF::MatrixLights | PF::BilateralComposite | PF::ReducedResolution},
        FlagCase{"ReducedShadowBuffer",
                 [](RenderWorldOptions& o) {
                     Deferred(o);
                     Shadows(o);
                     o.screenSpaceShadows = true;
                     o.enableReducedResolution = true;
                     o.reducedScreenSpaceShadows = true;
                 },
                 PF::PrePass | PF::ShadowMaps | PF::ScreenSpaceShadows | PF::ReducedShadowBuffer |
                     PF::ReducedResolution},
        FlagCase{"ModeTwoAtLeastTheFullSizeClearsTheReductions",
                 [](RenderWorldOptions& o) {
                     Deferred(o);
                     o.matrixLights = true;
                     o.enableReducedResolution = true;
                     o.reducedMatrixLights = true;
                     o.reducedSizeMode = 2;
                     o.reducedWidth = 2000;
                     o.reducedHeight = 2000;
                 },
                 PF::PrePass | PF::MatrixLights},
        FlagCase{"PostProcessByAssetNameHash",
                 [](RenderWorldOptions& o) { o.postProcessingPipeline.nameHash = 0x1234; }, PF::PostProcess},
        FlagCase{"LightingRangeOneWithFormatZeroIsTwoSurfacesOnly",
                 [](RenderWorldOptions& o) { o.lightingRange = 1; }, PF::TwoSurfaceLighting},
        FlagCase{"LightingRangeOneWithFormatTwoBindsTheTargets",
                 [](RenderWorldOptions& o) {
                     o.lightingRange = 1;
                     o.lightingFormat = 2;
                 },
                 PF::TwoSurfaceLighting | PF::LightingTargetsBound},
        FlagCase{"FormatWithoutRangeOneBindsNothing", [](RenderWorldOptions& o) { o.lightingFormat = 1; }, 0}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

// ---- Reduced size ---------------------------------------------------------------------------

struct ReducedCase {
    const char* name;
    int32_t mode;
    uint16_t modeWidth, modeHeight;
    int32_t range;
    bool override;
    uint16_t expectW, expectH;
    int expect;
};
void PrintTo(const ReducedCase& c, std::ostream* out)
{
    *out << c.name;
}
class RenderReducedSizes : public ::testing::TestWithParam<ReducedCase> {};

TEST_P(RenderReducedSizes, ModesGiveTheReducedLightingSize)
{
    const ReducedCase& c = GetParam();
    RenderWorldOptions o;
    o.reducedSizeMode = c.mode;
    o.reducedWidth = c.modeWidth;
    o.reducedHeight = c.modeHeight;
    o.lightingRange = c.range;
    o.overrideSize = c.override;
    o.overrideWidth = 800;
    o.overrideHeight = 600;
    uint16_t w = 0;
    uint16_t h = 0;
    EXPECT_EQ(ComputeReducedSize(o, PF::ReducedResolution, 1280, 720, &w, &h), c.expect);
    EXPECT_EQ(w, c.expectW);
    EXPECT_EQ(h, c.expectH);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RenderReducedSizes,
    ::testing::Values(ReducedCase{"Half", 0, 0, 0, 0, false, 640, 360, 1},
                      ReducedCase{"Quarter", 1, 0, 0, 0, false, 320, 180, 1},
                      ReducedCase{"ClampedToTheGivenSize", 2, 1000, 400, 0, false, 1000, 400, 1},
                      ReducedCase{"GivenSizeLargerOnOneSideIsClamped", 2, 2000, 400, 0, false, 1280, 400, 1},
                      ReducedCase{"GivenSizeAtLeastTheFullSizeIsNoReduction", 2, 1280, 720, 0, false, 1280, 720, 0},
                      ReducedCase{"OtherModeKeepsTheFullSize", 7, 0, 0, 0, false, 1280, 720, 1},
                      ReducedCase{"OverrideHonouredWithRangeOne", 0, 0, 0, 1, true, 400, 300, 1},
                      ReducedCase{"OverrideIgnoredWithoutRangeOne", 0, 0, 0, 0, true, 640, 360, 1}),
    [](const ::testing::TestParamInfo<ReducedCase>& info) { return std::string(info.param.name); });

TEST(RenderReducedSizeRules, WithoutReducedResolutionTheFullSizeAndNoReduction)
{
    RenderWorldOptions o;
    uint16_t w = 0;
    uint16_t h = 0;
    EXPECT_EQ(ComputeReducedSize(o, 0, 1280, 720, &w, &h), 0);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
}

// ---- Bad input ------------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    void (*set)(RenderWorldOptions&);
    int refusals;
    uint16_t flagsAfter;
};
void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}
class RenderOptionRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RenderOptionRefusals, WhatCannotBeBuiltIsSwitchedOffWithAMessage)
{
    RenderWorldOptions o;
    GetParam().set(o);
    EXPECT_EQ(RefuseUnbuildableOptions(&o, 4096), GetParam().refusals);
    uint16_t w = 0;
    uint16_t h = 0;
    EXPECT_EQ(DeriveRenderPipelineFlags(o, 1280, 720, &w, &h), GetParam().flagsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Options, RenderOptionRefusals,
    ::testing::Values(
        RefusalCase{"SoundShadowMapsKept", Shadows, 0, PF::ShadowMaps},
        RefusalCase{"ShadowMapAboveTheTargetLimit",
                    [](RenderWorldOptions& o) {
                        Shadows(o);
                        o.shadowMapSize = 8192;
                    },
                    1, 0},
        RefusalCase{"TooManyShadowTargets",
                    [](RenderWorldOptions& o) {
                        Shadows(o);
                        o.shadowMapViewportCount = 200;
                    },
                    1, 0},
        // Any byte of streams builds: the class's own default is 24.
        RefusalCase{"TheDefaultStreamCountKept",
                    [](RenderWorldOptions& o) {
                        Shadows(o);
                        o.shadowMapStreamCount = 24;
                    },
                    0, PF::ShadowMaps},
        RefusalCase{"TheLargestStreamCountKept",
                    [](RenderWorldOptions& o) {
                        Shadows(o);
                        o.shadowMapStreamCount = 255;
                    },
                    0, PF::ShadowMaps},
        RefusalCase{"CommandKBWhoseBytesOverflow",
                    [](RenderWorldOptions& o) {
                        Shadows(o);
                        o.shadowMapStreamCommandKB = 4u << 20;
                    },
                    1, 0},
        RefusalCase{"ItemKBWhoseBytesOverflowWithAnotherFault",
                    [](RenderWorldOptions& o) {
                        Shadows(o);
                        o.shadowMapStreamItemKB = 0xFFFFFFFFu;
                        o.shadowMapViewportCount = 99;
                    },
                    2, 0},
        RefusalCase{"ZeroOverrideSide",
                    [](RenderWorldOptions& o) {
                        o.lightingRange = 1;
                        o.overrideSize = true;
                        o.overrideWidth = 0;
                        o.overrideHeight = 200;
                    },
                    1, PF::TwoSurfaceLighting},
        RefusalCase{"ReducedModeTwoWithAZeroSide",
                    [](RenderWorldOptions& o) {
                        Deferred(o);
                        o.matrixLights = true;
                        o.enableReducedResolution = true;
                        o.reducedMatrixLights = true;
                        o.reducedSizeMode = 2;
                        o.reducedWidth = 0;
                        o.reducedHeight = 100;
                    },
                    1, PF::PrePass | PF::MatrixLights}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// ---- Steps ----------------------------------------------------------------------------------

// The steps of some inputs built into a block of their own over a view of the measured
// contexts; destroyed with the fixture.
class RenderStepsBuilt : public RenderFixture {
protected:
    void Build(const RenderStepInputs& in)
    {
        RenderStepWriter measure;
        const uint32_t bytes = BuildRenderSteps(in, nullptr, &measure);
        contextTotal = measure.contextCount;
        stepTotal = measure.stepCount;
        built.FreeContexts();
        ASSERT_EQ(built.SetContextCount(measure.contextCount, nullptr), 1);
        storage.assign(bytes / 16 + 2, {});
        pointers.assign(measure.stepCount, nullptr);
        RenderStepWriter w;
        w.destination = reinterpret_cast<uint8_t*>(storage.data());
        w.end = w.destination + storage.size() * 16;
        w.steps = pointers.data();
        w.stepCapacity = measure.stepCount;
        EXPECT_EQ(BuildRenderSteps(in, &built, &w), bytes);
        manager = w.viewportManager;
        for (int i = 0; i < built.contextCount; ++i) {
            built.contexts[i].Reset();
        }
    }
    void TearDown() override
    {
        DestroyRenderSteps(pointers.data(), uint32_t(pointers.size()));
        built.FreeContexts();
        RenderFixture::TearDown();
    }
    RenderStep* Step(uint32_t index)
    {
        for (RenderStep* s : pointers)
            if (s != nullptr && s->index == index)
                return s;
        return nullptr;
    }
    // The clear record of a context's pre-render list, or null.
    static const RenderCommand* ClearOf(const RenderContext& c)
    {
        const auto* list = reinterpret_cast<const RenderCommand*>(c.preRender);
        const uint16_t count = RecordU16(list, 2);
        const RenderCommand* r = count != 0 ? RecordPtr<const RenderCommand>(list, RecordLayout::CallListPointer(kPointerWidth)) : nullptr;
        for (uint16_t i = 0; i < count; ++i) {
            if (RecordOpcode(r) == RenderCmd_Clear)
                return r;
            r = RecordAt(r, RecordOpcode(r) == RenderCmd_SetRenderTargets ? RecordLayout::TargetsLength(kPointerWidth)
                                                                           : RecordLayout::ViewportLength(kPointerWidth));
        }
        return nullptr;
    }
    static uint32_t ResolveCount(const RenderContext& c)
    {
        return RecordU16(reinterpret_cast<const RenderCommand*>(c.postRender), 2);
    }
    // The context's default of an engine state, through the display's own translation.
    static void ExpectDefault(const RenderContext& c, int id, int value, const char* what)
    {
        const bdRenderStateDescription d = {value, 0, id};
        bdCacheSlotValue pairs[4];
        const int n = bdTranslateBlendMode(&d, pairs, 4);
        ASSERT_GT(n, 0) << what << " state " << id;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(c.cache.states.defaults[pairs[i].slot], pairs[i].value) << what << " state " << id << " = " << value;
    }

    FakeTarget prePass{640, 360, 2, true, true, 0, 1};
    FakeTarget lighting{640, 360, 1, false, false, 0, 2};
    FakeTarget scene{1280, 720, 1, true, true, 0, 3};
    TargetSetOf prePassSet{{&prePass.target}};
    TargetSetOf lightingSet{{&lighting.target}};
    TargetSetOf sceneSet{{&scene.target}};
    RenderStepInputs Inputs(uint16_t flags)
    {
        RenderStepInputs in;
        in.flags = flags;
        in.prePassTargets = &prePassSet.set;
        in.prePassWidth = 640;
        in.prePassHeight = 360;
        in.lightAccumulationTargets = &lightingSet.set;
        in.lightAccumulationWidth = 640;
        in.lightAccumulationHeight = 360;
        in.sceneTargets = &sceneSet.set;
        in.clearColour[0] = 0x10, in.clearColour[1] = 0x20, in.clearColour[2] = 0x30;
        in.ambientColour[0] = 0x40, in.ambientColour[1] = 0x50, in.ambientColour[2] = 0x60;
        return in;
    }

    RenderView built;
    std::vector<std::max_align_t> storage;
    std::vector<RenderStep*> pointers;
    uint32_t contextTotal = 0;
    uint32_t stepTotal = 0;
    korvex::engine::render::ViewportManager* manager = nullptr;
};

struct StepListCase {
    const char* name;
    uint16_t flags;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> firstContexts;
    uint32_t contexts;
};
void PrintTo(const StepListCase& c, std::ostream* out)
{
    *out << c.name;
}
class RenderStepLists : public RenderStepsBuilt, public ::testing::WithParamInterface<StepListCase> {};

TEST_P(RenderStepLists, FlagsBuildTheStepsInOrderWithTheirContexts)
{
    const StepListCase& c = GetParam();
    Build(Inputs(c.flags));
    ASSERT_EQ(pointers.size(), c.indices.size());
    for (size_t i = 0; i < pointers.size(); ++i) {
        ASSERT_NE(pointers[i], nullptr) << i;
        EXPECT_EQ(pointers[i]->index, c.indices[i]) << "step " << i;
        EXPECT_EQ(pointers[i]->firstContext, c.firstContexts[i]) << "step " << i;
        // Each object at its own alignment inside the block.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pointers[i]) % alignof(void*), 0u);
    }
    EXPECT_EQ(contextTotal, c.contexts);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, RenderStepLists,
    ::testing::Values(
        StepListCase{"NothingBuildsNothing", 0, {}, {}, 0},
        StepListCase{"PrePassAndCompose", PF::PrePass, {1, 5, 7}, {0, 1, 2}, 4},
        StepListCase{"ForwardWithoutPrePass", PF::Forward, {8}, {0}, 2},
        StepListCase{"PrePassWithForward", PF::PrePass | PF::Forward, {1, 5, 8}, {0, 1, 2}, 4},
        StepListCase{"MatrixLightsBeforeLightAccumulation", PF::PrePass | PF::MatrixLights, {1, 4, 5, 7},
                     {0, 1, 2, 3}, 5},
        StepListCase{"ReducedShadowComposite", PF::PrePass | PF::ReducedResolution, {1, 2, 6, 5, 7},
                     {0, 1, 2, 3, 4}, 6},
        StepListCase{"ReducedBilateralWithPostProcess",
                     PF::PrePass | PF::MatrixLights | PF::ReducedResolution | PF::BilateralComposite | PF::PostProcess,
                     {1, 2, 4, 6, 5, 7, 9}, {0, 1, 2, 3, 4, 5, 7}, 8},
        StepListCase{"PostProcessAlone", PF::PostProcess, {9}, {0}, 1},
        StepListCase{"ShadowMapsAloneHaveNoContext", PF::ShadowMaps, {0}, {0}, 0},
        StepListCase{"EveryShadowStepInNineContexts",
                     PF::ShadowMaps | PF::PrePass | PF::ScreenSpaceShadows | PF::MatrixLights | PF::ReducedResolution |
                         PF::BilateralComposite | PF::PostProcess,
                     {0, 1, 2, 3, 4, 6, 5, 7, 9}, {0, 0, 1, 2, 3, 4, 5, 6, 8}, 9}),
    [](const ::testing::TestParamInfo<StepListCase>& info) { return std::string(info.param.name); });

TEST_F(RenderStepsBuilt, ASetWhoseTargetTheDisplayRefusedGivesAnEmptyViewportAndNoClear)
{
    TargetSetOf refused({nullptr});
    Context().SetTargetsAndClear(&refused.set, 63, 0xFF000000u, 1.0f, 0, nullptr);
    const auto* list = reinterpret_cast<const RenderCommand*>(Context().preRender);
    ASSERT_EQ(RecordU16(list, 2), 2);
    const RenderCommand* r = RecordPtr<const RenderCommand>(list, RecordLayout::CallListPointer(kPointerWidth));
    EXPECT_EQ(RecordOpcode(r), RenderCmd_SetRenderTargets);
    r = RecordAt(r, RecordLayout::TargetsLength(kPointerWidth));
    EXPECT_EQ(RecordOpcode(r), RenderCmd_Viewport);
    EXPECT_EQ(RecordU32(r, 12), 0u);
    EXPECT_EQ(RecordU32(r, 16), 0u);
}

TEST_F(RenderStepsBuilt, StepsCarryTheirKindsNameHashes)
{
    Build(Inputs(PF::PrePass | PF::MatrixLights | PF::PostProcess));
    EXPECT_EQ(Step(kStepPrePass)->nameHash, HashName("Geometry Pre-pass"));
    EXPECT_EQ(Step(kStepMatrixLight)->nameHash, HashName("Matrix Light Accumulation"));
    EXPECT_EQ(Step(kStepLightAccumulation)->nameHash, HashName("Light Accumulation"));
    EXPECT_EQ(Step(kStepPostProcess)->nameHash, HashName("Post Processing"));
}

TEST_F(RenderStepsBuilt, ThePrePassClearsDepthAndStencilOrAllResolvesBothAndSortsReversed)
{
    for (bool clearColour : {false, true}) {
        RenderStepInputs in = Inputs(PF::PrePass);
        in.prePassClearColour = clearColour;
        Build(in);
        const RenderContext& c = *Step(kStepPrePass)->GetContext(0);
        const RenderCommand* clear = ClearOf(c);
        ASSERT_NE(clear, nullptr);
        EXPECT_EQ(RecordU32(clear, RecordLayout::ClearFlags), clearColour ? 63u : 48u);
        EXPECT_EQ(RecordU32(clear, RecordLayout::ClearColour), 0u);
        EXPECT_EQ(ResolveCount(c), 1u);
        EXPECT_EQ(c.flags & kContextSortFlags, kContextSortReversed);
        EXPECT_EQ(c.passMask, 3);
        EXPECT_EQ(c.requestedCapacity, 20480u);
        EXPECT_EQ(c.requestedFrameSize, 40960u);
        ExpectDefault(c, 6, 1, "pre-pass");
        DestroyRenderSteps(pointers.data(), uint32_t(pointers.size()));
        pointers.clear();
    }
}

TEST_F(RenderStepsBuilt, ComposeClearsColourAtFullAlphaOnlyWhenAskedAndItsSecondContextNever)
{
    for (bool clearBuffer : {false, true}) {
        RenderStepInputs in = Inputs(PF::PrePass | PF::PostProcess);
        in.clearColourBuffer = clearBuffer;
        Build(in);
        RenderStep* s = Step(kStepCompose);
        ASSERT_NE(s, nullptr);
        const RenderContext& c0 = *s->GetContext(0);
        const RenderContext& c1 = *s->GetContext(1);
        const RenderCommand* clear = ClearOf(c0);
        if (clearBuffer) {
            ASSERT_NE(clear, nullptr);
            EXPECT_EQ(RecordU32(clear, RecordLayout::ClearFlags), 15u);
            EXPECT_EQ(RecordU32(clear, RecordLayout::ClearColour), 0xFF102030u);
        } else {
            EXPECT_EQ(clear, nullptr);
        }
        EXPECT_EQ(ClearOf(c1), nullptr);
        EXPECT_EQ(c0.flags & kContextSortFlags, kContextSortByItem);
        EXPECT_EQ(c1.flags & kContextSortFlags, kContextSortByLayer | kContextSortByKey);
        EXPECT_EQ(c0.passMask, 3);
        EXPECT_EQ(c1.passMask, 4);
        EXPECT_EQ(ResolveCount(c0), 0u);
        EXPECT_EQ(ResolveCount(c1), 1u) << "post-processing reads the scene target";
        ExpectDefault(c0, 4, 0, "compose 0");
        ExpectDefault(c0, 2, 2, "compose 0");
        ExpectDefault(c0, 1, 0, "compose 0");
        ExpectDefault(c1, 1, 0, "compose 1");
        ExpectDefault(c1, 4, 1, "compose 1");
        DestroyRenderSteps(pointers.data(), uint32_t(pointers.size()));
        pointers.clear();
    }
}

TEST_F(RenderStepsBuilt, ForwardStillClearsDepthAndStencilWithoutTheColourBuffer)
{
    for (bool clearBuffer : {false, true}) {
        RenderStepInputs in = Inputs(PF::Forward);
        in.clearColourBuffer = clearBuffer;
        Build(in);
        const RenderContext& c0 = *Step(kStepForward)->GetContext(0);
        const RenderCommand* clear = ClearOf(c0);
        ASSERT_NE(clear, nullptr);
        EXPECT_EQ(RecordU32(clear, RecordLayout::ClearFlags), clearBuffer ? 63u : 48u);
        if (clearBuffer) {
            EXPECT_EQ(RecordU32(clear, RecordLayout::ClearColour), 0xFF102030u);
        }
        EXPECT_EQ(c0.flags & kContextSortFlags, kContextSortByLayer | kContextSortReversed);
        EXPECT_EQ(ResolveCount(*Step(kStepForward)->GetContext(1)), 0u) << "no post-processing";
        DestroyRenderSteps(pointers.data(), uint32_t(pointers.size()));
        pointers.clear();
    }
}

TEST_F(RenderStepsBuilt, TheLightTargetIsClearedOnceToTheAmbientColourAtAlphaZero)
{
    // With matrix lights their step clears; the accumulation step keeps what it drew.
    Build(Inputs(PF::PrePass | PF::MatrixLights));
    const RenderContext& matrix = *Step(kStepMatrixLight)->GetContext(0);
    const RenderContext& accumulation = *Step(kStepLightAccumulation)->GetContext(0);
    const RenderCommand* clear = ClearOf(matrix);
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(RecordU32(clear, RecordLayout::ClearFlags), 15u);
    EXPECT_EQ(RecordU32(clear, RecordLayout::ClearColour), 0x00405060u);
    EXPECT_EQ(ClearOf(accumulation), nullptr);
    EXPECT_EQ(accumulation.viewSet, &lightingSet.set);
    EXPECT_EQ(accumulation.viewRect[2], 640u);
    EXPECT_EQ(accumulation.viewRect[3], 360u);
    ExpectDefault(matrix, 4, 0, "matrix");
    ExpectDefault(matrix, 5, 4, "matrix");
    ExpectDefault(accumulation, 4, 1, "accumulation");
    ExpectDefault(accumulation, 5, 7, "accumulation");
    ExpectDefault(accumulation, 12, 6, "accumulation");
    EXPECT_EQ(ResolveCount(accumulation), 1u);
    DestroyRenderSteps(pointers.data(), uint32_t(pointers.size()));
    pointers.clear();

    Build(Inputs(PF::PrePass));
    const RenderCommand* own = ClearOf(*Step(kStepLightAccumulation)->GetContext(0));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(RecordU32(own, RecordLayout::ClearFlags), 15u);
    EXPECT_EQ(RecordU32(own, RecordLayout::ClearColour), 0x00405060u);
}

TEST_F(RenderStepsBuilt, LightStateFourIsOffForRangeOneWithAFormatOfOneOrTwo)
{
    RenderStepInputs in = Inputs(PF::PrePass);
    in.lightingRange = 1;
    in.lightingFormat = 2;
    Build(in);
    ExpectDefault(*Step(kStepLightAccumulation)->GetContext(0), 4, 0, "range 1 format 2");
}

// Records which bucket each context played with which draw list.
struct BucketCall {
    const RenderContext* context;
    int bucket;
    uint16_t drawList;
};
void RecordBucketCall(void* user, int bucket, RenderContext* context, uint16_t drawList)
{
    static_cast<std::vector<BucketCall>*>(user)->push_back({context, bucket, drawList});
}

TEST_F(RenderStepsBuilt, EachStepPlaysItsBucketsInItsContexts)
{
    struct Want {
        uint16_t flags;
        uint32_t step;
        std::vector<int> first, second;
        uint16_t drawList;
    };
    const Want wants[] = {
        {PF::PrePass, kStepPrePass, {5, 6, 7}, {}, kDrawListPrePass},
        {PF::PrePass, kStepCompose, {5, 7}, {5, 8}, kDrawListColour},
        {PF::Forward, kStepForward, {5, 6, 7, 9}, {5, 6, 8, 10}, kDrawListColour},
    };
    for (const Want& want : wants) {
        Build(Inputs(want.flags));
        std::vector<BucketCall> calls;
        RenderStepFrame frame;
        frame.renderBucket = RecordBucketCall;
        frame.user = &calls;
        RenderStep* s = Step(want.step);
        ASSERT_NE(s, nullptr);
        s->Record(frame);
        std::vector<int> first, second;
        for (const BucketCall& call : calls) {
            EXPECT_EQ(call.drawList, want.drawList);
            (call.context == s->GetContext(0) ? first : second).push_back(call.bucket);
        }
        EXPECT_EQ(first, want.first) << "step " << want.step;
        EXPECT_EQ(second, want.second) << "step " << want.step;
        DestroyRenderSteps(pointers.data(), uint32_t(pointers.size()));
        pointers.clear();
    }
}

class TestLight final : public LightListRecord {
public:
    explicit TestLight(uint8_t byte, std::vector<const TestLight*>* drawn) : drawn(drawn) { sortByte = byte; }
    void DrawUnshadowed(RenderContext*) override { drawn->push_back(this); }
    std::vector<const TestLight*>* drawn;
};

TEST_F(RenderStepsBuilt, LightStepsDrawTheirListsUnshadowed)
{
    Build(Inputs(PF::PrePass | PF::MatrixLights));
    std::vector<const TestLight*> drawn;
    TestLight a(1, &drawn), b(2, &drawn), m(3, &drawn);
    RenderRecord plain[] = {{&a, 0.0f, {}}};
    RenderRecord shadowed[] = {{&b, 0.0f, {}}};
    RenderRecord matrix[] = {{&m, 0.0f, {}}};
    LightRecordList nonShadow, shadow;
    MatrixLightList matrixList;
    nonShadow.bucket = {plain, 1};
    shadow.bucket = {shadowed, 1};
    matrixList.bucket = {matrix, 1};
    RenderStepFrame frame;
    frame.lights = {&shadow, &nonShadow, &matrixList};
    for (RenderStep* s : pointers)
        s->Record(frame);
    const std::vector<const TestLight*> order = {&m, &a, &b};
    EXPECT_EQ(drawn, order);
}

// ---- Texture bindings -----------------------------------------------------------------------

bdTexture BindingTexture(uintptr_t device)
{
    bdTexture t{};
    t.current = reinterpret_cast<IDirect3DBaseTexture9*>(device);
    return t;
}

// Stage -> device texture of a binding block.
std::vector<std::pair<int, uintptr_t>> BoundStages(const RenderCommand* block)
{
    std::vector<std::pair<int, uintptr_t>> out;
    if (block == nullptr)
        return out;
    const TextureStatesView v(block);
    for (uint32_t i = 0; i < v.t; ++i)
        out.emplace_back(v.stagesT[i], reinterpret_cast<uintptr_t>(RecordPtr(block, v.words + i * kPointerWidth)));
    return out;
}

struct BindingCase {
    const char* name;
    uint16_t flags;
    bool reducedDepth;
    bool pair;
    std::vector<std::pair<int, uintptr_t>> gBuffer, depth, lighting;  // depth empty: the G-buffer block
};
void PrintTo(const BindingCase& c, std::ostream* out)
{
    *out << c.name;
}
class RenderTextureBindings : public ::testing::TestWithParam<BindingCase> {};

// Devices: pre-pass surfaces 0 and 1 are 0x100 and 0x101, the reduced depth 0x200, the light
// accumulation's surfaces 0x300 and 0x301.
TEST_P(RenderTextureBindings, EachBlockBindsItsTabledStages)
{
    const BindingCase& c = GetParam();
    bdTexture pp0 = BindingTexture(0x100), pp1 = BindingTexture(0x101), rd = BindingTexture(0x200),
              la0 = BindingTexture(0x300), la1 = BindingTexture(0x301);
    TextureBindingSources sources;
    sources.prePass[0] = &pp0;
    sources.prePass[1] = &pp1;
    sources.reducedDepthExists = c.reducedDepth;
    sources.reducedDepth = c.reducedDepth ? &rd : nullptr;
    sources.lighting[0] = &la0;
    sources.lighting[1] = c.pair ? &la1 : nullptr;
    sources.lightingPair = c.pair;
    RenderCommandWriter writer;
    TextureBindingBlocks blocks;
    WriteTextureBindings(writer, sources, c.flags, &blocks);
    ASSERT_GT(writer.position, 0u);
    std::vector<uint64_t> storage(writer.position / 8 + 2);
    writer.data = reinterpret_cast<uint8_t*>(storage.data());
    writer.capacity = uint32_t(storage.size() * 8);
    writer.position = 0;
    WriteTextureBindings(writer, sources, c.flags, &blocks);
    EXPECT_EQ(BoundStages(blocks.gBuffer), c.gBuffer);
    if (c.depth.empty())
        EXPECT_EQ(blocks.depth, blocks.gBuffer);
    else
        EXPECT_EQ(BoundStages(blocks.depth), c.depth);
    EXPECT_EQ(BoundStages(blocks.lighting), c.lighting);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RenderTextureBindings,
    ::testing::Values(
        BindingCase{"PrePassOnly", PF::PrePass, false, false, {{0, 0x101}, {1, 0x100}}, {}, {{0, 0x300}, {1, 0x100}}},
        BindingCase{"TwoLightSurfacesUnbound", PF::PrePass | PF::TwoSurfaceLighting, false, true,
                    {{0, 0x101}, {1, 0x100}}, {}, {{0, 0x300}, {1, 0x301}, {2, 0x100}}},
        BindingCase{"ReducedDepthHasItsOwnTwoStages", PF::PrePass | PF::ReducedResolution, true, false,
                    {{0, 0x101}, {1, 0x100}}, {{0, 0x200}, {1, 0x100}}, {{0, 0x300}, {1, 0x100}}},
        BindingCase{"LightingTargetsBound", PF::PrePass | PF::TwoSurfaceLighting | PF::LightingTargetsBound, false,
                    true, {{0, 0x101}, {1, 0x100}, {6, 0x300}, {7, 0x301}},
                    {{0, 0x101}, {1, 0x100}, {5, 0x300}, {6, 0x301}}, {{0, 0x300}, {1, 0x301}, {2, 0x100}}}),
    [](const ::testing::TestParamInfo<BindingCase>& info) { return std::string(info.param.name); });

TEST(MatrixLightOrder, DescendingBytesWithEqualBytesReversed)
{
    std::vector<const TestLight*> drawn;
    TestLight first(2, &drawn), second(5, &drawn), third(2, &drawn);
    RenderRecord records[] = {{&first, 1.0f, {}}, {&second, 2.0f, {}}, {&third, 3.0f, {}}};
    RenderRecord scratch[3];
    MatrixLightList list;
    list.bucket = {records, 3};
    list.Sort(scratch);
    list.Render(nullptr, "Matrix Lights");
    const std::vector<const TestLight*> order = {&second, &third, &first};
    EXPECT_EQ(drawn, order);
}

TEST(MatrixLightOrder, AllEqualBytesKeepTheirOrder)
{
    std::vector<const TestLight*> drawn;
    TestLight a(4, &drawn), b(4, &drawn), c(4, &drawn);
    RenderRecord records[] = {{&a, 0.0f, {}}, {&b, 0.0f, {}}, {&c, 0.0f, {}}};
    MatrixLightList list;
    list.bucket = {records, 3};
    list.Sort(nullptr);  // needs no scratch: nothing moves
    list.Render(nullptr, "Matrix Lights");
    const std::vector<const TestLight*> order = {&a, &b, &c};
    EXPECT_EQ(drawn, order);
}

TEST(DepthDownsampleKernel, SidesTwoThreeAndFourCentredOnThePixel)
{
    for (uint32_t count : {4u, 9u, 16u}) {
        const int side = count == 4 ? 2 : count == 9 ? 3 : 4;
        const float start = -0.5f * float(side - 1);
        std::vector<float> kernel(count * 4, 99.0f);
        ASSERT_EQ(FillDownsampleKernel(count, 640, 360, kernel.data()), count);
        for (int j = 0; j < side; ++j)
            for (int k = 0; k < side; ++k) {
                const float* v = &kernel[size_t(j * side + k) * 4];
                EXPECT_FLOAT_EQ(v[0], (start + float(j)) / 640.0f) << count << " " << j << "," << k;
                EXPECT_FLOAT_EQ(v[1], (start + float(k)) / 360.0f) << count << " " << j << "," << k;
                EXPECT_EQ(v[2], 0.0f);
                EXPECT_EQ(v[3], 0.0f);
            }
    }
}

TEST(DepthDownsampleKernel, OtherCountsAndEmptySizesWriteNothing)
{
    float kernel[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    for (uint32_t count : {0u, 1u, 5u, 8u, 25u})
        EXPECT_EQ(FillDownsampleKernel(count, 640, 360, kernel), 0u) << count;
    EXPECT_EQ(FillDownsampleKernel(4, 0, 360, kernel), 0u);
    EXPECT_EQ(kernel[0], 7.0f);
}

TEST_F(RenderStepsBuilt, AViewportManagerIsPlacedAfterTheStepsAndNoStepUsesIt)
{
    RenderStepInputs in = Inputs(PF::PrePass);
    in.viewportManager = true;
    Build(in);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(contextTotal, 4u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(manager) % alignof(korvex::engine::render::ViewportManager), 0u);
    EXPECT_GT(reinterpret_cast<uint8_t*>(manager), reinterpret_cast<uint8_t*>(Step(kStepCompose)));
}

TEST_F(RenderStepsBuilt, AStepThatFindsNoRoomIsNotBuilt)
{
    RenderStepWriter measure;
    const RenderStepInputs in = Inputs(PF::PrePass);
    const uint32_t bytes = BuildRenderSteps(in, nullptr, &measure);
    ASSERT_EQ(built.SetContextCount(measure.contextCount, nullptr), 1);
    storage.assign(bytes / 16 + 2, {});
    pointers.assign(measure.stepCount, nullptr);
    RenderStepWriter w;
    w.destination = reinterpret_cast<uint8_t*>(storage.data());
    w.end = w.destination + bytes / 2;  // half the room
    w.steps = pointers.data();
    w.stepCapacity = measure.stepCount;
    BuildRenderSteps(in, &built, &w);
    EXPECT_NE(pointers.front(), nullptr);
    EXPECT_EQ(pointers.back(), nullptr);
}

} // namespace
