#include "support/gpu_particle_case.h"

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/draw/gpu_particles.h"
#include "display/resources/render_target.h"
#include "engine/designer/entity_class.h"
#include "engine/effects/gpu_particle_system.h"
#include "engine/world/world_node.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/effect_data_case.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <iterator>

namespace test_support {

namespace {

constexpr int kGpuCaseFrames = 3;
constexpr int kGpuCaseDisplaySize = 64;

// Every numeric field of the base class (the catalogue's keys), then those of the sprite classes.
const EffectFuzzField kGpuCaseFields[] = {
    {0x34803b53, 'i'}, {0xb862db14, 'f'}, {0x6f1ab74a, 'f'}, {0xc2e17539, 'f'}, {0xecb594e0, 'f'},
    {0xf7afc979, 'f'}, {0xf11aa1d2, 'b'}, {0xa6fa8980, 'b'}, {0xd1ff6100, 'v'}, {0x3dcac8e1, 'f'},
    {0xcd1b668e, 'b'}, {0xe85252a8, 'i'}, {0xc2510952, 'f'}, {0xf46a38eb, 'f'}, {0xffd7556a, 'f'},
    {0xc9ec64d3, 'f'}, {0xd74397fa, 'b'}, {0xa8e47cba, 'i'}, {0x82f571b3, 'b'}, {0x7df233f1, 'f'},
    {0x79332e46, 'f'}, {0x7470089f, 'f'}, {0x45bd8e4c, 'f'},
};
const EffectFuzzField kGpuCaseSpriteFields[] = {
    {0x99f5018b, 'f'}, {0xc6432167, 'f'}, {0xb6c9b10f, 'f'}, {0x2985db4a, 'f'}, {0x27121fa7, 'f'},
    {0x393c618c, 'i'}, {0x3dfd7c3b, 'i'}, {0xa962e68a, 'f'}, {0xae912bba, 'f'}, {0xcb48f54e, 'f'},
    {0xba794d46, 'f'}, {0x3e36c3fa, 'f'}, {0xaf6f4c08, 'f'}, {0xa496d06b, 'f'}, {0xa0a46da3, 'b'},
    {0xef6da4fc, 'f'},
};
constexpr uint32_t kGpuCaseSpawnBox = 0xcce62146;
constexpr uint32_t kGpuCaseGroundFadeStart = 0xaf6f4c08;
constexpr uint32_t kGpuCaseGroundFadeEnd = 0xa496d06b;
constexpr const char* kGpuCaseClasses[] = {"DefaultGPUParticleSystem", "GPUParticleSystem_Fog",
                                           "DefaultGPUActorParticleSystem"};
constexpr int kActorClass = 2;

std::string CheckSet(const bdGpuParticles* set)
{
    if (set->Capacity != uint32_t(set->Width) * set->Height)
        return "the capacity is not the state's texels";
    for (const bdRenderTarget* target : set->StateTargets) {
        if (target == nullptr || target->width != set->Width || target->height != set->Height)
            return "the state does not fit its target";
    }
    return "";
}

} // namespace

GpuParticleCaseResult RunGpuParticleCase(std::mt19937& random)
{
    GpuParticleCaseResult result;
    ScopedTimeDelta step{0.02f};
    BehaviourFixture fixture{32};
    TestWorld world{"GpuFuzz"};
    CQSector* sector = world.MakeSector("World", 7);
    const int kind = int(random() % std::size(kGpuCaseClasses));
    result.kind = kGpuCaseClasses[kind];
    CQEntityClass* data = NewRegisteredInstance(kGpuCaseClasses[kind]);
    if (data == nullptr) {
        result.fault = "no instance of the class";
        return result;
    }
    DamageEffectData(data, random, kGpuCaseFields, std::size(kGpuCaseFields));
    const bool sprite = kind != kActorClass;
    if (sprite)
        DamageEffectData(data, random, kGpuCaseSpriteFields, std::size(kGpuCaseSpriteFields));
    if (random() % 3 == 0) {
        const float box[6] = {NastyEffectFloat(random), NastyEffectFloat(random), NastyEffectFloat(random), 1.0f, 0.0f,
                              0.0f};
        PutCatalogueValue(data, kGpuCaseSpawnBox, box);
    }
    if (sprite && random() % 4 == 0) {
        const float fade = NastyEffectFloat(random);
        PutCatalogueValue(data, kGpuCaseGroundFadeStart, fade);
        PutCatalogueValue(data, kGpuCaseGroundFadeEnd, fade);
    }
    CQWorldNode* node = AddPlacedNode(sector);
    node->EntityInstance() = data;
    auto* system = new CQBehaviourGPUParticleSystem(node);
    node->AddBehaviour(system);
    system->ReadEntityData(nullptr, 0);
    system->Notify(&world, 0);
    system->Handle.Fixup(nullptr);
    if (const bdGpuParticles* set = system->ParticleSet) {
        result.made = true;
        result.fault = CheckSet(set);
    }
    for (int frame = 0; frame < kGpuCaseFrames && result.fault.empty(); ++frame) {
        step.Set(NastyEffectFloat(random) > 0.0f ? 0.02f : 0.0f);
        system->OnSectorUpdate();
        if (bdBeginFrame() == 1) {
            system->DrawStage2(nullptr);
            bdEndFrame();
        }
        // No shader is bound (the assets are missing), so no pass may have run.
        if (system->ParticleSet != nullptr && system->ParticleSet->Current != 0)
            result.fault = "a pass ran without its shader";
    }
    system->Handle.Unload();
    if (result.fault.empty() && system->ParticleSet != nullptr)
        result.fault = "the unload kept the set";
    system->OnStageReset(0);
    node->Release();
    return result;
}

GpuParticleCaseResult RunGpuParticleCaseOnOwnDisplay(std::mt19937& random)
{
    GpuParticleCaseResult result;
    RunWithDisplay([&](HWND) {
        DisplayResourceHandlers handlers;
        if (bdOpenDisplay(kGpuCaseDisplaySize, kGpuCaseDisplaySize, 32, 24, kDisplayFlagWindowed) != 1) {
            result.fault = "the display did not open";
            return;
        }
        result = RunGpuParticleCase(random);
        bdCloseDisplay(1);
    });
    return result;
}

} // namespace test_support
