// A world file's sprite batches, written by our world writer and loaded through the real
// package handler: each sector with sprites gets a node of its own at its top level whose
// sprite-batch behaviour holds the batches as written (the tables shared by all sectors, in
// file order), and on Wine's Direct3D 9 the loaded sprites show at their places when the
// world draws its frame.

#include "../resources/resource_fixture.h"

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "display/resources/texture.h"
#include "engine/behaviours/sprite_batches.h"
#include "engine/resources/small_resources.h"
#include "engine/world/behaviour_system_port.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "support/display_session.h"
#include "support/logging_behaviour.h"
#include "support/package_writer.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace resource_tests {
namespace {

using test_support::SectorRecord;
using test_support::WorldSectionRecord;
using test_support::WorldWriter;

constexpr int kLsbWindow = 64;
constexpr float kLsbFov = 1.0f;
constexpr float kLsbDistance = 10.0f;

test_support::SpriteRecord LsbSprite(float x, float y, float width, int flipU, int red, uint32_t hash)
{
    test_support::SpriteRecord s;
    s.position[0] = x;
    s.position[1] = y;
    s.second[0] = width;       // width
    s.second[1] = width / 2;   // height
    s.second[2] = 0.25f * x;   // mode value
    s.bytes[0] = flipU;
    s.bytes[1] = 1 - flipU;
    s.bytes[2] = red;
    s.bytes[3] = 20;
    s.bytes[4] = 30;
    s.bytes[5] = 127;
    s.value = 0.5f;
    s.hash = hash;
    return s;
}

test_support::SpriteBatchRecord LsbBatch(uint32_t texture, int32_t word, int32_t blend,
                                         std::vector<test_support::SpriteRecord> sprites)
{
    test_support::SpriteBatchRecord batch;
    batch.hash = texture;
    batch.values[0] = word;
    batch.values[1] = blend;
    batch.sprites = std::move(sprites);
    return batch;
}

class LoadedSpriteBatches : public ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        previousBehaviours_ = SetBehaviourPort(&behaviours_);
        classes_ = std::make_unique<test_support::OwnBehaviourTable>(8);
        RegisterBehaviourClass<CQBehaviourSpriteBatches>(CQBehaviourSpriteBatches::kClassName, 1);
        world_ = new CQMode_World(0, "Lagoon");
        std::snprintf(world_->worldName, sizeof world_->worldName, "%s", "Lagoon");
        test_support::PackageWriter refs;
        refs.Add("labels", "STAB", BuildStringTable({{1, u"Reef", "reef"}}));
        loader_->files[test_support::WorldReferencePackageName("", "Lagoon")] = refs.Build();
    }
    void TearDown() override
    {
        CloseWorld();
        classes_.reset();
        ResourceTest::TearDown();
        SetBehaviourPort(previousBehaviours_);
    }
    void CloseWorld()
    {
        if (world_ == nullptr)
            return;
        world_->OnPopped(0);
        world_->Release();
        world_ = nullptr;
    }
    int32_t Load(const std::vector<uint8_t>& file)
    {
        test_support::PackageWriter writer;
        writer.Add(test_support::WorldFileName("Lagoon"), "STRD", file);
        loader_->files[test_support::WorldPackageName("", "Lagoon")] = writer.Build();
        world_->OnPush(0);
        for (int i = 0; i < 60; ++i) {
            Pump(1);
            world_->Update();
            if (world_->LoadState() == kWorldLoadRunning || world_->LoadState() == kWorldLoadStopped)
                break;
        }
        return world_->LoadState();
    }
    static CQBehaviourSpriteBatches* BatchesOf(CQSector* sector)
    {
        CQBehaviour* behaviour = sector->spriteBatches;
        if (behaviour == nullptr || !behaviour->IsA(CQBehaviourSpriteBatches::GetTypeId()))
            return nullptr;
        return static_cast<CQBehaviourSpriteBatches*>(behaviour);
    }

    BehaviourSystemPort behaviours_;
    BehaviourPort* previousBehaviours_ = nullptr;
    std::unique_ptr<test_support::OwnBehaviourTable> classes_;
    CQMode_World* world_ = nullptr;
};

