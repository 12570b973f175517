// Fuzz program of actor data ("ACTR"): blocks written by the tests' actor-data writer from a
// random description are damaged and copied to the end of a guarded buffer; each is fixed
// up, played by an actor for a few frames and released. A block plays or is refused with
// its one message of refusal; nothing reads past the block, and the package memory returns.
// A patch mesh the display cannot draw is noted by the display when the fix-up prepares it
// and refuses nothing (the patch is left undrawn and the fix-up goes on), so such notes may
// come before a refusal. Some blocks
// carry mesh records (skinned parts and node meshes from the mesh writer): without a device
// their buffers cannot be made, so they exercise the mesh step's checks and its refusal.
// Every fourth case is instead a system description of an actor's ragdoll ("SimulationData",
// from the tests' writer), damaged in its header and records, fixed up and built into a
// system that is then destroyed: it builds, or is refused with messages that name it.

#include <cstring>
#include <random>
#include <string>

#include "engine/animation/actor.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "engine/collision/collision_node.h"
#include "engine/physics/dynamics/sim_build.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/dynamics/sim_system_control.h"
#include "engine/physics/world/sim_data_fixup.h"
#include "harness/fuzz_harness.h"
#include "platform/kernel/base/byte_order.h"
#include "support/actor_data_writer.h"
#include "support/actor_mesh_writer.h"
#include "support/memory_system.h"
#include "support/sim_data_writer.h"

