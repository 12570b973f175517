// Screen-space shadow buffers: where their settings lie in the rendering options, the commands
// the blur is built with, the order in which the list has its lights draw shadows and light,
// and on Wine's Direct3D 9 a shadow buffer cleared, drawn into two channels by test lights and
// blurred across and down, read back, beside a buffer without lights left as it was.

#include "blur_material_fixture.h"
#include "render_fixture.h"

#include "display/device/display.h"
#include "display/resources/buffers.h"
#include "display/shaders/builtin_shaders.h"
#include "display/states/render_state_names.h"
#include "engine/render/render_buffer.h"
#include "engine/render/render_context.h"
#include "engine/render/render_pass.h"
#include "engine/render/render_world_options.h"
#include "engine/render/shadow_buffers.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/memory/delayed_free.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/target_readback.h"

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::RunWithDisplay;

// ---- Settings -------------------------------------------------------------------------------

TEST(ShadowBufferSettingsLayout, SitAfterTheFirstAttributeAtTheirOffsetsOfTheBlock)
{
    namespace K = ShadowBufferKey;
    // The block's attributes at width 4 run from offset 100 of the options.
    EXPECT_EQ(RenderOptionOffset(RenderOptionKey::ShadowBufferSettings, 4), 100);
    struct Row {
        uint32_t key;
        int32_t at;
    };
    const Row rows[] = {{K::DepthRelative, 0}, {K::Depth, 4},  {K::DepthPercent, 8}, {K::OffsetScale, 12},
                        {K::WeightScale, 16},  {K::Count, 20}, {K::SortByWeight, 21}, {K::BlurMaterial, 24}};
    for (const Row& r : rows)
        EXPECT_EQ(ShadowBufferSettingOffset(r.key, 4), r.at) << std::hex << r.key;
    EXPECT_EQ(ShadowBufferSettingOffset(RenderOptionKey::PrePassEnabled, 4), -1) << "before the block";
}

TEST(ShadowBufferSettingsLayout, ABlockIsReadByTypeAndNoBlockGivesTheClassDefaults)
{
    namespace K = ShadowBufferKey;
    const uint32_t P = uint32_t(sizeof(void*));
    std::vector<uint8_t> block(size_t(ShadowBufferSettingOffset(K::BlurMaterial, P)) + 3 * P, 0);
    auto put = [&](uint32_t key, const void* value, size_t size) {
        std::memcpy(block.data() + ShadowBufferSettingOffset(key, P), value, size);
    };
    const uint8_t on = 1, count = 3, off = 0;
    const float depth = 12.5f, percent = 2.0f, offsets = 0.75f, weights = 1.5f;
    put(K::DepthRelative, &on, 1);
    put(K::Depth, &depth, 4);
    put(K::DepthPercent, &percent, 4);
    put(K::OffsetScale, &offsets, 4);
    put(K::WeightScale, &weights, 4);
    put(K::Count, &count, 1);
    put(K::SortByWeight, &off, 1);
    const ShadowBufferSettings s = ReadShadowBufferSettings(block.data());
    EXPECT_TRUE(s.depthRelative);
    EXPECT_EQ(s.depth, 12.5f);
    EXPECT_EQ(s.depthPercent, 2.0f);
    EXPECT_EQ(s.offsetScale, 0.75f);
    EXPECT_EQ(s.weightScale, 1.5f);
    EXPECT_EQ(s.count, 3);
    EXPECT_FALSE(s.sortByWeight);
    EXPECT_EQ(s.blurMaterial, nullptr) << "an unset asset";

    const ShadowBufferSettings d = ReadShadowBufferSettings(nullptr);
    EXPECT_FALSE(d.depthRelative);
    EXPECT_EQ(d.depth, 50.0f);
    EXPECT_EQ(d.depthPercent, 1.0f);
    EXPECT_EQ(d.offsetScale, 3.0f);
    EXPECT_EQ(d.weightScale, 1.0f);
    EXPECT_EQ(d.count, 1);
    EXPECT_TRUE(d.sortByWeight);
}

// ---- The list's drawing order ---------------------------------------------------------------

