// The decal system's slot table and decal records: runs of quads (6 slots), triangles (5) and
// strips laid into a vertex capacity, freed runs merged with their free neighbours, the range
// one strip draws, ageing, recycling of the decal with the least lifetime left, and permanent
// decals. Without a device the buffer is not made, so only the tables are exercised here; the
// device tests beside this file read the drawn decals back.

#include "engine/behaviours/decal_system.h"
#include "engine/core/frame_loop.h"
#include "engine/world/world_node.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr float kForever = FLT_MAX;

// One step of a run case: add a quad, triangle or strip (with its lifetime), or remove the
// decal added at an earlier step.
struct DecalStep {
    char op;  // 'q' quad, 't' triangle, 's' strip of `count` (minimum `minimum`, no join), 'r' remove
    float lifetime;
    int index;  // 'r': the step whose decal goes; 's': the vertex count
    int minimum;
};

struct DecalRunCase {
    const char* name;
    int capacity;
    int perDecal;
    int decalCapacity;
    bool recycle;
    std::vector<DecalStep> steps;
    std::vector<int> firstVertices;  // of each step's decal; -1: none added (or removed); any for a removal
    std::vector<int> slotTable;
    int drawFirst;
    int drawCount;
};

void PrintTo(const DecalRunCase& c, std::ostream* os)
{
    *os << c.name;
}

class DecalSystemTables : public testing::Test {
protected:
    DecalSystemTables() : fixture_(8) { sector_ = world_.MakeSector("Decals", 1); }
    ~DecalSystemTables() override
    {
        for (CQWorldNode* node : nodes_)
            node->RemoveBehaviour(node->GetBehaviourAt(0), 0, 1);
    }

    CQBehaviourDecalSystem* Make(int capacity, int perDecal, int decalCapacity, bool recycle, int facing = 0)
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 1);
        auto* system = new CQBehaviourDecalSystem(node);
        node->AddBehaviour(system);
        nodes_.push_back(node);
        DecalSystemCreationRecord record;
        record.settings.vertexCapacity = capacity;
        record.settings.decalCapacity = decalCapacity;
        record.settings.attachCapacity = 0;
        record.settings.facingCapacity = facing;
        record.settings.verticesPerDecal = uint8_t(perDecal);
        record.settings.secondCount = 5;
        record.settings.recycle = recycle ? 1 : 0;
        record.settings.facingInterval = 1;
        record.settings.vertexFormat = 0;
        system->ReadEntityData(&record, 0);
        return system;
    }

    static DecalRecord* Add(CQBehaviourDecalSystem* s, const DecalStep& step)
    {
        const Vector3 at = {0.0f, 0.0f, 0.0f, 1.0f};
        const Vector3 normal = {0.0f, 0.0f, 1.0f, 0.0f};
        if (step.op == 'q')
            return s->AddQuad(at, normal, 1.0f, 127, 127, 127, 127, step.lifetime, 1, 1, 0, 0, nullptr);
        if (step.op == 't')
            return s->AddTriangle(at, normal, 1.0f, 127, 127, 127, 127, step.lifetime, 0, 1, 1, 0, nullptr);
        static const uint8_t vertices[255 * 52] = {};
        return s->AddStrip(vertices, step.index, step.lifetime, step.minimum, 0);
    }

    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_ = nullptr;
    std::vector<CQWorldNode*> nodes_;
};

class DecalRuns : public DecalSystemTables, public testing::WithParamInterface<DecalRunCase> {};

TEST_P(DecalRuns, RunsAreLaidFreedAndDrawnAsTheirSlotTableSays)
{
    const DecalRunCase& c = GetParam();
    CQBehaviourDecalSystem* s = Make(c.capacity, c.perDecal, c.decalCapacity, c.recycle);
    std::vector<DecalRecord*> added(c.steps.size(), nullptr);
    std::vector<DecalRecord*> owners(c.steps.size(), nullptr);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const DecalStep& step = c.steps[i];
        if (step.op == 'r') {
            s->RemoveDecal(added[size_t(step.index)]);
            continue;
        }
        added[i] = Add(s, step);
        if (added[i] != nullptr) {
            owners[i] = added[i];
            added[i]->owner = &owners[i];
        }
    }
    int live = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        if (c.steps[i].op == 'r')
            continue;
        if (c.firstVertices[i] < 0) {
            // Never added, or gone: its owner's pointer is cleared.
            EXPECT_EQ(owners[i], nullptr);
            continue;
        }
        ++live;
        ASSERT_NE(owners[i], nullptr);
        EXPECT_EQ(owners[i]->firstVertex, c.firstVertices[i]);
        EXPECT_NE(owners[i]->flags & kDecalInUse, 0);
        // Each live decal has its own record.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(owners[j], owners[i]) << "shares the record of step " << j;
    }
    EXPECT_EQ(s->decalCount, live);
    ASSERT_EQ(int(c.slotTable.size()), s->vertexCapacity);
    for (int i = 0; i < s->vertexCapacity; ++i)
        EXPECT_EQ(s->slots[i], c.slotTable[size_t(i)]) << "slot " << i;
    int first = -1, count = -1;
    s->DrawRange(&first, &count);
    EXPECT_EQ(first, c.drawFirst);
    EXPECT_EQ(count, c.drawCount);
}

