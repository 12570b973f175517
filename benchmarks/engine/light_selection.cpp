// Times the world's light selection: 300 lit objects each choosing 8 lights from the same 32
// candidate lights every frame, the objects drifting so that the order of their lights keeps
// changing. The yardstick is the least any selection must do: for each object, the 32 keys
// computed the same way (squared distance to the object's box over the squared range) and
// sorted in a plain loop. Target: selection per lit object at most 2x the yardstick.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/registry/class_registry.h"
#include "engine/world/light_behaviour.h"
#include "engine/world/light_set.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/box.h"
#include "maths/transform.h"

namespace {

constexpr int kRounds = 7;
constexpr int kFrames = 50;
constexpr int kLights = 32;
constexpr int kLitObjects = 300;
constexpr uint8_t kSetSize = 8;
constexpr uint8_t kFade = 10;

// Every light reaches every object: all 32 are candidates for each.
class BenchLight : public CQBehaviourLight {
public:
    explicit BenchLight(CQWorldNode* owner) : CQBehaviourLight(owner) {}
    int LightReaches(const Vector3*, CQWorldNode*, const Frustum*) override { return 1; }
    int ApplyLight(LightRecord*, const Vector3&, float, int32_t) override { return 1; }
};

CQWorldNode* PlacedNode(CQSector* sector, float x, float y, float z)
{
    CQWorldNode* node = AllocWorldNode(0);
    if (node == nullptr)
        return nullptr;
    node->Flags() |= kNodeEnabled | kNodeShown;
    sector->AddNode(node, nullptr);
    node->TransformField() = new Transform(0);
    node->TransformField()->SetPositionXYZ(x, y, z);
    NodeBounds& b = node->Bounds();
    for (int axis = 0; axis < 3; ++axis) {
        b.min[axis] = -1.0f;
        b.max[axis] = 1.0f;
    }
    node->Radius() = 1.7f;
    return node;
}

struct KeyPair {
    CQBehaviourLight* light;
    float key;
};

} // namespace

int main()
{
    GetNodeDataPools().Configure(64, 128, 0, 0, nullptr);
    AllocBehaviourFactoryTable(64);
    AllocLightCandidates(kLights);
    CQMode_World world("Bench");
    auto* sector = new CQSector("World", nullptr, &world);
    world.AddSector(sector);
    sector->sectorFlags |= kSectorInActiveSet | kSectorActive | kSectorVisible | kSectorLoadedWithoutPackage;
    world.currentSector = sector;

    std::vector<BenchLight*> lights;
    for (int i = 0; i < kLights; ++i) {
        CQWorldNode* node = PlacedNode(sector, 40.0f * std::cos(0.7f * i), 3.0f, 40.0f * std::sin(0.3f * i));
        if (node == nullptr)
            break;
        auto* light = new BenchLight(nullptr);
        light->inverseRange = 1.0f / (20.0f + float(i % 5) * 10.0f);
        light->lightGroups = 0xFFFF;
        node->AddBehaviour(light);
        lights.push_back(light);
    }
    std::vector<CQWorldNode*> objects;
    std::vector<LightSet*> sets;
    for (int i = 0; i < kLitObjects; ++i) {
        CQWorldNode* node = PlacedNode(sector, float(i % 20) * 4.0f - 40.0f, 0.0f, float(i / 20) * 5.0f - 40.0f);
        LightSet* set = world.CreateLightSet(kSetSize, kFade);
        if (node == nullptr || set == nullptr)
            break;
        objects.push_back(node);
        sets.push_back(set);
    }
    const int count = int(objects.size());
    int frame = 0;
    auto drift = [&] {
        ++frame;
        const float dx = 0.5f * std::sin(0.05f * float(frame));
        for (CQWorldNode* node : objects)
            node->TransformField()->position.x += dx;
    };

    std::vector<KeyPair> keys(lights.size());
    float checksum = 0.0f;
    const double plain = BestSecondsPerRun(kRounds, kFrames, [&] {
        drift();
        for (CQWorldNode* node : objects) {
            const Transform* t = node->TransformField();
            const NodeBounds& b = node->Bounds();
            const AABox box{{b.min[0], b.min[1], b.min[2], 1.0f}, {b.max[0], b.max[1], b.max[2], 1.0f}};
            for (size_t i = 0; i < lights.size(); ++i) {
                const float inverse = lights[i]->inverseRange;
                keys[i] = {lights[i], inverse * inverse *
                                          t->DistanceSquared(lights[i]->node->TransformField()->position, box)};
            }
            std::sort(keys.begin(), keys.end(), [](const KeyPair& a, const KeyPair& b) { return a.key < b.key; });
            checksum += keys[0].key;
        }
    });
    int chosen = 0;
    const double selection = BestSecondsPerRun(kRounds, kFrames, [&] {
        drift();
        for (int i = 0; i < count; ++i)
            chosen += world.GatherLights(objects[size_t(i)], sets[size_t(i)], 0xFFFF, nullptr);
    });

    std::printf("%d lit objects, %d lights, sets of %d (checksums %g, %d)\n", count, int(lights.size()),
                int(kSetSize), double(checksum), chosen);
    std::printf("32 keys and a sort:  %8.1f ns/object\n", plain * 1e9 / count);
    std::printf("light selection:     %8.1f ns/object  %.2fx (target 2x)\n", selection * 1e9 / count,
                selection / plain);

    for (LightSet* set : sets)
        DestroyLightSet(set);
    world.RemoveSector(sector);
    delete sector;
    FreeLightCandidates();
    return 0;
}
