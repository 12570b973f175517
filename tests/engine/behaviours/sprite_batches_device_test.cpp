// Sprite batches on Wine's Direct3D 9, read back: a batch's visible sprites are joined into one
// strip in the world's sprite vertex array and show at their places with nothing between them;
// a sprite behind the camera adds nothing; a batch larger than the array draws the sprites that
// fit and says so once; the bounds cover every sprite's reach, and the node's no-bounds state
// gives none.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/behaviours/sprite_batches.h"
#include "display/resources/texture.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/texture_release.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

constexpr int kSbWindow = 64;
constexpr float kSbFov = 1.0f;
constexpr float kSbDistance = 10.0f;

int SbColumn(float x)
{
    return int(std::lround(kSbWindow / 2.0 + x / (std::tan(kSbFov / 2.0) * kSbDistance) * kSbWindow / 2.0));
}

void OnSbDevice(const std::function<void()>& body)
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kSbWindow, kSbWindow, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        const bdViewState saved = bdView();
        const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -kSbDistance, 1}}};
        bdSetCameraMatrix(view);
        bdSetNearFarPlanes(1.0f, 100.0f);
        bdSetFieldOfView(kSbFov, kSbFov);
        body();
        bdView() = saved;
    });
}

SpriteRecord SbSprite(float x, float z, uint8_t r, uint8_t g, uint8_t b)
{
    SpriteRecord s{};
    s.position[0] = x;
    s.position[2] = z;
    s.position[3] = 1.0f;
    s.width = 1.0f;
    s.height = 1.0f;
    s.colour[0] = r;
    s.colour[1] = g;
    s.colour[2] = b;
    s.colour[3] = 127;
    return s;
}

class SbScene {
public:
    explicit SbScene(uint32_t arrayVertices)
    {
        world_.vertexArrays[0].Init(1, arrayVertices);
        // A white texture under the sprites' colours (an unbound stage reads black).
        if (bdGetWhiteTexture() == nullptr)
            bdCreateWhiteTexture();
        white_ = new CQTextureResource(0, 0);
        white_->texture = bdGetWhiteTexture();
        node_ = test_support::AddPlacedNode(sector_);
        batches_ = new CQBehaviourSpriteBatches(node_);
        node_->AddBehaviour(batches_);
    }
    ~SbScene()
    {
        node_->Release();
        world_.vertexArrays[0].Release();
        white_->texture = nullptr;
        white_->Release();
    }
    SbScene(const SbScene&) = delete;
    SbScene& operator=(const SbScene&) = delete;

    test_support::BackBufferPixels Frame()
    {
        world_.vertexArrays[0].Reset();
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        EXPECT_EQ(bdBeginFrame(), 1);
        bdSetRenderState(kRsCullMode, 0, 0);
        batches_->DrawStage2(nullptr);
        bdEndFrame();
        return test_support::ReadBackBuffer();
    }
    CQBehaviourSpriteBatches* Batches() { return batches_; }
    CQWorldNode* Node() { return node_; }

private:
    test_support::BehaviourFixture fixture_{16};
    test_support::TestWorld world_{"SpriteBatchDevice"};
    CQSector* sector_ = world_.MakeSector("World", 4);
    CQWorldNode* node_ = nullptr;
    CQBehaviourSpriteBatches* batches_ = nullptr;
    CQTextureResource* white_ = nullptr;

public:
    CQResource* White() { return white_; }
};

constexpr uint32_t kSbRed = 0xFFFF0000u;
constexpr uint32_t kSbGreen = 0xFF00FF00u;
constexpr uint32_t kSbBlue = 0xFF0000FFu;
constexpr uint32_t kSbBlack = 0xFF000000u;