const DecalRunCase kDecalRunCases[] = {
    // 12 slots at 6 a decal: a triangle at 0 and a quad at 5 would both be record 5 / 6 = 0.
    {"TriangleThenQuadKeepTheirOwnRecords", 12, 6, 2, false, {{'t', 5, 0, 0}, {'q', 5, 0, 0}},
     {0, 5}, {-5, -4, -3, -2, -1, -6, -5, -4, -3, -2, -1, 1}, 0, 11},
    // 13 slots at 6: two quads leave one free slot at the end.
    {"CapacityNotAMultipleLeavesASingleSlot", 13, 6, 9, false, {{'q', 5, 0, 0}, {'q', 5, 0, 0}, {'q', 5, 0, 0}},
     {0, 6, -1}, {-6, -5, -4, -3, -2, -1, -6, -5, -4, -3, -2, -1, 1}, 0, 12},
    {"RemovingTheHighestLowersTheRange", 18, 6, 3, false,
     {{'q', 5, 0, 0}, {'q', 5, 0, 0}, {'q', 5, 0, 0}, {'r', 0, 2, 0}},
     {0, 6, -1}, {-6, -5, -4, -3, -2, -1, -6, -5, -4, -3, -2, -1, 6, 5, 4, 3, 2, 1}, 0, 12},
    {"RemovingTheLowestRaisesTheFirstVertex", 18, 6, 3, false,
     {{'q', 5, 0, 0}, {'q', 5, 0, 0}, {'q', 5, 0, 0}, {'r', 0, 0, 0}},
     {-1, 6, 12}, {6, 5, 4, 3, 2, 1, -6, -5, -4, -3, -2, -1, -6, -5, -4, -3, -2, -1}, 6, 12},
    {"RemovingTheMiddleMergesNothingAcrossLiveRuns", 18, 6, 3, false,
     {{'q', 5, 0, 0}, {'q', 5, 0, 0}, {'q', 5, 0, 0}, {'r', 0, 1, 0}, {'r', 0, 0, 0}},
     {-1, -1, 12}, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, -6, -5, -4, -3, -2, -1}, 12, 6},
    // A triangle's hole before a quad that does not fit in it: the quad goes past it.
    {"AHoleTooSmallIsSteppedOver", 18, 5, 3, false,
     {{'t', 5, 0, 0}, {'q', 5, 0, 0}, {'r', 0, 0, 0}, {'q', 5, 0, 0}},
     {-1, 5, -1, 11}, {5, 4, 3, 2, 1, -6, -5, -4, -3, -2, -1, -6, -5, -4, -3, -2, -1, 1}, 5, 12},
    // Full with recycling: the decal with the least lifetime left makes room.
    {"RecyclingReplacesTheLeastLifetime", 18, 6, 3, true,
     {{'q', 3, 0, 0}, {'q', 1, 0, 0}, {'q', 2, 0, 0}, {'q', 4, 0, 0}},
     {0, -1, 12, 6}, {-6, -5, -4, -3, -2, -1, -6, -5, -4, -3, -2, -1, -6, -5, -4, -3, -2, -1}, 0, 18},
    // Permanent decals are never recycled: each timed decal goes in turn, and once only
    // permanent ones are left nothing fits.
    {"PermanentDecalsAreNeverRecycled", 12, 6, 2, true,
     {{'q', kForever, 0, 0}, {'q', 9, 0, 0}, {'q', 5, 0, 0}, {'q', kForever, 0, 0}, {'q', 5, 0, 0}},
     {0, -1, -1, 6, -1}, {-6, -5, -4, -3, -2, -1, -6, -5, -4, -3, -2, -1}, 0, 12},
    {"FullWithoutRecyclingRefuses", 12, 6, 2, false, {{'q', 5, 0, 0}, {'q', 5, 0, 0}, {'q', 5, 0, 0}},
     {0, 6, -1}, {-6, -5, -4, -3, -2, -1, -6, -5, -4, -3, -2, -1}, 0, 12},
    // A strip of 2 with a minimum of 5 takes 5 slots.
    {"AStripTakesItsMinimum", 12, 5, 2, false, {{'s', 5, 2, 5}, {'s', 5, 6, 0}},
     {0, 5}, {-5, -4, -3, -2, -1, -6, -5, -4, -3, -2, -1, 1}, 0, 11},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecalRuns, testing::ValuesIn(kDecalRunCases),
                         [](const testing::TestParamInfo<DecalRunCase>& info) { return info.param.name; });

