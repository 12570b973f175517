// The beam effect on the device: each variant draws its particle's quad with the variant's own
// texture from the effect's designer data through the world's vertex array, nothing beside it.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/texture.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/core/current_world.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/effects/effect_behaviour.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/player/beam_effect.h"
#include "game/player/wendral_player.h"
#include "game/startup/game_type_module.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/texture_release.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/pixel_channels.h"
#include "support/refd_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <memory>

namespace {

using test_support::Channel;

constexpr int kBeamWindow = 64;
constexpr float kBeamDistance = 100.0f;
constexpr float kBeamFov = 1.0f;

int BeamColumn(float x)
{
    const double half = std::tan(kBeamFov / 2.0) * kBeamDistance;
    return int(std::lround(kBeamWindow / 2.0 + x / half * kBeamWindow / 2.0));
}
int BeamRow(float y)
{
    const double half = std::tan(kBeamFov / 2.0) * kBeamDistance;
    return int(std::lround(kBeamWindow / 2.0 - y / half * kBeamWindow / 2.0));
}

bool BeamDark(uint32_t pixel)
{
    return (pixel & 0xFFFFFF) == 0;
}

template <class T>
T* BeamFieldIn(CQEntityClass* record, const char* name)
{
    PropertyRef ref = PropertyRef::Init();
    if (record == nullptr || record->FindProperty(HashName(name), &ref) == 0 || ref.address == nullptr ||
        ref.type.size < sizeof(T))
        return nullptr;
    return static_cast<T*>(ref.address);
}

struct BeamColourCase {
    const char* name;
    int32_t variant;
    const char* field;
    uint32_t texel;
    int shift;  // the channel that must be lit
};

void PrintTo(const BeamColourCase& c, std::ostream* out)
{
    *out << c.name;
}

class BeamEffectOnDevice : public testing::TestWithParam<BeamColourCase> {};

// Each variant's particle at (-15, 10), drawn over black: the variant's texture colour at the
// particle, black beyond its largest square (55 units to the right, 55 below).
TEST_P(BeamEffectOnDevice, EachVariantDrawsItsParticleWithItsOwnTexture)
{
    const BeamColourCase& c = GetParam();
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kBeamWindow, kBeamWindow, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        RegisterGameTypeModule();
        {
            test_support::BehaviourFixture fixture(16);
            test_support::TestWorld world("BeamSprites");
            test_support::ScopedTimeDelta still(0.0f);
            CQSector* sector = world.MakeSector("World", 7);
            sector->sectorFlags |= kSectorActive;
            const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -kBeamDistance, 1}}};
            bdSetCameraMatrix(view);
            bdSetNearFarPlanes(1.0f, 1000.0f);
            bdSetFieldOfView(kBeamFov, kBeamFov);
            bdSetRenderMode(kRenderMode3D, 1);
            ASSERT_EQ(world.vertexArrays[1].Init(0, 64), 1);
            PushCurrentWorld(&world);
            CQWorldNode* playerNode = test_support::AddPlacedNode(sector);
            CQWorldNode* effectNode = test_support::AddPlacedNode(sector);
            const uint32_t beamClass = HashName("WendralBeamEffect");
            test_support::TestEntityClassResource record(test_support::RefdWriter(beamClass, 0)
                                                             .Field(HashName("m_TextureBeam"), kPropAsset)
                                                             .Field(HashName("m_TextureUBeam"), kPropAsset)
                                                             .Field(HashName("m_TextureBeamBreak"), kPropAsset)
                                                             .Field(HashName("m_TextureUBeamBreak"), kPropAsset)
                                                             .Build(),
                                                         HashName("beam record"));
            const TypeDescriptor* descriptor = FindTypeDescriptor(beamClass, nullptr);
            ASSERT_NE(descriptor, nullptr);
            CQEntityClass* data = record.NewInstance(*descriptor);
            ASSERT_NE(data, nullptr);
            effectNode->EntityInstance() = data;
            // Every other variant's field holds a grey texture: only the variant's own is coloured.
            const uint32_t own[4] = {c.texel, c.texel, c.texel, c.texel};
            const uint32_t grey[4] = {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u};
            bdTexture* ownArt = test_support::MakeTexture2x2(own);
            bdTexture* greyArt = test_support::MakeTexture2x2(grey);
            ASSERT_TRUE(ownArt != nullptr && greyArt != nullptr);
            CQTextureResource ownHandle(0, HashName("beam own"));
            CQTextureResource greyHandle(0, HashName("beam grey"));
            ownHandle.texture = ownArt;
            greyHandle.texture = greyArt;
            ownHandle.flags |= kResBound;
            greyHandle.flags |= kResBound;
            for (const char* field : {"m_TextureBeam", "m_TextureUBeam", "m_TextureBeamBreak", "m_TextureUBeamBreak"}) {
                AssetValue* asset = BeamFieldIn<AssetValue>(data, field);
                ASSERT_NE(asset, nullptr) << field;
                asset->handle = std::strcmp(field, c.field) == 0 ? &ownHandle : &greyHandle;
            }
            {
                CWendralPlayer player(playerNode);
                CWendralBeamEffect effect(effectNode);
                effect.player = &player;
                effect.variant = c.variant;
                BeamParticle& p = effect.particles[0];
                p.active = 1;
                p.x = -15.0f;
                p.y = 10.0f;
                p.clock = 0.0f;
                p.endPoint = 1.5f;
                p.life = 1.0f;
                effect.particleCount = 1;
                effect.liveCount = 1;
                EXPECT_EQ(effect.VariantTexture(), ownArt);
                bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
                EXPECT_EQ(bdBeginFrame(), 1);
                effect.DrawStage2(nullptr);
                bdEndFrame();
                const test_support::BackBufferPixels px = test_support::ReadBackBuffer();
                ASSERT_FALSE(px.pixels.empty());
                const uint32_t at = px.At(BeamColumn(-15.0f), BeamRow(10.0f));
                EXPECT_GE(Channel(at, c.shift), 200) << "the variant's colour at the particle: " << std::hex << at;
                for (int other : {0, 8, 16})
                    if (other != c.shift) {
                        EXPECT_LE(Channel(at, other), 40) << "channel " << other << ": " << std::hex << at;
                    }
                EXPECT_TRUE(BeamDark(px.At(BeamColumn(40.0f), BeamRow(10.0f)))) << "beside the particle";
                EXPECT_TRUE(BeamDark(px.At(BeamColumn(-15.0f), BeamRow(-45.0f))));
            }
            effectNode->EntityInstance() = nullptr;
            data->Release();
            test_support::ReleaseTexture(ownArt);
            test_support::ReleaseTexture(greyArt);
            ownHandle.texture = nullptr;
            greyHandle.texture = nullptr;
            PopCurrentWorld();
            for (CQWorldNode* n : {effectNode, playerNode})
                n->Release();
        }
        ClearTypeModules();
    });
}

INSTANTIATE_TEST_SUITE_P(
    Variants, BeamEffectOnDevice,
    testing::Values(BeamColourCase{"charge_flight", 0, "m_TextureBeam", 0xFFFF0000u, 16},
                    BeamColourCase{"charge_break", 1, "m_TextureBeamBreak", 0xFF00FF00u, 8},
                    BeamColourCase{"trick_flight", 2, "m_TextureUBeam", 0xFF0000FFu, 0},
                    BeamColourCase{"trick_break", 3, "m_TextureUBeamBreak", 0xFFFF0000u, 16}),
    test_support::CaseNameFrom(&BeamColourCase::name));

} // namespace