TEST(SpriteBatchesOnDevice, VisibleSpritesAreJoinedIntoOneStripAndShowAtTheirPlaces)
{
    OnSbDevice([] {
        SbScene scene(60);
        std::vector<SpriteRecord> sprites = {SbSprite(-3.0f, 0.0f, 127, 0, 0), SbSprite(0.0f, -30.0f, 0, 0, 127),
                                             SbSprite(3.0f, 0.0f, 0, 127, 0)};
        SpriteBatchRecord batch{sprites.data(), int32_t(sprites.size()), scene.White(), 0, 0,
                                CQBehaviourSpriteBatches::kBlendOpaque};
        scene.Batches()->batches = &batch;
        scene.Batches()->batchCount = 1;
        const test_support::BackBufferPixels frame = scene.Frame();
        EXPECT_EQ(scene.Batches()->drawnStrips, 1);
        EXPECT_EQ(scene.Batches()->drawnVertices, 6 * 2 - 2) << "the sprite behind the camera adds nothing";
        const int row = kSbWindow / 2;
        EXPECT_TRUE(test_support::PixelNear(frame.At(SbColumn(-3.0f), row), kSbRed));
        EXPECT_TRUE(test_support::PixelNear(frame.At(SbColumn(3.0f), row), kSbGreen));
        // Between the two, and above and below them, the joins draw nothing.
        for (int column : {kSbWindow / 2, SbColumn(-1.5f), SbColumn(1.5f)})
            EXPECT_TRUE(test_support::PixelNear(frame.At(column, row), kSbBlack)) << column;
        EXPECT_TRUE(test_support::PixelNear(frame.At(SbColumn(-3.0f), 4), kSbBlack));
        EXPECT_TRUE(test_support::PixelNear(frame.At(SbColumn(3.0f), kSbWindow - 4), kSbBlack));
    });
}

TEST(SpriteBatchesOnDevice, ABatchLargerThanTheArrayDrawsWhatFitsAndSaysSoOnce)
{
    OnSbDevice([] {
        // Room for two sprites of six vertices.
        SbScene scene(12);
        std::vector<SpriteRecord> sprites = {SbSprite(-3.0f, 0.0f, 127, 0, 0), SbSprite(0.0f, 0.0f, 0, 0, 127),
                                             SbSprite(3.0f, 0.0f, 0, 127, 0)};
        SpriteBatchRecord batch{sprites.data(), int32_t(sprites.size()), scene.White(), 0, 0,
                                CQBehaviourSpriteBatches::kBlendOpaque};
        scene.Batches()->batches = &batch;
        scene.Batches()->batchCount = 1;
        test_support::MessageCapture messages;
        test_support::BackBufferPixels frame = scene.Frame();
        EXPECT_EQ(scene.Batches()->drawnVertices, 6 * 2 - 2);
        const int row = kSbWindow / 2;
        EXPECT_TRUE(test_support::PixelNear(frame.At(SbColumn(-3.0f), row), kSbRed));
        EXPECT_TRUE(test_support::PixelNear(frame.At(SbColumn(0.0f), row), kSbBlue));
        EXPECT_TRUE(test_support::PixelNear(frame.At(SbColumn(3.0f), row), kSbBlack)) << "the third does not fit";
        frame = scene.Frame();
        EXPECT_TRUE(test_support::PixelNear(frame.At(SbColumn(0.0f), row), kSbBlue));
        EXPECT_EQ(messages.CountStartingWith("CQBehaviourSpriteBatches::DrawStage2:"), 1);
    });
}

