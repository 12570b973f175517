// Times the CPU effects' per-frame work: 20 particle systems of 200 particles, four spark
// effects of 64, four trails, four bolts and a water plane, updated and written out as a frame
// would, printed as a share of a 2 ms budget. Three yardsticks over the same records: ageing
// and moving a particle against a plain Euler loop (target at most 1.5x), writing a quad
// against writing its four vertices in a plain loop (target 2x), and the water step against a
// plain loop over the same springs (target 1.5x).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/effects/electricity.h"
#include "engine/effects/particle_draw.h"
#include "engine/effects/particle_system.h"
#include "engine/effects/single_trail.h"
#include "engine/effects/spark_effect.h"
#include "engine/effects/water_plane.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/value_layout.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr int kRounds = 7;
constexpr int kFrames = 100;
constexpr int kSystems = 20;
constexpr int kParticles = 200;
constexpr int kSparkEffects = 4;
constexpr int kSparks = 64;
constexpr int kTrails = 4;
constexpr int kBolts = 4;
constexpr double kBudgetSeconds = 0.002;

CQEntityClass* Instance(const char* className)
{
    const TypeDescriptor* descriptor = FindTypeDescriptor(HashName(className), nullptr);
    return descriptor != nullptr ? CreateEntityClassInstance(descriptor, nullptr, 1, nullptr) : nullptr;
}

template <class T>
void Put(CQEntityClass* data, uint32_t key, const T& value)
{
    const int32_t at = EngineCatalogueFieldOffset(data->typeHash, key, kNativePointerWidth);
    if (at >= 0)
        std::memcpy(data->Attributes() + at, &value, sizeof value);
}

CQWorldNode* MakeNode(CQSector* sector, CQEntityClass* data)
{
    CQWorldNode* node = AllocWorldNode(1);
    if (node == nullptr)
        return nullptr;
    node->Flags() |= kNodeEnabled | kNodeShown;
    auto* transform = new Transform(0);
    transform->AddRef(0);
    node->TransformField() = transform;
    node->EntityInstance() = data;
    sector->AddNode(node, nullptr);
    return node;
}

template <class T>
T* Attach(CQMode_World& world, CQSector* sector, CQEntityClass* data)
{
    CQWorldNode* node = MakeNode(sector, data);
    if (node == nullptr)
        return nullptr;
    auto* effect = new T(node);
    node->AddBehaviour(effect);
    effect->ReadEntityData(nullptr, 0);
    effect->Notify(&world, 0);
    effect->EffectFlags |= kEffectEndless;
    return effect;
}

} // namespace