// A light that notes each call it gets.
class NotingLight final : public ScreenSpaceShadowLight {
public:
    NotingLight(std::string name, int32_t key, uint32_t priority, std::vector<std::string>* log)
        : name(std::move(name)), key(key), priority(priority), log(log)
    {
    }
    bool ProjectorEnabled() const override { return true; }
    uint32_t Priority() const override { return priority; }
    bool HasKey() const override { return key >= 0; }
    int32_t Key() const override { return key; }
    float Weight(uint32_t) const override { return 1.0f; }
    void DrawUnshadowed(RenderContext*) override { log->push_back(name + " unshadowed"); }
    void DrawWithShadowBuffer(RenderContext*, bdTexture*, uint32_t channel) override
    {
        log->push_back(name + " lit by channel " + std::to_string(channel));
    }
    void DrawShadow(RenderContext*, uint32_t channel, const RenderBuffer*) override
    {
        log->push_back(name + " shadow into channel " + std::to_string(channel));
    }
    std::string name;
    int32_t key;
    uint32_t priority;
    std::vector<std::string>* log;
};

struct OrderCase {
    const char* name;
    uint8_t buffers;
    std::vector<int32_t> keys;  // one light each, named by its place; -1 for none
    std::vector<std::string> shadows;
    std::vector<std::string> lit;
};
void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShadowListOrder : public render_test::RenderFixture, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ShadowListOrder, ShadowsAndLightsFollowTheChannelsThenTheLightsWithout)
{
    const OrderCase& c = GetParam();
    std::vector<std::string> log;
    std::vector<std::unique_ptr<NotingLight>> lights;
    std::vector<RenderRecord> records;
    for (size_t i = 0; i < c.keys.size(); ++i) {
        // Later lights are more important, so a sort would show in the order.
        lights.push_back(std::make_unique<NotingLight>("L" + std::to_string(i), c.keys[i], uint32_t(i), &log));
        records.push_back(RenderRecord{static_cast<LightListRecord*>(lights.back().get()), 0.0f, {0, 0}});
    }
    ShadowBufferSettings settings;
    settings.count = c.buffers;
    settings.sortByWeight = false;
    ScreenSpaceShadowLightList list(16, 16, nullptr, settings);
    ASSERT_EQ(list.buffers.Count(), c.buffers);
    list.bucket = LightBucket{records.data(), uint32_t(records.size())};
    list.ClearGroups();
    list.AssignChannels();
    list.DrawShadows(&Context(), static_cast<const RenderBuffer*>(nullptr));
    EXPECT_EQ(log, c.shadows);
    log.clear();
    list.Render(&Context(), "Screen Space Shadow Mapping Lights");
    EXPECT_EQ(log, c.lit);
    list.ClearWithoutChannel();
    list.ClearGroups();
    log.clear();
    list.Draw(&Context());
    EXPECT_TRUE(log.empty()) << "the groups and the lights without channel were emptied";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShadowListOrder,
    ::testing::Values(
        OrderCase{"a shared key shares a channel",
                  1,
                  {7, 9, 7, -1},
                  {"L0 shadow into channel 0", "L2 shadow into channel 0", "L1 shadow into channel 1",
                   "L3 shadow into channel 2"},
                  {"L0 lit by channel 0", "L2 lit by channel 0", "L1 lit by channel 1", "L3 lit by channel 2"}},
        OrderCase{"nine groups in two buffers leave the least important without channel",
                  2,
                  {1, 2, 3, 4, 5, 6, 7, 8, 9},
                  {"L8 shadow into channel 0", "L7 shadow into channel 1", "L6 shadow into channel 2",
                   "L5 shadow into channel 3", "L4 shadow into channel 0", "L3 shadow into channel 1",
                   "L2 shadow into channel 2", "L1 shadow into channel 3"},
                  {"L8 lit by channel 0", "L7 lit by channel 1", "L6 lit by channel 2", "L5 lit by channel 3",
                   "L4 lit by channel 0", "L3 lit by channel 1", "L2 lit by channel 2", "L1 lit by channel 3",
                   "L0 unshadowed"}},
        OrderCase{"without buffers every light is lit unshadowed", 0, {1, -1}, {}, {"L0 unshadowed", "L1 unshadowed"}},
        OrderCase{"no lights draw nothing", 2, {}, {}, {}}),
    test_support::CaseNameFrom(&OrderCase::name));

