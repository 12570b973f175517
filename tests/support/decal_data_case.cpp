#include "support/decal_data_case.h"

#include "engine/behaviours/decal_system.h"
#include "engine/core/frame_loop.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_node.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace test_support {

namespace {

int32_t HostileInt(std::mt19937& random)
{
    static const int32_t kValues[] = {0, 1, -1, 5, 6, 60, 61, 255, 256, 32767, 32768, 40000, 1 << 30, -(1 << 30)};
    if (random() % 2 == 0)
        return kValues[random() % (sizeof kValues / sizeof kValues[0])];
    return int32_t(random() % 400);
}

float HostileFloat(std::mt19937& random)
{
    static const float kValues[] = {0.0f, -1.0f, 45.0f, 180.0f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN()};
    if (random() % 2 == 0)
        return kValues[random() % (sizeof kValues / sizeof kValues[0])];
    return float(random() % 2000) / 10.0f - 100.0f;
}

// Empty when the slot table, the records and the counts agree.
std::string CheckTables(const CQBehaviourDecalSystem& s)
{
    if (s.facingInterval < 1)
        return "a facing interval below one frame";
    if (s.vertexCapacity < 0 || s.vertexCapacity > kDecalMaxVertices)
        return "a vertex capacity past its bound";
    if (s.decalCapacity > s.tableSize || s.attachCapacity > s.decalCapacity || s.facingCapacity > s.decalCapacity)
        return "a capacity past the decal table";
    if (s.slots == nullptr)
        return s.decalCount == 0 ? "" : "decals without a table";
    int runs = 0, used = 0, highest = -1;
    for (int at = 0; at < s.vertexCapacity;) {
        const int e = s.slots[at];
        if (e == 0)
            return "a slot holding 0 at " + std::to_string(at);
        const int length = e > 0 ? e : -e;
        if (at + length > s.vertexCapacity)
            return "a run past the capacity at " + std::to_string(at);
        for (int i = 0; i < length; ++i) {
            const int expected = e > 0 ? e - i : e + i;
            if (s.slots[at + i] != expected)
                return "a run that does not count down at " + std::to_string(at + i);
        }
        if (e < 0) {
            int owners = 0;
            for (int r = 0; r < s.tableSize; ++r) {
                const DecalRecord& d = s.decals[r];
                if ((d.flags & kDecalInUse) != 0 && d.firstVertex == at && d.vertexCount == length)
                    ++owners;
            }
            if (owners != 1)
                return "a run at " + std::to_string(at) + " with " + std::to_string(owners) + " records";
            ++runs;
            used += length;
            highest = at + length - 1;
        } else if (at + length < s.vertexCapacity && s.slots[at + length] > 0) {
            return "two free runs side by side at " + std::to_string(at);
        }
        at += length;
    }
    int inUse = 0, attached = 0, facing = 0;
    for (int r = 0; r < s.tableSize; ++r) {
        const uint8_t flags = s.decals[r].flags;
        if ((flags & kDecalInUse) == 0)
            continue;
        ++inUse;
        attached += (flags & kDecalAttached) != 0 ? 1 : 0;
        facing += (flags & kDecalFacing) != 0 ? 1 : 0;
    }
    if (inUse != runs || s.decalCount != runs)
        return "decal count " + std::to_string(s.decalCount) + " for " + std::to_string(runs) + " runs";
    if (s.usedVertices != used)
        return "used vertices disagree with the table";
    if (attached != s.attachCount || facing != s.facingCount)
        return "attach or facing count disagrees with the records";
    if (runs > 0 && s.highestUsed != highest)
        return "highest used slot " + std::to_string(s.highestUsed) + ", table says " + std::to_string(highest);
    int first = 0, count = 0;
    s.DrawRange(&first, &count);
    if (runs > 0 && (first < 0 || count < 1 || first + count > s.vertexCapacity))
        return "a drawn range outside the capacity";
    return "";
}

}  // namespace