namespace {

using fuzz::Bytes;
using test_support::ActorDataDesc;

constexpr const char* kExtension = "actr";
constexpr const char* kPatchNote = "bdPreparePatchMesh: ";
constexpr const char* kDescriptionExtension = "simd";
constexpr uint32_t kDescriptionName = 0xF022;
constexpr const char* kDescriptionFixupName = "fuzz description";
// The node pools a system's collision nodes come from.
constexpr int kNodePoolPages = 8;
constexpr int kNodePoolEntries = 64;
constexpr uint64_t kSystemHeapBytes = 16 << 20;

ActorDataDesc RandomDesc(std::mt19937& random)
{
    const int nodes = 1 + int(random() % 6);
    ActorDataDesc desc = test_support::ChainActorDesc(nodes, uint8_t(random() % 4));
    for (int n = 0; n < nodes; ++n) {
        auto& node = desc.nodes[size_t(n)];
        node.parent = n == 0 ? -1 : int(random() % uint32_t(n));
        node.flags = random() % 16;
        if (random() % 3 == 0)
            node.keys.push_back({int32_t(random() % 40), uint8_t(random() % 2), "key" + std::to_string(n), 1});
        if (random() % 4 == 0) {
            node.hasMorph = true;
            node.morph.flags = random() % 16;
            node.morph.keys = {{0, {1, 2, 3}, {1, 2, 0}}, {5, {4, 5, 6}, {2, 3, 0}}, {9, {7, 8, 9}, {3, 0, 0}}};
        }
        if (random() % 4 == 0) {
            node.floatGroup = 0;
            node.floatHeaders = {{0, 1}, {1, 2}};
        }
    }
    const int anims = 1 + int(random() % 3);
    for (int a = 0; a < anims; ++a) {
        test_support::ActorAnimDesc anim;
        anim.name = "anim" + std::to_string(a);
        anim.firstFrame = KeyTimeOfFrame(12 * a);
        anim.lastFrame = KeyTimeOfFrame(12 * a + 10);
        anim.flags = uint16_t(random() % 2 == 0 ? 0 : kAnimStepped);
        for (int n = 0; n < nodes; ++n) {
            test_support::ActorChannelDesc keys;
            keys.positionTimes = {uint16_t(12 * a), uint16_t(12 * a + 5), uint16_t(12 * a + 10)};
            keys.positions = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
            keys.orientTimes = keys.positionTimes;
            keys.orients = {{0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}};
            keys.cubic = uint8_t(random() % 2);
            anim.channelNodes.push_back(n);
            anim.channels.push_back(keys);
        }
        anim.floatGroups = {{test_support::ActorFloatTrackDesc{{{uint16_t(12 * a), 3}, {uint16_t(12 * a + 9), 9}}}}};
        desc.anims.push_back(anim);
    }
    return desc;
}

test_support::MeshPartDesc RandomPart(std::mt19937& random, bool skinned)
{
    test_support::MeshPartDesc part;
    part.formatHash = random() % 2 == 0 ? 0 : uint32_t(random());
    part.vertexCount = random() % 4;
    if (random() % 3 == 0)
        part.vertices = test_support::PatternBytes(part.vertexCount, 36, uint8_t(random()));
    if (random() % 3 == 0)
        part.indices = {0, 1, 2};
    const int groups = int(random() % 3);
    for (int g = 0; g < groups; ++g) {
        test_support::MeshGroupDesc group;
        group.material = random() % 2 == 0 ? 0 : uint32_t(random());
        if (random() % 2 == 0)
            group.textures = {uint32_t(random()), uint32_t(random())};
        group.batches.resize(random() % 3);
        for (auto& batch : group.batches) {
            batch.flags = uint8_t(random() % 16);
            batch.bones = {uint8_t(random() % 4), uint8_t(random() % 4)};
        }
        part.groups.push_back(group);
    }
    part.setCounts = {uint32_t(groups), 0, 0};
    part.hasShadow = random() % 4 == 0;
    part.shadow = {uint32_t(random() % 3), uint32_t(random() % 4), skinned ? uint32_t(random() % 2) : 0u};
    part.hasMorph = skinned && random() % 3 == 0;
    part.morph.flags = random() % 4;
    part.morph.vertices = random() % 3;
    part.hasExtra = skinned && random() % 3 == 0;
    if (skinned && random() % 3 == 0) {
        test_support::MeshPatchDesc patch;
        patch.width = 2;
        patch.height = 1 + random() % 2;
        patch.indices = random() % 2 == 0 ? std::vector<uint16_t>{} : std::vector<uint16_t>(patch.height * 2, 1);
        patch.vertices = test_support::PatternBytes(patch.height * 2, 36, 7);
        part.patches = {patch};
    }
    return part;
}

// Mesh records for some of the nodes (made mesh nodes) and sometimes a soft skin.
Bytes WriteBlock(ActorDataDesc desc, std::mt19937& random)
{
    if (random() % 2 == 0)
        return test_support::WriteActorData(desc);
    test_support::ActorMeshDesc meshes;
    if (random() % 2 == 0) {
        meshes.skinParts = {RandomPart(random, true), RandomPart(random, true)};
        meshes.skinLevels = {0, int(random() % 2), random() % 3 == 0 ? -1 : 1};
        meshes.partsPerLevel = uint8_t(1 + random() % 2);
    }
    for (size_t n = 1; n < desc.nodes.size(); ++n) {
        if (random() % 2 != 0)
            continue;
        desc.nodes[n].kind = 2;
        test_support::NodeMeshDesc mesh;
        mesh.node = int(n);
        mesh.levelCount = 1 + random() % 2;
        mesh.partsPerLevel = 1 + random() % 2;
        mesh.parts = {RandomPart(random, false), RandomPart(random, false)};
        if (!meshes.meshes.empty() && random() % 4 == 0)
            mesh.sameAsNode = 0;
        meshes.meshes.push_back(mesh);
    }
    return test_support::WriteActorMeshData(desc, meshes);
}

void Damage(Bytes& bytes, std::mt19937& random)
{
    const int changes = int(random() % 5);
    for (int c = 0; c < changes && bytes.size() > 4; ++c) {
        const size_t at = random() % (bytes.size() - 4);
        if (random() % 2 == 0)
            bytes[at] = uint8_t(random());
        else
            bkWriteU32(bytes.data(), at & ~size_t(3), uint32_t(random() % (bytes.size() + 64)));
    }
    if (random() % 8 == 0)
        bytes.resize(random() % (bytes.size() + 1));
}

const fuzz::Program& ThisProgram();

test_support::ScopedHeap* g_systemHeap = nullptr;
int32_t g_previousSystemMode = 0;

bool SetUp()
{
    test_support::EnsureMemorySystem();
    bInstallActorMeshFixup();
    collCreateNodePools(kNodePoolPages, kNodePoolEntries, 0, 1, nullptr);
    g_previousSystemMode = simSetDefaultSystemMode(kSimSystemModeRagdoll);
    g_systemHeap = new test_support::ScopedHeap(kSystemHeapBytes);
    return true;
}

// A damaged system description: refused by the fix-up with one message naming it, or fixed
// up and then built and destroyed, or refused by the builder with messages naming it; the
// builder's memory returns either way.
bool RunDescriptionCase(uint32_t seed, uint64_t index, std::mt19937& random, fuzz::Tally* tally)
{
    static const std::vector<unsigned char> valid = test_support::WriteSimData(test_support::DescriptionToDamage());
    Bytes bytes(valid.begin(), valid.end());
    test_support::DamageDescription(&bytes, random);
    fuzz::SetCaseInput(&bytes, kDescriptionExtension);
    fuzz::GuardedBuffer buffer(bytes.size());
    std::memcpy(buffer.Data(), bytes.data(), bytes.size());
    std::string what;
    SimDataTables tables{};
    bool fixedUp = false;
    {
        fuzz::MessageCounter messages("\"fuzz description\"");
        const uint64_t printed = messages.Count(), named = messages.Notes();
        fixedUp = simDataFixup(buffer.Data(), uint32_t(bytes.size()), kDescriptionFixupName, &tables) != 0;
        if (!fixedUp) {
            ++tally->outcomes["description refused"];
            if (messages.Count() - printed != 1 || messages.Notes() - named != 1)
                what = "a refused description printed " + std::to_string(messages.Count() - printed) +
                       " messages, " + std::to_string(messages.Notes() - named) + " naming it";
        }
    }
    if (fixedUp) {
        fuzz::MessageCounter messages("\"0000f022\"");
        const uint64_t named = messages.Notes();
        tables.nameHash = kDescriptionName;
        bkHeap* heap = g_systemHeap->get();
        uint32_t before = 0, after = 0;
        SimSystemRecord* system = nullptr;
        {
            test_support::RedirectDefaultHeap redirect(heap);
            before = heap->blocksUsed;
            system = simCreateSystem(nullptr, &tables, kSimSystemParts, 1.0f, nullptr, 0, nullptr, 1.0f);
            if (system != nullptr)
                simDestroySystem(system);
            after = heap->blocksUsed;
        }
        if (system != nullptr) {
            ++tally->outcomes["description built"];
        } else {
            ++tally->outcomes["description not built"];
            if (messages.Notes() == named)
                what = "a description the builder refused printed no message naming it";
        }
        if (what.empty() && after != before)
            what = "the builder's memory did not return";
    }
    if (what.empty())
        return true;
    fuzz::Fail(ThisProgram(), seed, index, what, bytes, kDescriptionExtension);
    return false;
}

bool RunCase(uint32_t seed, uint64_t index, fuzz::Tally* tally)
{
    std::mt19937 random = fuzz::CaseRandom(seed, index);
    if (index % 4 == 3)
        return RunDescriptionCase(seed, index, random, tally);
    Bytes bytes = WriteBlock(RandomDesc(random), random);
    Damage(bytes, random);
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
        fuzz::MessageCounter messages(kPatchNote);
        const uint64_t printed = messages.Count(), noted = messages.Notes();
        bkResource* resource =
            bFixupActor(nullptr, nullptr, 1, nullptr, buffer.Data(), uint32_t(bytes.size()));
        if (resource == nullptr) {
            ++tally->outcomes["refused"];
            const uint64_t refusals = (messages.Count() - printed) - (messages.Notes() - noted);
            if (refusals != 1)
                what = "a refused block printed " + std::to_string(refusals) + " messages of refusal";
        } else {
            ++tally->outcomes["played"];
            ActorData* data = bActorDataOf(resource);
            Actor* actor = bCreateActor(nullptr, data, 2, 2, uint32_t(random() % 2) * kCreateActorNoScale, 0);
            if (actor != nullptr) {
                for (uint32_t a = 0; a < data->animCount; ++a)
                    bQueueActorAnim(actor, kSlotPlay, &data->anims[a], 1024, -1, 0,
                                    uint16_t(random() % 2 == 0 ? kSlotLoop : 0), nullptr, 0, 2);
                for (int frame = 0; frame < 6; ++frame) {
                    bAdvanceActor(actor, 0.5f + float(random() % 8));
                    bUpdateActorNodes(actor);
                }
                bDeleteActor(actor);
            }
            bReleaseActor(resource);
            bkFreeResource(resource);
        }
    }
    if (what.empty() && heap.LiveBlocks() != before)
        what = "the package memory did not return";
    return what.empty() ? true : fail(what);
}

bool TearDown()
{
    delete g_systemHeap;
    g_systemHeap = nullptr;
    simSetDefaultSystemMode(g_previousSystemMode);
    collDestroyNodePools();
    bRemoveActorMeshFixup();
    return true;
}

const fuzz::Program& ThisProgram()
{
    static const fuzz::Program program = {"actors", 20000, SetUp, RunCase, TearDown};
    return program;
}

} // namespace

int main(int argc, char** argv)
{
    return fuzz::Main(argc, argv, ThisProgram());
}