// Four batches in a row: a half-transparent red sprite blends under blend code 0 and shows whole
// under code 4 (opaque); a batch of a blue texture binds it, so its green sprite draws black, and
// the next batch binds the white texture again. With the node keeping the render states set
// before its draw, no batch's code is applied, and code 4 blends too.
TEST(SpriteBatchesOnDevice, BlendCodesAndTexturesChangeFromBatchToBatchAsTheyDiffer)
{
    OnSbDevice([] {
        SbScene scene(60);
        SpriteRecord halfRed[2] = {SbSprite(-4.0f, 0.0f, 127, 0, 0), SbSprite(-1.5f, 0.0f, 127, 0, 0)};
        for (SpriteRecord& s : halfRed)
            s.colour[3] = 63;
        SpriteRecord green[2] = {SbSprite(1.5f, 0.0f, 0, 127, 0), SbSprite(4.0f, 0.0f, 0, 127, 0)};
        const uint32_t blueTexels[4] = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
        bdTexture* blueTexture = test_support::MakeTexture2x2(blueTexels);
        ASSERT_NE(blueTexture, nullptr);
        auto* blue = new CQTextureResource(0, 0);
        blue->texture = blueTexture;
        SpriteBatchRecord batches[4] = {
            {&halfRed[0], 1, scene.White(), 0, 0, 0},
            {&halfRed[1], 1, scene.White(), 0, 0, CQBehaviourSpriteBatches::kBlendOpaque},
            {&green[0], 1, blue, 0, 0, CQBehaviourSpriteBatches::kBlendOpaque},
            {&green[1], 1, scene.White(), 0, 0, CQBehaviourSpriteBatches::kBlendOpaque},
        };
        scene.Batches()->batches = batches;
        scene.Batches()->batchCount = 4;
        constexpr uint32_t kHalfRed = 0xFF7F0000u;
        const int row = kSbWindow / 2;
        test_support::BackBufferPixels frame = scene.Frame();
        EXPECT_EQ(scene.Batches()->drawnStrips, 4);
        EXPECT_TRUE(test_support::PixelNear(frame.At(SbColumn(-4.0f), row), kHalfRed)) << "code 0 blends";
        EXPECT_TRUE(test_support::PixelNear(frame.At(SbColumn(-1.5f), row), kSbRed)) << "code 4 is opaque";
        EXPECT_TRUE(test_support::PixelNear(frame.At(SbColumn(1.5f), row), kSbBlack)) << "green on blue";
        EXPECT_TRUE(test_support::PixelNear(frame.At(SbColumn(4.0f), row), kSbGreen)) << "white bound again";

        // The node's states are the ones set before its draw.
        scene.Node()->Flags() |= CQBehaviourSpriteBatches::kNodeKeepsBlend;
        bdSetRenderState(kRsBlendMode, 0, 0);
        bdSetRenderState(kRsAlphaBlend, 1, 0);
        frame = scene.Frame();
        EXPECT_TRUE(test_support::PixelNear(frame.At(SbColumn(-4.0f), row), kHalfRed));
        EXPECT_TRUE(test_support::PixelNear(frame.At(SbColumn(-1.5f), row), kHalfRed)) << "the node's blend kept";
        scene.Node()->Flags() &= ~CQBehaviourSpriteBatches::kNodeKeepsBlend;
        blue->texture = nullptr;
        blue->Release();
        test_support::ReleaseTexture(blueTexture);
    });
}

TEST(SpriteBatches, TheBoundsCoverEverySpritesReachUnlessTheNodeAsksForNone)
{
    test_support::BehaviourFixture fixture{16};
    test_support::TestWorld world{"SpriteBatchBounds"};
    CQSector* sector = world.MakeSector("World", 4);
    CQWorldNode* node = test_support::AddPlacedNode(sector);
    auto* batches = new CQBehaviourSpriteBatches(node);
    node->AddBehaviour(batches);
    EXPECT_NE(node->Flags() & kNodeShown, 0u);
    EXPECT_NE(node->Flags() & kNodeEnabled, 0u);
    SpriteRecord a = SbSprite(-3.0f, 2.0f, 1, 1, 1);
    a.width = 2.0f;
    a.height = 0.5f;
    SpriteRecord b = SbSprite(5.0f, -1.0f, 1, 1, 1);
    b.position[1] = 4.0f;
    SpriteBatchRecord records[2] = {{&a, 1, nullptr, 0, 0, 0}, {&b, 1, nullptr, 0, 0, 0}};
    batches->batches = records;
    batches->batchCount = 2;
    float box[8] = {};
    float radius = 0.0f;
    ASSERT_TRUE(batches->GetLocalBounds(box, &radius));
    // x: -3 - 2 to 5 + 1; y: -0.5 to 4 + 1; z (by the width): 2 - 2 .. 2 + 2 and -1 - 1 .. -1 + 1.
    const float expected[8] = {-5.0f, -0.5f, -2.0f, 1.0f, 6.0f, 5.0f, 4.0f, 1.0f};
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(box[k], expected[k]) << k;
    batches->batchCount = 0;
    ASSERT_TRUE(batches->GetLocalBounds(box, &radius)) << "an empty list is answered as present";
    EXPECT_EQ(box[0], FLT_MAX);
    EXPECT_EQ(box[4], -FLT_MAX);
    node->StateFlags() |= CQBehaviourSpriteBatches::kStateNoBounds;
    batches->batchCount = 2;
    EXPECT_FALSE(batches->GetLocalBounds(box, &radius));
    node->Release();
}

} // namespace
