// Fuzz program of stored collision meshes: records of all three index forms written by the
// tests' collision mesh writer are damaged and copied to the end of a guarded buffer; each is
// read into its view and, when accepted, walked in every way a test against it walks it. A
// mesh is walked or refused with its one message; nothing reads past the resource, and the
// memory the reader took returns.

#include <cstring>
#include <random>
#include <string>

#include "engine/collision/mesh.h"
#include "harness/fuzz_harness.h"
#include "support/collision_mesh_writer.h"
#include "support/memory_system.h"
#include "support/mesh_queries.h"

namespace {

using fuzz::Bytes;

constexpr const char* kExtension = "cmsh";

const fuzz::Program& ThisProgram();

bool SetUp()
{
    test_support::EnsureMemorySystem();
    return true;
}

bool RunCase(uint32_t seed, uint64_t index, fuzz::Tally* tally)
{
    std::mt19937 random = fuzz::CaseRandom(seed, index);
    test_support::CollisionMeshLayout layout;
    Bytes bytes = test_support::WriteCollisionMesh(test_support::RandomMesh(random), &layout);
    test_support::DamageMesh(&bytes, layout, random);
    fuzz::SetCaseInput(&bytes, kExtension);
    auto fail = [&](const std::string& what) {
        fuzz::Fail(ThisProgram(), seed, index, what, bytes, kExtension);
        return false;
    };
    fuzz::GuardedBuffer buffer(bytes.size());
    if (!bytes.empty())
        std::memcpy(buffer.Data(), bytes.data(), bytes.size());
    test_support::PackageTestHeap heap;
    const uint32_t before = heap.LiveBlocks();
    std::string what;
    {
        fuzz::MessageCounter messages;
        const uint64_t printed = messages.Count();
        const AllocParams params = MemoryCategoryTable[kMemCategoryCollisionGeometry];
        CollMesh* mesh = collMeshRead(buffer.Data(), bytes.size(), 0, &params);
        if (mesh == nullptr) {
            ++tally->outcomes["refused"];
            if (messages.Count() - printed != 1)
                what = "a refused mesh printed " + std::to_string(messages.Count() - printed) + " messages";
        } else {
            ++tally->outcomes["walked"];
            if (test_support::ExerciseMesh(mesh, random) < 0)
                what = "a walk answered beyond its room or with a field that is not finite";
            collMeshRelease(mesh);
        }
    }
    if (what.empty() && heap.LiveBlocks() != before)
        what = "the reader's memory did not return";
    return what.empty() ? true : fail(what);
}

bool TearDown()
{
    return true;
}

const fuzz::Program& ThisProgram()
{
    static const fuzz::Program program = {"collision_meshes", 20000, SetUp, RunCase, TearDown};
    return program;
}

} // namespace

int main(int argc, char** argv)
{
    return fuzz::Main(argc, argv, ThisProgram());
}