void ExpectBatchAsWritten(const SpriteBatchRecord& loaded, const test_support::SpriteBatchRecord& written)
{
    ASSERT_EQ(loaded.spriteCount, int32_t(written.sprites.size()));
    EXPECT_EQ(loaded.textureName, written.hash);
    EXPECT_EQ(loaded.textureWord, written.hash != 0 ? written.values[0] : 0);
    EXPECT_EQ(loaded.blendCode, written.values[1]);
    for (size_t i = 0; i < written.sprites.size(); ++i) {
        const SpriteRecord& got = loaded.sprites[i];
        const test_support::SpriteRecord& want = written.sprites[i];
        SCOPED_TRACE(i);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(got.position[k], want.position[k]);
        EXPECT_EQ(got.position[3], 1.0f);
        EXPECT_EQ(got.width, want.second[0]);
        EXPECT_EQ(got.height, want.second[1]);
        EXPECT_EQ(got.mode, want.second[2]);
        EXPECT_EQ(got.flipU, want.bytes[0]);
        EXPECT_EQ(got.flipV, want.bytes[1]);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(got.colour[k], want.bytes[2 + k]);
        EXPECT_EQ(got.depthOffset, want.value);
        EXPECT_EQ(got.nameHash, want.hash);
    }
}

class LoadedSpriteBatchesEncodings : public LoadedSpriteBatches, public ::testing::WithParamInterface<bool> {};

TEST_P(LoadedSpriteBatchesEncodings, EachSectorKeepsItsBatchesOnANodeOfItsOwn)
{
    WorldSectionRecord section;
    section.spriteTables[0] = 1;
    section.spriteTables[1] = 8;
    section.spriteTables[2] = 4;
    section.vertexArraySizes[0] = 64;
    section.sectorCount = 3;
    WorldWriter writer(GetParam());
    writer.Header().World(section);
    SectorRecord world;
    world.name = "World";
    world.batches = {LsbBatch(HashName("reef_glow"), 7, 2, {LsbSprite(-3.0f, 1.0f, 1.5f, 1, 100, 11),
                                                            LsbSprite(2.0f, -1.0f, 0.5f, 0, 60, 12)}),
                     LsbBatch(0, 99, 4, {LsbSprite(4.0f, 4.0f, 2.0f, 0, 10, 13)})};
    SectorRecord bare;
    bare.name = "Shallows";
    SectorRecord deep;
    deep.name = "Deep";
    deep.batches = {LsbBatch(HashName("kelp"), -3, 5,
                             {LsbSprite(1.0f, 2.0f, 3.0f, 1, 1, 21), LsbSprite(-1.0f, -2.0f, 1.0f, 0, 2, 22),
                              LsbSprite(0.0f, 0.0f, 0.25f, 1, 3, 23)})};
    writer.Sector(world).Sector(bare).Sector(deep).End();
    ASSERT_EQ(Load(writer.Bytes()), kWorldLoadRunning);
    ASSERT_EQ(world_->SectorCount(), 3u);

    const std::vector<const SectorRecord*> written = {&world, &bare, &deep};
    for (uint32_t i = 0; i < 3; ++i) {
        CQSector* sector = world_->SectorAt(i);
        SCOPED_TRACE(sector->sectorName);
        if (written[i]->batches.empty()) {
            EXPECT_EQ(sector->spriteBatches, nullptr);
            continue;
        }
        CQBehaviourSpriteBatches* batches = BatchesOf(sector);
        ASSERT_NE(batches, nullptr);
        ASSERT_EQ(batches->batchCount, int32_t(written[i]->batches.size()));
        for (size_t b = 0; b < written[i]->batches.size(); ++b)
            ExpectBatchAsWritten(batches->batches[b], written[i]->batches[b]);
        CQWorldNode* node = batches->node;
        EXPECT_EQ(node->Sector(), sector);
        EXPECT_EQ(node->NameHash(), HashNameExact("SPR", HashName(sector->sectorName)));
        EXPECT_NE(node->Flags() & kNodeShown, 0u);
        // At the sector's top level: no parent, in the ring of the sector's top-level nodes.
        EXPECT_TRUE(node->Parent().IsNone());
        bool onTop = false;
        CQWorldNode* top = sector->firstTopLevel;
        ASSERT_NE(top, nullptr);
        CQNodeHandle at = top->Handle();
        for (int steps = 0; steps < 64 && !at.IsNone(); ++steps) {
            CQWorldNode* n = at.Resolve();
            onTop = onTop || n == node;
            at = n->NextSibling();
            if (at == top->Handle())
                break;
        }
        EXPECT_TRUE(onTop);
    }
    // The sectors share the world's tables, in file order.
    EXPECT_EQ(BatchesOf(world_->SectorAt(2))->batches, BatchesOf(world_->SectorAt(0))->batches + 2);
    EXPECT_EQ(BatchesOf(world_->SectorAt(2))->batches[0].sprites,
              BatchesOf(world_->SectorAt(0))->batches[1].sprites + 1);
}