int main()
{
    timedelta = 1.0f / 60.0f;
    g_frameStepSixtieths = 1.0f;
    GetNodeDataPools().Configure(64, 128, 0, 0, nullptr);
    AllocBehaviourFactoryTable(64);
    AllocRefCountedFactoryTable(16);
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    CQMode_World world("Bench");
    auto* sector = new CQSector("Effects", nullptr, &world);
    world.AddSector(sector);

    std::vector<CQBehaviourParticleSystem*> systems;
    for (int i = 0; i < kSystems; ++i) {
        CQEntityClass* data = Instance("DefaultParticleSystem");
        if (data == nullptr)
            return 1;
        Put(data, 0x34803b53, int32_t(kParticles));  // m_NoofParticles
        Put(data, 0x54ebe4cd, 0.01f);                // m_ReleaseTime
        Put(data, 0xbf67d163, int32_t(1));           // m_ReleaseNumber
        Put(data, 0xecb594e0, 2.0f);                 // m_ParticleLife
        Put(data, 0xd74397fa, int32_t(0));           // m_SortParticles
        systems.push_back(Attach<CQBehaviourParticleSystem>(world, sector, data));
    }
    std::vector<CQBehaviourSparkEffect*> sparks;
    for (int i = 0; i < kSparkEffects; ++i) {
        CQEntityClass* data = Instance("DefaultSparkEffect");
        Put(data, 0xE9B73C4D, int32_t(kSparks));
        Put(data, 0x991BBD29, int32_t(10));
        Put(data, 0x54EBE4CD, 0.05f);
        Put(data, 0xBF67D163, int32_t(4));
        sparks.push_back(Attach<CQBehaviourSparkEffect>(world, sector, data));
    }
    std::vector<CQBehaviourSingleTrailEffect*> trails;
    for (int i = 0; i < kTrails; ++i)
        trails.push_back(Attach<CQBehaviourSingleTrailEffect>(world, sector, Instance("DefaultSingleTrailEffect")));
    std::vector<CQBehaviourElectricityEffect*> bolts;
    for (int i = 0; i < kBolts; ++i)
        bolts.push_back(Attach<CQBehaviourElectricityEffect>(world, sector, Instance("DefaultSingleElectricityEffect")));
    CQWorldNode* waterNode = MakeNode(sector, nullptr);
    auto* water = new CQBehaviourWaterPlane(waterNode);
    waterNode->AddBehaviour(water);
    water->Notify(&world, 0);
    water->EffectFlags |= kEffectEndless;

    // Run up to the steady state: every system full.
    for (int f = 0; f < 240; ++f)
        for (CQBehaviourParticleSystem* s : systems)
            s->OnSectorUpdate();

    std::vector<ParticleVertex> quads(size_t(4 * kParticles));
    std::vector<SparkVertex> streaks(2048);
    std::vector<TrailVertex> strip(256);
    std::vector<BoltVertex> ribbon(64);
    std::vector<WaterStripVertex> sheet(100);
    const Vector3 up{0, 1, 0, 0};
    const Vector3 right{1, 0, 0, 0};
    const Vector3 forward{0, 0, 1, 0};
    const double frame = BestSecondsPerRun(kRounds, kFrames, [&] {
        for (CQBehaviourParticleSystem* s : systems) {
            s->OnSectorUpdate();
            WriteParticleQuads(*s, up, right, nullptr, 0, quads.data());
        }
        for (CQBehaviourSparkEffect* s : sparks) {
            s->OnSectorUpdate();
            s->WriteStreaks(streaks.data(), uint32_t(streaks.size()), 640.0f, 480.0f);
        }
        for (CQBehaviourSingleTrailEffect* t : trails) {
            t->OnSectorUpdate();
            t->WriteStrip(forward, strip.data(), uint32_t(strip.size()));
        }
        for (CQBehaviourElectricityEffect* b : bolts) {
            b->OnSectorUpdate();
            b->WriteRibbon(forward, true, ribbon.data());
        }
        water->OnSectorUpdate();
        for (int c = 0; c + 1 < water->grid.GridWidth; ++c)
            WaterWriteStrip(water->grid, water->WaterPoints, c, sheet.data());
    });

    // Yardstick 1: ageing and moving the same records in a plain Euler loop.
    CQBehaviourParticleSystem* one = systems[0];
    one->EffectFlags |= kEffectStopping;  // no emission: only the ageing is timed
    std::vector<ParticleRecord> saved(one->Particles, one->Particles + one->LiveCount);
    const int32_t live = one->LiveCount;
    const auto restore = [&] {
        std::copy(saved.begin(), saved.end(), one->Particles);
        one->LiveCount = live;
        for (int32_t i = 0; i < live; ++i)
            one->Particles[i].life = 1000.0f;
    };
    restore();
    const double ageing = BestSecondsPerRun(kRounds, kFrames, [&] { one->OnSectorUpdate(); });
    restore();
    const float dt = timedelta;
    const double euler = BestSecondsPerRun(kRounds, kFrames, [&] {
        for (int32_t i = 0; i < live; ++i) {
            ParticleRecord& p = one->Particles[i];
            p.life -= dt;
            p.velocity.y += -980.0f * dt;
            p.velocity.x *= 0.99f;
            p.velocity.y *= 0.99f;
            p.velocity.z *= 0.99f;
            p.position.x += p.velocity.x * dt;
            p.position.y += p.velocity.y * dt;
            p.position.z += p.velocity.z * dt;
            p.halfSize += p.sizeRate * dt;
        }
    });
    restore();
    // Yardstick 2: four vertices a particle in a plain loop.
    const double writing = BestSecondsPerRun(kRounds, kFrames, [&] {
        WriteParticleQuads(*one, up, right, nullptr, 0, quads.data());
    });
    const double plainWriting = BestSecondsPerRun(kRounds, kFrames, [&] {
        for (int32_t i = 0; i < live; ++i) {
            const ParticleRecord& p = one->Particles[i];
            const float h = p.halfSize;
            for (int c = 0; c < 4; ++c) {
                ParticleVertex& v = quads[size_t(4 * i + c)];
                v.x = p.position.x + ((c & 2) ? -h : h);
                v.y = p.position.y + ((c & 1) ? h : -h);
                v.z = p.position.z;
                v.sx = v.sy = v.sz = 0.0f;
                v.colour = 0xFFFFFFFFu;
                v.u = (c & 2) ? 0.0f : 1.0f;
                v.v = (c & 1) ? 0.0f : 1.0f;
            }
        }
    });
    // Yardstick 3: the springs of the water grid in a plain loop.
    const double waterStep = BestSecondsPerRun(kRounds, kFrames, [&] { WaterStep(water->grid, water->WaterPoints); });
    const WaterGrid& g = water->grid;
    const double plainWater = BestSecondsPerRun(kRounds, kFrames, [&] {
        WaterPoint* pts = water->WaterPoints;
        for (int32_t r = 0; r < g.GridHeight; ++r) {
            for (int32_t c = 0; c < g.GridWidth; ++c) {
                WaterPoint& p = pts[r * g.GridWidth + c];
                float fx = 0.0f;
                float fz = 0.0f;
                float y = 0.0f;
                for (int dr = -1; dr <= 1; ++dr) {
                    for (int dc = -1; dc <= 1; ++dc) {
                        const int32_t nr = r + dr;
                        const int32_t nc = c + dc;
                        if ((dr == 0 && dc == 0) || nr < 0 || nc < 0 || nr >= g.GridHeight || nc >= g.GridWidth)
                            continue;
                        const WaterPoint& q = pts[nr * g.GridWidth + nc];
                        const float dx = p.position.x - q.position.x;
                        const float dz = p.position.z - q.position.z;
                        const float rest = (dr != 0 && dc != 0) ? 141.42135f : 100.0f;
                        const float e = rest - std::sqrt(dx * dx + dz * dz);
                        y += e * 0.5f;
                        fx += dx * e * 1e-6f;
                        fz += dz * e * 1e-6f;
                    }
                }
                p.force.x = fx;
                p.force.z = fz;
                p.position.y = y;
            }
        }
        for (int32_t i = 0; i < g.GridWidth * g.GridHeight; ++i) {
            pts[i].velocity.x += pts[i].force.x;
            pts[i].velocity.z += pts[i].force.z;
            pts[i].position.x += pts[i].velocity.x;
            pts[i].position.z += pts[i].velocity.z;
        }
    });

    std::printf("%d particle systems of %d, %d spark effects of %d, %d trails, %d bolts, a %dx%d water plane\n",
                kSystems, kParticles, kSparkEffects, kSparks, kTrails, kBolts, g.GridWidth, g.GridHeight);
    std::printf("a frame of all of them:        %8.1f us  %5.1f%% of the 2 ms budget\n", frame * 1e6,
                frame / kBudgetSeconds * 100.0);
    std::printf("ageing %d particles:          %8.2f ns/particle  plain Euler %6.2f  %.2fx (target 1.5x)\n", live,
                ageing * 1e9 / live, euler * 1e9 / live, ageing / euler);
    std::printf("writing their quads:           %8.2f ns/quad      plain loop  %6.2f  %.2fx (target 2x)\n",
                writing * 1e9 / live, plainWriting * 1e9 / live, writing / plainWriting);
    std::printf("the water step:                %8.1f us           plain loop  %6.1f  %.2fx (target 1.5x)\n",
                waterStep * 1e6, plainWater * 1e6, waterStep / plainWater);
    return 0;
}