DecalDataCaseResult RunDecalDataCase(std::mt19937& random)
{
    DecalDataCaseResult result;
    BehaviourFixture fixture(8);
    TestWorld world("DecalDataCase");
    CQSector* sector = world.MakeSector("Decals", 1);
    CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
    auto* system = new CQBehaviourDecalSystem(node);
    node->AddBehaviour(system);

    DesignerDataWriter data(true);
    data.Int(HostileInt(random)).Int(HostileInt(random)).Int(HostileInt(random)).Hash(uint32_t(random()));
    data.Int(0).Hash(uint32_t(random())).Int(random() % 3 == 0 ? HostileInt(random) : int32_t(random() % 2) * 30);
    data.Int(HostileInt(random)).Int(HostileInt(random)).Float(HostileFloat(random)).Int(HostileInt(random));
    data.Int(HostileInt(random)).Float(HostileFloat(random)).Float(HostileFloat(random)).Int(int32_t(random() % 2));
    std::vector<uint8_t> bytes = data.Bytes();
    for (uint32_t n = random() % 4; n > 0 && !bytes.empty(); --n)
        bytes[random() % bytes.size()] = uint8_t(random());
    if (random() % 3 == 0 && !bytes.empty())
        bytes.resize(random() % bytes.size());
    world.reader = CQDataReader();
    world.reader.StartStream(bytes.data(), bytes.size());
    system->ReadData(&world);
    result.kind = system->vertexCapacity > 0 && system->slots != nullptr ? "decals built" : "decals refused";
    result.fault = CheckTables(*system);

    const float savedStep = timedelta;
    std::vector<uint8_t> vertices(256u * 256u, 0);
    std::vector<DecalRecord*> owners(16, nullptr);
    for (int step = 0; step < 300 && result.fault.empty(); ++step) {
        const Vector3 at = {HostileFloat(random), HostileFloat(random), HostileFloat(random), 1.0f};
        const Vector3 normal = {0.0f, random() % 2 == 0 ? 1.0f : 0.2f, 1.0f, 0.0f};
        const float lifetime = random() % 5 == 0 ? FLT_MAX : float(random() % 40) / 10.0f;
        DecalRecord*& slot = owners[random() % owners.size()];
        DecalRecord* added = nullptr;
        switch (random() % 8) {
        case 0:
            added = system->AddQuad(at, normal, 1.0f, 127, 127, 127, 127, lifetime, 1, 1, 0, 0, nullptr);
            break;
        case 1:
            added = system->AddTriangle(at, normal, 1.0f, 127, 127, 127, 127, lifetime, 0, 1, 1, 0, nullptr);
            break;
        case 2:
            added = system->AddStrip(vertices.data(), int(random() % 300), lifetime, int(random() % 300),
                                     int(random() % 2));
            break;
        case 3:
            system->RemoveDecal(slot);
            break;
        case 4:
            system->Attach(slot, node, int(random() % 2));
            break;
        case 5:
            system->MakeFacing(slot, random() % 2 == 0 ? -1.0f : 0.5f, -1.0f);
            break;
        case 6:
            system->DetachAll(random() % 2 == 0 ? node : nullptr);
            break;
        default:
            timedelta = float(random() % 100) / 100.0f;
            ++g_frameCounter;
            system->OnSectorUpdate();
            break;
        }
        if (added != nullptr) {
            if (slot != nullptr && slot->owner == &slot)
                slot->owner = nullptr;
            slot = added;
            added->owner = &slot;
        }
        result.fault = CheckTables(*system);
        if (!result.fault.empty())
            result.fault += " after step " + std::to_string(step);
    }
    timedelta = savedStep;
    for (DecalRecord*& slot : owners)
        if (slot != nullptr && slot->owner == &slot)
            slot->owner = nullptr;
    node->RemoveBehaviour(system, 0, 1);
    return result;
}

} // namespace test_support