INSTANTIATE_TEST_SUITE_P(Encodings, LoadedSpriteBatchesEncodings, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "binary" : "text");
                         });

int LsbColumn(float x)
{
    return int(std::lround(kLsbWindow / 2.0 + x / (std::tan(kLsbFov / 2.0) * kLsbDistance) * kLsbWindow / 2.0));
}

int LsbRow(float y)
{
    return int(std::lround(kLsbWindow / 2.0 - y / (std::tan(kLsbFov / 2.0) * kLsbDistance) * kLsbWindow / 2.0));
}

TEST_F(LoadedSpriteBatches, LoadedSpritesShowAtTheirPlacesWhenTheWorldDraws)
{
    WorldSectionRecord section;
    section.spriteTables[0] = 1;
    section.spriteTables[1] = 4;
    section.spriteTables[2] = 1;
    section.vertexArraySizes[0] = 60;
    section.sectorCount = 1;
    WorldWriter writer(true);
    writer.Header().World(section);
    SectorRecord sector;
    sector.name = "World";
    sector.intFlags[0] = 1;  // in the active set
    sector.intFlags[1] = 1;  // active: drawn
    std::vector<test_support::SpriteRecord> sprites = {LsbSprite(-3.0f, 2.0f, 1.0f, 0, 127, 1),
                                                       LsbSprite(3.0f, -2.0f, 1.0f, 0, 127, 2)};
    // Upright, at their own depth, one red and one green.
    for (test_support::SpriteRecord& s : sprites) {
        s.second[2] = 0.0f;
        s.value = 0.0f;
        s.bytes[2] = s.bytes[3] = s.bytes[4] = 0;
    }
    sprites[0].bytes[2] = 127;
    sprites[1].bytes[3] = 127;
    sector.batches = {LsbBatch(HashName("lagoon_white"), 0, CQBehaviourSpriteBatches::kBlendOpaque, sprites)};
    writer.Sector(sector).End();

    ASSERT_EQ(Load(writer.Bytes()), kWorldLoadRunning);
    CQSector* loaded = world_->SectorAt(0);
    CQBehaviourSpriteBatches* batches = BatchesOf(loaded);
    ASSERT_NE(batches, nullptr);

    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kLsbWindow, kLsbWindow, 32, 24, kDisplayFlagWindowed), 1);
        // The batch's named texture has its handle from the activation; a white texture is
        // bound to it as the texture's package would bind it, under the sprites' colours.
        auto* texture = static_cast<CQTextureResource*>(batches->batches[0].texture);
        ASSERT_NE(texture, nullptr);
        if (bdGetWhiteTexture() == nullptr)
            bdCreateWhiteTexture();
        texture->texture = bdGetWhiteTexture();
        const bdViewState saved = bdView();
        const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -kLsbDistance, 1}}};
        bdSetCameraMatrix(view);
        bdSetNearFarPlanes(1.0f, 100.0f);
        bdSetFieldOfView(kLsbFov, kLsbFov);
        world_->vertexArrays[0].Reset();
        bdClear(64, 64, 64, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        bdSetRenderState(kRsCullMode, 0, 0);
        world_->DrawFrame();
        bdEndFrame();
        const test_support::BackBufferPixels frame = test_support::ReadBackBuffer();
        bdView() = saved;

        EXPECT_EQ(batches->drawnStrips, 1);
        EXPECT_EQ(batches->drawnVertices, 6 * 2 - 2);
        texture->texture = nullptr;
        // The clear's colour, from a corner no sprite reaches.
        const uint32_t grey = frame.At(1, 1);
        EXPECT_TRUE(test_support::PixelNear(frame.At(LsbColumn(-3.0f), LsbRow(2.0f)), 0xFFFF0000u));
        EXPECT_TRUE(test_support::PixelNear(frame.At(LsbColumn(3.0f), LsbRow(-2.0f)), 0xFF00FF00u));
        // Crosswise, where no sprite is, and at the centre between them: the clear.
        EXPECT_TRUE(test_support::PixelNear(frame.At(LsbColumn(-3.0f), LsbRow(-2.0f)), grey));
        EXPECT_TRUE(test_support::PixelNear(frame.At(LsbColumn(3.0f), LsbRow(2.0f)), grey));
        EXPECT_TRUE(test_support::PixelNear(frame.At(kLsbWindow / 2, kLsbWindow / 2), grey));
        // Its vertex arrays go before the display does.
        CloseWorld();
    });
}

} // namespace
} // namespace resource_tests
