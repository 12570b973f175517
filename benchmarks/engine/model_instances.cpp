// Times the per-view selection of merged model parts: the walk of the parts' tree against a
// frustum, beside a plain loop that tests every part's sphere against the same frustum.
// The walk is meant to cost at most a quarter of the loop when about a tenth of the parts
// are in view.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "engine/animation/actor_instance.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/actor_library_recorder.h"
#include "support/memory_system.h"
#include "support/model_writer.h"

namespace {

constexpr int kSide = 64;            // parts per side of the field
constexpr float kSpacing = 6.5f;
constexpr int kRounds = 200;
// The best of several blocks: other work on the machine only ever slows a block down.
constexpr int kBlocks = 15;
constexpr float kHalfAngleSine = 0.09f;
constexpr float kFar = 450.0f;

// Nanoseconds per round of each of the two, each the best of several blocks; the blocks of
// the two take turns, so that other work on the machine weighs on both alike.
template <typename First, typename Second>
void BestOfBlocks(First first, Second second, double* firstNs, double* secondNs)
{
    auto time = [](auto round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i)
            round();
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kRounds;
    };
    for (int block = 0; block < kBlocks; ++block) {
        const double a = time(first);
        const double b = time(second);
        if (block == 0 || a < *firstNs)
            *firstNs = a;
        if (block == 0 || b < *secondNs)
            *secondNs = b;
    }
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    bkInitResources();
    {
        test_support::RecordingActorLibrary actors;
        test_support::ModelShelf shelf;
        test_support::ModelDescription base;
        base.name = "base";
        base.flags = 0;
        shelf.Add(base);
        test_support::ModelDescription shrub;
        shrub.name = "shrub";
        shrub.materials = {0x20, 0x20};
        shelf.Add(shrub);

        CQActorInstance instance(0, "base", 0, 0, 0);
        auto* transform = new Transform(0);
        instance.SetTransform(transform);
        transform->Release(0);
        ActorPart* parts = instance.AllocateParts(kSide * kSide);
        for (int x = 0; x < kSide; ++x) {
            for (int z = 0; z < kSide; ++z) {
                ActorPart& part = parts[x * kSide + z];
                part.meshHash = HashName("shrub");
                part.key = uint32_t(x * kSide + z);
                part.position = {(float(x) - kSide / 2.0f) * kSpacing, float((x * 7 + z * 3) % 9), 10.0f + z * kSpacing,
                                 1.0f};
                part.radiusScale = 1.0f + float(z % 3);
            }
        }
        if (instance.Fixup(nullptr) == 0) {
            std::printf("the instance did not bind\n");
            return 1;
        }
        Frustum frustum;
        const float cosine = std::sqrt(1.0f - kHalfAngleSine * kHalfAngleSine);
        const Vector3 camera = {0.0f, 0.0f, 0.0f, 1.0f};
        frustum.SetFromHalfAngles(kMatrixIdentity, camera, kFar, kHalfAngleSine, cosine, kHalfAngleSine, cosine);

        int visible = 0;
        double loop = 0.0;
        double walk = 0.0;
        BestOfBlocks(
            [&] {
                visible = 0;
                for (int p = 0; p < instance.partInstanceCount; ++p) {
                    const PartInstance& part = instance.partInstances[p];
                    visible += frustum.ClassifySphere(part.centre, part.radius) != 0 ? 1 : 0;
                }
            },
            [&] { instance.CollectVisibleParts(0, camera, &frustum, nullptr, 1.0f); }, &loop, &walk);

        std::printf("%d parts, %d in view (%.1f%%)\n", instance.partInstanceCount, visible,
                    100.0 * visible / instance.partInstanceCount);
        std::printf("plain loop of sphere tests: %.0f ns per view\n", loop);
        std::printf("tree walk with fades and lists: %.0f ns per view (%.2f of the loop; target at most 0.25: %s)\n",
                    walk, walk / loop, walk <= 0.25 * loop ? "met" : "missed");
    }
    bkReleaseAllResources();
    bkShutdownResources();
    return 0;
}