TEST(ShadowBufferNames, EachBufferIsNamedByItsIndex)
{
    test_support::EnsureMemorySystem();
    ShadowBufferSettings settings;
    ShadowBuffers buffers(8, 8, nullptr, settings, 3, nullptr);
    ASSERT_EQ(buffers.Count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const std::string expected = "Shadow Buffer " + std::to_string(i);
        EXPECT_STREQ(buffers.Name(i), expected.c_str());
        EXPECT_STREQ(buffers.Buffer(i)->name, expected.c_str());
    }
    EXPECT_EQ(buffers.Name(3), nullptr);
}

TEST(ShadowBufferBlurCommands, TheClearCoversTheBufferWithTransparentBlackPastTheScissor)
{
    test_support::EnsureMemorySystem();
    ShadowBufferSettings settings;
    ShadowBuffers buffers(40, 24, nullptr, settings, 1, nullptr);
    ASSERT_EQ(buffers.BuildBlur(nullptr), 1) << "commands without a blur material";
    const RenderCommand* clear = buffers.ClearCommand();
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(RecordOpcode(clear), RenderCmd_Clear);
    EXPECT_EQ(RecordU32(clear, RecordLayout::ClearX), 0u);
    EXPECT_EQ(RecordU32(clear, RecordLayout::ClearY), 0u);
    EXPECT_EQ(RecordU32(clear, RecordLayout::ClearWidth), 40u);
    EXPECT_EQ(RecordU32(clear, RecordLayout::ClearHeight), 24u);
    EXPECT_EQ(RecordU32(clear, RecordLayout::ClearColour), 0u);
    EXPECT_EQ(RecordU32(clear, RecordLayout::ClearFlags), 0x800Fu);
    ASSERT_NE(buffers.StatesCommand(), nullptr);
    EXPECT_EQ(RecordOpcode(buffers.StatesCommand()), RenderCmd_SetRenderStates);
    EXPECT_TRUE(buffers.Pass()->entries.empty()) << "no blur material, no blur entries";
}

// ---- On the device --------------------------------------------------------------------------

constexpr int kSide = 16;
constexpr uint32_t kUntouched = 0xFF305070;

// Kind 0 vertices: position, normal, colour, one texture coordinate set.
struct LightVertex {
    float position[3];
    float normal[3];
    uint32_t colour;
    float uv[2];
};

// A light whose shadow is a white triangle over part of the buffer written into its channel
// only (red for 0, green for 1).
class TriangleLight final : public ScreenSpaceShadowLight {
public:
    TriangleLight(int32_t key, const RenderCommand* const* items, const RenderCommand* draw)
        : key(key), items(items), draw(draw)
    {
    }
    bool ProjectorEnabled() const override { return true; }
    uint32_t Priority() const override { return 0; }
    bool HasKey() const override { return true; }
    int32_t Key() const override { return key; }
    float Weight(uint32_t) const override { return 1.0f; }
    void DrawUnshadowed(RenderContext*) override { ++unshadowed; }
    void DrawWithShadowBuffer(RenderContext*, bdTexture* buffer, uint32_t channel) override
    {
        litTexture = buffer;
        litChannel = int(channel);
    }
    void DrawShadow(RenderContext* context, uint32_t channel, const RenderBuffer*) override
    {
        shadowChannel = int(channel);
        for (int i = 0; i < 2; ++i)
            context->AddItem(items[i]);
        context->AddItem(items[2 + channel]);
        context->AddPostItem(draw);
    }
    int32_t key;
    const RenderCommand* const* items;  // shaders, stream, then a state block a channel
    const RenderCommand* draw;
    int shadowChannel = -1;
    int litChannel = -1;
    bdTexture* litTexture = nullptr;
    int unshadowed = 0;
};

bool FillWith(bdRenderTarget* target, uint32_t colour)
{
    int width = 0, height = 0, pitch = 0, bits = 0, format = 0;
    auto* bytes = static_cast<uint8_t*>(bdLockRenderTargetSurface(target, &width, &height, &pitch, &bits, &format, 0, 0));
    if (bytes == nullptr || bits != 32)
        return false;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bytes + y * pitch);
        for (int x = 0; x < width; ++x)
            row[x] = colour;
    }
    bdUnlockRenderTargetSurface(target, kTargetUnlockWriteBack, 0);
    return true;
}

