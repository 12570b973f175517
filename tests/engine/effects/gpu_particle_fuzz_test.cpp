// Damaged designer data for the GPU particle system on Wine's Direct3D 9, on fixed seeds:
// instances of the three classes whose counts, sizes, lives, spawn boxes, ground fades and
// custom values take zero, negative, huge, tiny, infinite and NaN values, with their shaders
// missing, fixed up, stepped, drawn and unloaded. Nothing may crash or hang; a set that is made
// holds exactly its texture's texels, and a missing shader runs no pass.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/draw/gpu_particles.h"
#include "display/resources/render_target.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/effects/gpu_particle_system.h"
#include "engine/world/world_node.h"
#include "platform/app/display_flags.h"
#include "support/case_random.h"
#include "support/display_session.h"
#include "support/effect_data_case.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr uint32_t kGpuFuzzSeed = 0x09F0F0A5;
constexpr int kGpuFuzzCases = 16;
constexpr int kGpuFuzzFrames = 3;

// Every numeric field of the base class (the catalogue's keys), then those of the sprite classes.
const test_support::EffectFuzzField kGpuFuzzFields[] = {
    {0x34803b53, 'i'}, {0xb862db14, 'f'}, {0x6f1ab74a, 'f'}, {0xc2e17539, 'f'}, {0xecb594e0, 'f'},
    {0xf7afc979, 'f'}, {0xf11aa1d2, 'b'}, {0xa6fa8980, 'b'}, {0xd1ff6100, 'v'}, {0x3dcac8e1, 'f'},
    {0xcd1b668e, 'b'}, {0xe85252a8, 'i'}, {0xc2510952, 'f'}, {0xf46a38eb, 'f'}, {0xffd7556a, 'f'},
    {0xc9ec64d3, 'f'}, {0xd74397fa, 'b'}, {0xa8e47cba, 'i'}, {0x82f571b3, 'b'}, {0x7df233f1, 'f'},
    {0x79332e46, 'f'}, {0x7470089f, 'f'}, {0x45bd8e4c, 'f'},
};
const test_support::EffectFuzzField kGpuFuzzSpriteFields[] = {
    {0x99f5018b, 'f'}, {0xc6432167, 'f'},
    {0xb6c9b10f, 'f'}, {0x2985db4a, 'f'}, {0x27121fa7, 'f'}, {0x393c618c, 'i'}, {0x3dfd7c3b, 'i'},
    {0xa962e68a, 'f'}, {0xae912bba, 'f'}, {0xcb48f54e, 'f'}, {0xba794d46, 'f'}, {0x3e36c3fa, 'f'},
    {0xaf6f4c08, 'f'}, {0xa496d06b, 'f'}, {0xa0a46da3, 'b'}, {0xef6da4fc, 'f'},
};
constexpr uint32_t kFuzzSpawnBox = 0xcce62146;
constexpr uint32_t kFuzzGroundFadeStart = 0xaf6f4c08;
constexpr uint32_t kFuzzGroundFadeEnd = 0xa496d06b;
constexpr const char* kGpuFuzzClasses[] = {"DefaultGPUParticleSystem", "GPUParticleSystem_Fog",
                                           "DefaultGPUActorParticleSystem"};

TEST(GpuParticleFuzz, DamagedInstancesAreMadeSteppedDrawnAndUnloadedSafely)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        int made = 0;
        for (int index = 0; index < kGpuFuzzCases; ++index) {
            SCOPED_TRACE(index);
            std::mt19937 random = test_support::CaseRandom(kGpuFuzzSeed, uint64_t(index));
            test_support::ScopedTimeDelta step{0.02f};
            test_support::BehaviourFixture fixture{32};
            test_support::TestWorld world{"GpuFuzz"};
            CQSector* sector = world.MakeSector("World", 7);
            const int kind = int(random() % 3);
            CQEntityClass* data = test_support::NewRegisteredInstance(kGpuFuzzClasses[kind]);
            ASSERT_NE(data, nullptr);
            test_support::DamageEffectData(data, random, kGpuFuzzFields, std::size(kGpuFuzzFields));
            const bool sprite = kind != 2;
            if (sprite)
                test_support::DamageEffectData(data, random, kGpuFuzzSpriteFields, std::size(kGpuFuzzSpriteFields));
            if (random() % 3 == 0) {
                const float box[6] = {test_support::NastyEffectFloat(random), test_support::NastyEffectFloat(random),
                                      test_support::NastyEffectFloat(random), 1.0f, 0.0f, 0.0f};
                test_support::PutCatalogueValue(data, kFuzzSpawnBox, box);
            }
            if (sprite && random() % 4 == 0) {
                const float fade = test_support::NastyEffectFloat(random);
                test_support::PutCatalogueValue(data, kFuzzGroundFadeStart, fade);
                test_support::PutCatalogueValue(data, kFuzzGroundFadeEnd, fade);
            }
            CQWorldNode* node = test_support::AddPlacedNode(sector);
            node->EntityInstance() = data;
            auto* system = new CQBehaviourGPUParticleSystem(node);
            node->AddBehaviour(system);
            system->ReadEntityData(nullptr, 0);
            system->Notify(&world, 0);
            system->Handle.Fixup(nullptr);
            if (bdGpuParticles* set = system->ParticleSet) {
                ++made;
                EXPECT_EQ(set->Capacity, uint32_t(set->Width) * set->Height);
                for (bdRenderTarget* target : set->StateTargets) {
                    ASSERT_NE(target, nullptr);
                    EXPECT_EQ(target->width, set->Width) << "the state fits its target";
                    EXPECT_EQ(target->height, set->Height);
                }
            }
            for (int frame = 0; frame < kGpuFuzzFrames; ++frame) {
                step.Set(test_support::NastyEffectFloat(random) > 0.0f ? 0.02f : 0.0f);
                system->OnSectorUpdate();
                if (bdBeginFrame() == 1) {
                    system->DrawStage2(nullptr);
                    bdEndFrame();
                }
            }
            if (system->ParticleSet != nullptr)
                EXPECT_EQ(system->ParticleSet->Current, 0) << "no shader is bound, so no pass ran";
            system->Handle.Unload();
            EXPECT_EQ(system->ParticleSet, nullptr);
            system->OnStageReset(0);
            node->Release();
        }
        EXPECT_GT(made, kGpuFuzzCases / 2) << "most damaged counts still make a set";
        ClearTypeModules();
        bdCloseDisplay(1);
    });
}

} // namespace