TEST_F(DecalSystemTables, CapacitiesAreClampedToTheTableAndTheBlockSizeFollowsTheRecords)
{
    CQBehaviourDecalSystem* s = Make(100, 3, 500, true, 40);
    EXPECT_EQ(s->verticesPerDecal, 5) << "at least 5";
    EXPECT_EQ(s->tableSize, 20);
    EXPECT_EQ(s->decalCapacity, 20);
    EXPECT_EQ(s->facingCapacity, 20);
    EXPECT_EQ(s->attachCapacity, 0);
    // 64-bit records: two pointers make a decal record 24 bytes (16 at width 4); the attach
    // and facing records hold no pointer and keep 128 and 144 bytes.
    EXPECT_EQ(sizeof(DecalRecord), 8u + 2u * sizeof(void*));
    EXPECT_EQ(sizeof(DecalAttachRecord), 128u);
    EXPECT_EQ(sizeof(DecalFacingRecord), 144u);
    // 200 slot bytes, 20 x 24 decal bytes to 680, the facing table from 688 (16-byte records).
    EXPECT_EQ(DecalTableBlockBytes(20, 100, 0, 20), 688u + 20u * 144u);
    // 48 slot bytes, 4 x 24 to 144, the attach table at 144.
    EXPECT_EQ(DecalTableBlockBytes(4, 24, 4, 0), 144u + 4u * 128u);
}

struct DecalAgeCase {
    const char* name;
    float lifetime;
    int frames;
    bool remains;
};

void PrintTo(const DecalAgeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DecalAgeing : public DecalSystemTables, public testing::WithParamInterface<DecalAgeCase> {};

TEST_P(DecalAgeing, ADecalGoesWhenItsLifetimeCrossesZero)
{
    const DecalAgeCase& c = GetParam();
    const float previousStep = timedelta;
    timedelta = 0.25f;
    CQBehaviourDecalSystem* s = Make(12, 6, 2, false);
    DecalRecord* decal = s->AddQuad({0, 0, 0, 1}, {0, 0, 1, 0}, 1.0f, 127, 127, 127, 127, c.lifetime, 1, 1, 0, 0,
                                    nullptr);
    ASSERT_NE(decal, nullptr);
    DecalRecord* owner = decal;
    decal->owner = &owner;
    for (int i = 0; i < c.frames; ++i)
        s->OnSectorUpdate();
    timedelta = previousStep;
    EXPECT_EQ(owner != nullptr, c.remains);
    EXPECT_EQ(s->decalCount, c.remains ? 1 : 0);
    if (c.remains && c.lifetime != kForever && c.lifetime > 0.0f) {
        EXPECT_FLOAT_EQ(decal->lifetime, c.lifetime - 0.25f * float(c.frames));
    }
}

const DecalAgeCase kDecalAgeCases[] = {
    {"StaysWhileAboveZero", 1.0f, 3, true},
    {"GoesAtZero", 1.0f, 4, false},
    {"GoesBelowZero", 0.6f, 3, false},
    {"AddedAtZeroIsNeverAgedAway", 0.0f, 10, true},
    {"PermanentNeverAges", kForever, 10, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecalAgeing, testing::ValuesIn(kDecalAgeCases),
                         [](const testing::TestParamInfo<DecalAgeCase>& info) { return info.param.name; });

TEST_F(DecalSystemTables, AFacingIntervalOfNoFramesIsTakenAsOne)
{
    CQBehaviourDecalSystem* s = Make(12, 6, 2, false);
    for (const int frames : {0, -4}) {
        s->SetFacingInterval(frames, "DecalSystemTables");
        EXPECT_EQ(s->facingInterval, 1) << frames;
    }
    s->SetFacingInterval(6, "DecalSystemTables");
    EXPECT_EQ(s->facingInterval, 6);
}

}  // namespace