int Red(uint32_t texel)
{
    return int((texel >> 16) & 0xFF);
}
int Green(uint32_t texel)
{
    return int((texel >> 8) & 0xFF);
}
int Blue(uint32_t texel)
{
    return int(texel & 0xFF);
}

class ShadowBuffersOnDevice : public render_test::RenderFixture {};

TEST_F(ShadowBuffersOnDevice, TwoLightsChannelsAreClearedDrawnAndBlurredAcrossAndDown)
{
    RunWithDisplay([this](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        test_support::DisplayPackages packages;
        bdMaterial* blurMaterial = nullptr;
        RenderCommand* blurCompiled = render_test::MakeBlurMaterial(packages, &blurMaterial);
        ASSERT_NE(blurCompiled, nullptr);

        // Channel 0's light covers the left half, channel 1's the top half (clip y up).
        bdVertexBuffer* vertices = nullptr;
        ASSERT_NE(bdCreateVertexBuffer("shadow buffer test triangles", &vertices, 6, 0, 0, nullptr, 0, 0), 0);
        auto* v = static_cast<LightVertex*>(bdVertexBufferLock(vertices, 0));
        ASSERT_NE(v, nullptr);
        const float corners[6][2] = {{0.0f, -1.0f}, {0.0f, 3.0f}, {-4.0f, -1.0f},
                                     {-1.0f, 0.0f}, {3.0f, 0.0f}, {-1.0f, 4.0f}};
        for (int i = 0; i < 6; ++i)
            v[i] = LightVertex{{corners[i][0], corners[i][1], 0.5f}, {0.0f, 0.0f, -1.0f}, 0xFFFFFFFF, {0.0f, 0.0f}};
        bdVertexBufferUnlock(vertices);
        bdShader* vs = bdGetBuiltInVertexShader(0);
        bdShader* ps = bdGetBuiltInPixelShader(0);
        ASSERT_NE(vs, nullptr);
        ASSERT_NE(ps, nullptr);
        void* streams[1] = {vertices};
        RenderCommand* items[4] = {
            Make([&](RenderCommand* out, uint32_t room) { return WriteSetShadersCommand(vs, ps, out, room); }),
            Make([&](RenderCommand* out, uint32_t room) {
                return WriteSetStreamsCommand(streams, 0, 1, vertices->format, out, room);
            }),
            nullptr, nullptr};
        for (uint32_t channel = 0; channel < 2; ++channel) {
            const RenderStatePair states[4] = {{D3DCULL_NONE, kSlotCull},
                                               {D3DCMP_ALWAYS, kSlotDepthCompare},
                                               {FALSE, kSlotDepthWrite},
                                               {channel == 0 ? uint32_t(D3DCOLORWRITEENABLE_RED)
                                                             : uint32_t(D3DCOLORWRITEENABLE_GREEN),
                                                kSlotColourWrite}};
            items[2 + channel] = Make([&](RenderCommand* out, uint32_t room) {
                return WriteStateBlockCommand(nullptr, 0, nullptr, nullptr, states, 4, out, room);
            });
        }
        RenderCommand* leftDraw = Make([](RenderCommand* out, uint32_t room) { return WriteDrawCommand(3, 0, 1, out, room); });
        RenderCommand* topDraw = Make([](RenderCommand* out, uint32_t room) { return WriteDrawCommand(3, 3, 1, out, room); });
        TriangleLight left(11, items, leftDraw);
        TriangleLight top(22, items, topDraw);
        RenderRecord records[2] = {{static_cast<LightListRecord*>(&left), 0.0f, {0, 0}},
                                   {static_cast<LightListRecord*>(&top), 0.0f, {0, 0}}};

        RenderBuffer* depthSource = RenderBuffer::CreateDepthBuffer(kSide, kSide, nullptr);
        ASSERT_NE(depthSource, nullptr);
        ASSERT_NE(depthSource->depth, nullptr);
        ShadowBufferSettings settings;
        settings.count = 2;
        settings.offsetScale = 1.0f;
        settings.weightScale = 1.0f;
        settings.blurMaterial = blurMaterial;
        auto list = std::make_unique<ScreenSpaceShadowLightList>(kSide, kSide, depthSource, settings);
        ASSERT_EQ(list->buffers.Count(), 2u);
        for (uint32_t b = 0; b < 2; ++b) {
            ASSERT_NE(list->buffers.Buffer(b)->target, nullptr);
            EXPECT_EQ(list->buffers.Buffer(b)->target->depth, depthSource->depth) << "the scene's depth attached";
        }
        ASSERT_EQ(list->buffers.BuildBlur(&Context()), 1);
        ASSERT_EQ(list->buffers.Pass()->entries.size(), 4u) << "across and down for each buffer";
        // The first buffer is left with last frame's shadows; the second must stay as it is.
        ASSERT_TRUE(FillWith(list->buffers.Buffer(0)->target, 0xFFFFFFFF));
        ASSERT_TRUE(FillWith(list->buffers.Buffer(1)->target, kUntouched));

        list->bucket = LightBucket{records, 2};
        list->ClearGroups();
        list->AssignChannels();
        ASSERT_EQ(list->ChannelCount(), 2u);
        Begin(8192, 4096);
        list->DrawShadows(&Context(), depthSource);
        EXPECT_EQ(left.shadowChannel, 0);
        EXPECT_EQ(top.shadowChannel, 1);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        view->Render();
        device->EndScene();

        const std::vector<uint32_t> texels = test_support::ReadRenderTarget(list->buffers.Buffer(0)->target);
        ASSERT_EQ(texels.size(), size_t(kSide * kSide));
        auto at = [&](int x, int y) { return texels[size_t(y * kSide + x)]; };
        // The wrapping, filtering sampler of two passes mixes the outer three texels with the
        // other side: they are left out.
        for (int y = 2; y < kSide - 2; y += 3) {
            for (int x = 3; x < 6; ++x)
                EXPECT_GE(Red(at(x, y)), 247) << "left half, " << x << ", " << y;
            for (int x = kSide - 5; x < kSide - 2; ++x)
                EXPECT_LE(Red(at(x, y)), 8) << "right half, " << x << ", " << y;
        }
        for (int x = 2; x < kSide - 2; x += 3) {
            for (int y = 3; y < 6; ++y)
                EXPECT_GE(Green(at(x, y)), 247) << "top half, " << x << ", " << y;
            for (int y = kSide - 5; y < kSide - 2; ++y)
                EXPECT_LE(Green(at(x, y)), 8) << "bottom half, " << x << ", " << y;
        }
        for (int i = 2; i < kSide - 2; ++i) {
            EXPECT_LE(Blue(at(i, i)), 8) << "cleared to black: the old white is gone, " << i;
            // Across the left light's edge and down the top light's edge, the blur leaves values
            // between: both directions ran.
            const int redEdge = Red(at(kSide / 2, i)) + Red(at(kSide / 2 - 1, i));
            EXPECT_TRUE(redEdge > 40 && redEdge < 470) << "red across the edge, row " << i << ": " << redEdge;
            const int greenEdge = Green(at(i, kSide / 2)) + Green(at(i, kSide / 2 - 1));
            EXPECT_TRUE(greenEdge > 40 && greenEdge < 470) << "green down the edge, column " << i << ": " << greenEdge;
        }
        const std::vector<uint32_t> second = test_support::ReadRenderTarget(list->buffers.Buffer(1)->target);
        ASSERT_EQ(second.size(), size_t(kSide * kSide));
        int changed = 0;
        for (uint32_t t : second)
            changed += (t & 0xFFFFFF) != (kUntouched & 0xFFFFFF) ? 1 : 0;
        EXPECT_EQ(changed, 0) << "a buffer without lights is neither cleared, drawn nor blurred";

        list->Draw(&Context());
        EXPECT_EQ(left.litChannel, 0);
        EXPECT_EQ(top.litChannel, 1);
        EXPECT_EQ(left.litTexture, RenderBuffer::GetColourTexture(list->buffers.Buffer(0), 0));
        EXPECT_NE(left.litTexture, nullptr);
        EXPECT_EQ(left.unshadowed + top.unshadowed, 0);

        list.reset();
        EXPECT_EQ(CompiledMaterial::References(blurCompiled), 1u) << "the list gave back its material and draw items";
        delete depthSource;
        bdReleaseVertexBufferResource(&vertices->header);
        ReleaseCompiledMaterial(blurCompiled);
        bkFlushDelayedFrees(1);
    });
}

} // namespace
