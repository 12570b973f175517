#include "support/effect_data_case.h"

#include "engine/effects/electricity.h"
#include "engine/effects/particle_draw.h"
#include "engine/effects/particle_system.h"
#include "engine/effects/single_trail.h"
#include "engine/effects/spark_effect.h"

#include "engine/world/world_node.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

namespace test_support {

namespace {

const float kNastyFloats[] = {0.0f, -0.0f, -1.0f, 1e-30f, -1e-30f, 1e30f, -1e30f, 255.0f, 0.5f,
                              std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
const int32_t kNastyInts[] = {0, 1, 2, -1, -100000, 255, 256, 4096, 100000, std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::min()};

constexpr int kCaseFrames = 12;

} // namespace

const EffectFuzzField kEffectParticleFields[] = {
    {0x393c618c, 'b'}, {0x3dfd7c3b, 'b'}, {0xe79088bd, 'b'}, {0x95981073, 'b'}, {0xaff36f43, 'f'},
    {0x12b8314c, 'i'}, {0x98676ec2, 'b'}, {0x1c18822f, 'i'}, {0x40b32ea6, 'i'}, {0x34803b53, 'i'},
    {0x650a5ce3, 'b'}, {0x991e3d59, 'i'}, {0xd74397fa, 'i'}, {0xecb594e0, 'f'}, {0xf7afc979, 'f'},
    {0xa962e68a, 'f'}, {0xae912bba, 'f'}, {0x54ebe4cd, 'f'}, {0xbf67d163, 'i'}, {0x67126bba, 'f'},
    {0x0854215d, 'f'}, {0x003baa1e, 'f'}, {0x347bcf6d, 'f'}, {0xd7c43f32, 'f'}, {0x70b9d9e1, 'f'},
    {0x64cc2bae, 'f'}, {0x600d3619, 'f'}, {0x42a1a4aa, 'b'}, {0x59513e26, 'f'}, {0x532159f9, 'f'},
    {0xa6fa8980, 'b'}, {0xd1ff6100, 'v'}, {0xb862db14, 'f'}, {0x6f1ab74a, 'f'}, {0xc2e17539, 'f'},
    {0x99f5018b, 'f'}, {0xc6432167, 'f'}, {0xb6c9b10f, 'f'}, {0x2985db4a, 'f'}, {0x27121fa7, 'f'},
    {0x215bfad7, 'f'}, {0x9f91fc9c, 'b'}, {0xe2a9919c, 'f'}, {0xf5ec7fc6, 'f'},
};
const size_t kEffectParticleFieldCount = std::size(kEffectParticleFields);
const EffectFuzzField kEffectSparkFields[] = {
    {0xE9B73C4D, 'i'}, {0x991BBD29, 'i'}, {0x40B32EA6, 'i'}, {0x54EBE4CD, 'f'}, {0xBF67D163, 'i'},
    {0xAE82352D, 'f'}, {0x347BCF6D, 'f'}, {0xD1FF6100, 'v'}, {0x69AF4CB4, 'f'}, {0xE6AC6E67, 'f'},
    {0xA4EEFE9E, 'f'}, {0x1146016E, 'f'}, {0x42A1A4AA, 'b'}, {0xA2497063, 'f'}, {0xA6886DD4, 'f'},
    {0x59513E26, 'f'}, {0x532159F9, 'f'}, {0x70B9D9E1, 'f'}, {0x82680650, 'f'},
};
const size_t kEffectSparkFieldCount = std::size(kEffectSparkFields);
const EffectFuzzField kEffectBoltFields[] = {
    {0x77c7d9f4, 'i'}, {0x40b32ea6, 'i'}, {0x98c00735, 'f'}, {0x2e77f82b, 'f'}, {0x4578c17e, 'f'},
    {0x035047e6, 'f'}, {0x3ef9f41c, 'f'}, {0x69d0b29b, 'f'}, {0x578eb341, 'f'}, {0x2538b9e2, 'b'},
};
const size_t kEffectBoltFieldCount = std::size(kEffectBoltFields);
const EffectFuzzField kEffectTrailFields[] = {
    {0x1a2b6f95, 'f'}, {0x1768494c, 'f'}, {0xc1e8ee27, 'i'}, {0x1842130d, 'f'}, {0xcbf0f2c8, 'f'},
    {0xe8947a66, 'f'}, {0xb0f70417, 'f'}, {0xff3eddf3, 'f'}, {0xd71bcc5f, 'v'}, {0x137097d5, 'v'},
};
const size_t kEffectTrailFieldCount = std::size(kEffectTrailFields);

float NastyEffectFloat(std::mt19937& random)
{
    return kNastyFloats[std::uniform_int_distribution<size_t>(0, std::size(kNastyFloats) - 1)(random)];
}

int32_t NastyEffectInt(std::mt19937& random)
{
    return kNastyInts[std::uniform_int_distribution<size_t>(0, std::size(kNastyInts) - 1)(random)];
}

void DamageEffectData(CQEntityClass* data, std::mt19937& random, const EffectFuzzField* fields, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (random() % 3 != 0)
            continue;
        const EffectFuzzField& f = fields[i];
        switch (f.kind) {
        case 'f': PutCatalogueValue(data, f.key, NastyEffectFloat(random)); break;
        case 'i': PutCatalogueValue(data, f.key, NastyEffectInt(random)); break;
        case 'b': PutCatalogueValue(data, f.key, uint8_t(random() % 2 ? 255 : random() % 3)); break;
        case 'v': {
            const float x = NastyEffectFloat(random);
            const float y = NastyEffectFloat(random);
            const float z = NastyEffectFloat(random);
            PutCatalogueValue(data, f.key, Vector3{x, y, z, 1.0f});
            break;
        }
        }
    }
}

namespace {

// One effect on a node of its own world, loaded from a damaged instance and run.
class EffectCaseScene {
public:
    template <class T>
    T* Load(const char* className, std::mt19937& random, const EffectFuzzField* fields, size_t count)
    {
        CQEntityClass* data = NewRegisteredInstance(className);
        if (data == nullptr)
            return nullptr;
        DamageEffectData(data, random, fields, count);
        node_ = AddPlacedNode(sector_);
        node_->EntityInstance() = data;
        auto* effect = new T(node_);
        effect_ = effect;
        node_->AddBehaviour(effect);
        effect->ReadEntityData(nullptr, 0);
        effect->Notify(&world_, 0);
        effect->ActiveTime = 2.0f;
        return effect;
    }
    void Frame(std::mt19937& random, int f)
    {
        const float steps[] = {0.0f, 1.0f / 60.0f, 0.25f, 1.5f};
        step_.Set(steps[random() % std::size(steps)]);
        if (f == kCaseFrames / 2)
            effect_->SwitchOffEffect();
        effect_->OnSectorUpdate();
    }
    ~EffectCaseScene()
    {
        if (effect_ != nullptr)
            effect_->OnStageReset(0);
        if (node_ != nullptr)
            node_->Release();
    }

private:
    BehaviourFixture fixture_{16};
    TestWorld world_{"EffectDataCase"};
    CQSector* sector_ = world_.MakeSector("World", 4);
    ScopedTimeDelta step_{1.0f / 60.0f};
    CQWorldNode* node_ = nullptr;
    CQBehaviourEffect* effect_ = nullptr;
};

std::string RunParticles(std::mt19937& random)
{
    EffectCaseScene scene;
    auto* system = scene.Load<CQBehaviourParticleSystem>("DefaultParticleSystem", random, kEffectParticleFields,
                                                         kEffectParticleFieldCount);
    if (system == nullptr)
        return "no particle instance";
    const ParticleSettings& s = system->Settings();
    system->FrameAnimation.SetUp(s.textureFramesX, s.textureFramesY, s.useTextureFps ? 1 : 0, s.textureFps,
                                 s.noofAnimations);
    std::vector<ParticleVertex> quads(size_t(4 * system->Capacity) + 4);
    for (int f = 0; f < kCaseFrames; ++f) {
        scene.Frame(random, f);
        if (system->LiveCount < 0 || system->LiveCount > system->Capacity)
            return "a live count outside the particle array";
        const uint32_t written =
            WriteParticleQuads(*system, Vector3{0, 1, 0, 0}, Vector3{1, 0, 0, 0}, nullptr, 0, quads.data());
        if (written != 4u * uint32_t(system->LiveCount))
            return "quads other than four a live particle";
    }
    float box[8];
    float radius = 0.0f;
    system->GetLocalBounds(box, &radius);
    return {};
}

std::string RunSparks(std::mt19937& random)
{
    EffectCaseScene scene;
    auto* sparks =
        scene.Load<CQBehaviourSparkEffect>("DefaultSparkEffect", random, kEffectSparkFields, kEffectSparkFieldCount);
    if (sparks == nullptr)
        return "no spark instance";
    if (sparks->TrailLength < kShortestSparkTrail || sparks->TrailLength > kLongestSparkTrail)
        return "a trail length the ring cannot hold";
    std::vector<SparkVertex> out(512);
    for (int f = 0; f < kCaseFrames; ++f) {
        scene.Frame(random, f);
        if (sparks->WriteStreaks(out.data(), uint32_t(out.size()), 640.0f, 480.0f) > out.size())
            return "streaks past their room";
    }
    return {};
}

std::string RunBolt(std::mt19937& random)
{
    EffectCaseScene scene;
    auto* bolt = scene.Load<CQBehaviourElectricityEffect>("DefaultSingleElectricityEffect", random, kEffectBoltFields,
                                                          kEffectBoltFieldCount);
    if (bolt == nullptr)
        return "no electricity instance";
    for (int f = 0; f < kCaseFrames; ++f)
        scene.Frame(random, f);
    std::vector<BoltVertex> out(size_t(2 * std::max(bolt->PointCount, 0)) + 2);
    if (bolt->WriteRibbon(Vector3{0, 0, 1, 0}, random() % 2 == 0, out.data()) != uint32_t(2 * bolt->PointCount))
        return "a ribbon of other than two vertices a point";
    return {};
}

std::string RunTrail(std::mt19937& random)
{
    EffectCaseScene scene;
    auto* trail = scene.Load<CQBehaviourSingleTrailEffect>("DefaultSingleTrailEffect", random, kEffectTrailFields,
                                                           kEffectTrailFieldCount);
    if (trail == nullptr)
        return "no trail instance";
    if (trail->SegmentCount < 1)
        return "a trail ring of no segments";
    std::vector<TrailVertex> out(64);
    for (int f = 0; f < kCaseFrames; ++f) {
        scene.Frame(random, f);
        if (trail->WriteStrip(Vector3{0, 0, 1, 0}, out.data(), uint32_t(out.size())) > out.size())
            return "a strip past its room";
    }
    return {};
}

} // namespace

EffectDataCaseResult RunEffectDataCase(std::mt19937& random)
{
    EffectDataCaseResult result;
    switch (random() % 4) {
    case 0:
        result.kind = "particles";
        result.fault = RunParticles(random);
        break;
    case 1:
        result.kind = "sparks";
        result.fault = RunSparks(random);
        break;
    case 2:
        result.kind = "bolt";
        result.fault = RunBolt(random);
        break;
    default:
        result.kind = "trail";
        result.fault = RunTrail(random);
        break;
    }
    return result;
}

} // namespace test_support
