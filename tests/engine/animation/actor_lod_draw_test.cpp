// Drawing actor data at per-view levels of detail: levels along a list of draw records, runs
// of one level drawn together with the list narrowed to them, record-by-record draws with
// their matrices and fades, and the published list left as found.

#include "engine/animation/actor_lod_draw.h"

#include "display/views/object_fade.h"
#include "display/views/view_state.h"
#include "engine/animation/actor_data.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// What one draw saw of the published state.
struct SeenDraw {
    int level;
    const DrawRecord* head;
    int length;  // records from the head along the pass's links
    float fade;
    float matrixMarker;  // the object matrix's [3][0]
};
std::vector<SeenDraw>* g_seen = nullptr;

void See(int level)
{
    int length = 0;
    for (const DrawRecord* r = bPublishedDrawRecords(); r != nullptr; r = r->next[bDrawRecordPass()])
        ++length;
    g_seen->push_back(SeenDraw{level, bPublishedDrawRecords(), length, bdGetObjectFadeState().current,
                               bdView().objectMatrix.m[3][0]});
}

int RecordMeshDraw(ActorData*, int level, const ActorDrawRequest*)
{
    See(level);
    return 1;
}

int RecordLevelMesh(ActorData*, int level, int part, const ActorDrawRequest*)
{
    EXPECT_EQ(part, 0);
    See(level);
    return 1;
}

class ActorLodDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen = &seen;
        savedView_ = bdView();
        ActorDrawServices services = bSetActorDrawServices(nullptr);
        services.drawMesh = RecordMeshDraw;
        bSetActorDrawServices(&services);
        savedMesh_ = bSetActorLevelMeshDraw(RecordLevelMesh);
        data.flags = kActorDataSolidPrims;
        data.root = &root;
    }
    void TearDown() override
    {
        bSetActorDrawServices(nullptr);
        bSetActorLevelMeshDraw(savedMesh_);
        bPublishDrawRecords(nullptr, 0, 0);
        bdSetObjectFade(1.0f);
        bdView() = savedView_;
        g_seen = nullptr;
    }
    // Records of the given sizes chained on the pass's link (the other link left null).
    void MakeList(const std::vector<float>& sizes, int pass)
    {
        records.assign(sizes.size(), DrawRecord{});
        for (size_t i = 0; i < sizes.size(); ++i) {
            records[i].size = sizes[i];
            records[i].objectMatrix.m[3][0] = float(i + 1);
            records[i].fade[pass] = 0.25f * float(i + 1);
            records[i].fade[1 - pass] = 9.0f;
            records[i].next[pass] = i + 1 < sizes.size() ? &records[i + 1] : nullptr;
        }
    }
    void Levels(float factor, int levels, bool runs)
    {
        data.lodFactor = factor;
        data.lodCount = uint8_t(levels);
        if (runs)
            data.flags |= kActorDataDrawLevelRuns;
    }
    DrawRecord* Head() { return records.empty() ? nullptr : &records[0]; }

    ActorData data{};
    ActorDataNode root{};
    std::vector<DrawRecord> records;
    std::vector<SeenDraw> seen;

private:
    bdViewState savedView_{};
    ActorLevelMeshDraw savedMesh_ = nullptr;
};

// Runs: one draw per run, its head and length, at the run's level.
struct LodRunCase {
    const char* name;
    std::vector<float> sizes;
    float factor;
    int levels;
    std::vector<int> drawLevels;
    std::vector<int> runStarts;   // record index of each draw's head
    std::vector<int> runLengths;
};
void PrintTo(const LodRunCase& c, std::ostream* os)
{
    *os << c.name;
}

class LevelRuns : public ActorLodDrawing, public ::testing::WithParamInterface<LodRunCase> {};

TEST_P(LevelRuns, DrawOncePerRunWithTheListNarrowedToIt)
{
    const LodRunCase& c = GetParam();
    for (int pass = 0; pass < 2; ++pass) {
        for (bool mesh : {false, true}) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << (mesh ? ", mesh draw" : ", actor draw"));
            seen.clear();
            data.flags = kActorDataSolidPrims;
            Levels(c.factor, c.levels, true);
            MakeList(c.sizes, pass);
            bPublishDrawRecords(Head(), 0, pass);
            const int result = mesh ? bDrawActorDataMeshLevels(&data, nullptr)
                                    : bDrawActorDataLevels(&data, nullptr, nullptr);
            EXPECT_EQ(result, c.drawLevels.empty() ? 0 : 1);
            ASSERT_EQ(seen.size(), c.drawLevels.size());
            for (size_t d = 0; d < seen.size(); ++d) {
                EXPECT_EQ(seen[d].level, c.drawLevels[d]) << "draw " << d;
                EXPECT_EQ(seen[d].head, &records[size_t(c.runStarts[d])]) << "draw " << d;
                EXPECT_EQ(seen[d].length, c.runLengths[d]) << "draw " << d;
            }
            EXPECT_EQ(bPublishedDrawRecords(), Head()) << "head restored";
            for (size_t i = 0; i + 1 < records.size(); ++i)
                EXPECT_EQ(records[i].next[pass], &records[i + 1]) << "link " << i << " restored";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LevelRuns,
    ::testing::Values(
        // Thresholds 0.5, 0.25: 1.0 and 0.6 stay at 0, 0.3 passes 0.5, 0.1 passes 0.25.
        LodRunCase{"four sizes over three levels", {1.0f, 0.6f, 0.3f, 0.1f}, 0.5f, 3, {0, 1, 2}, {0, 2, 3}, {2, 1, 1}},
        // 0.2 is below 0.5 and 0.25: level 2 at once.
        LodRunCase{"one small record", {0.2f}, 0.5f, 3, {2}, {0}, {1}},
        // Level 4 would be next, but there are only two levels.
        LodRunCase{"levels stop at the last", {1.0f, 0.01f, 0.001f}, 0.5f, 2, {0, 1}, {0, 1}, {1, 2}},
        LodRunCase{"one level draws the whole list once", {1.0f, 0.3f, 0.01f}, 0.5f, 1, {0}, {0}, {3}},
        // Thresholds 0.9, 0.81, 0.729: 0.8 takes two steps, 0.7 a third, 0.75 stays with it.
        LodRunCase{"factor 0.9", {1.0f, 0.8f, 0.75f, 0.7f}, 0.9f, 5, {0, 2, 3}, {0, 1, 3}, {1, 2, 1}},
        LodRunCase{"empty list with levels", {}, 0.5f, 3, {}, {}, {}}),
    test_support::CaseNameFrom(&LodRunCase::name));

TEST_F(ActorLodDrawing, RecordByRecordDrawsEachWithItsMatrixFadeAndLevel)
{
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(testing::Message() << "pass " << pass);
        seen.clear();
        Levels(0.5f, 3, false);
        MakeList({1.0f, 0.6f, 0.3f, 0.1f}, pass);
        bPublishDrawRecords(Head(), kDrawListFades, pass);
        EXPECT_EQ(bDrawActorDataLevels(&data, nullptr, nullptr), 1);
        const int levels[4] = {0, 0, 1, 2};
        ASSERT_EQ(seen.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(seen[i].level, levels[i]) << i;
            EXPECT_EQ(seen[i].head, &records[i]) << i;
            EXPECT_EQ(seen[i].length, 1) << "the record alone: " << i;
            EXPECT_FLOAT_EQ(seen[i].fade, 0.25f * float(i + 1)) << "its fade for the pass: " << i;
            EXPECT_FLOAT_EQ(seen[i].matrixMarker, float(i + 1)) << i;
        }
        EXPECT_EQ(bPublishedDrawRecords(), Head());
        for (size_t i = 0; i + 1 < records.size(); ++i)
            EXPECT_EQ(records[i].next[pass], &records[i + 1]) << i;
        const bdObjectFadeState fade = bdGetObjectFadeState();
        EXPECT_EQ(fade.current, 1.0f) << "fade reset after the list";
        EXPECT_EQ(fade.translucent, 0);
    }
}

TEST_F(ActorLodDrawing, WithoutListModeOneTheFadeIsNotTouched)
{
    Levels(0.5f, 3, false);
    MakeList({1.0f, 0.1f}, 0);
    bdSetObjectFade(0.5f);
    bPublishDrawRecords(Head(), 0, 0);
    EXPECT_EQ(bDrawActorDataLevels(&data, nullptr, nullptr), 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].fade, 0.5f);
    EXPECT_EQ(seen[1].fade, 0.5f);
    EXPECT_EQ(bdGetObjectFadeState().current, 0.5f);
    EXPECT_EQ(bdGetObjectFadeState().translucent, 1);
}

TEST_F(ActorLodDrawing, EmptyListRecordByRecordDrawsNothing)
{
    Levels(0.5f, 3, false);
    bPublishDrawRecords(nullptr, kDrawListFades, 0);
    EXPECT_EQ(bDrawActorDataLevels(&data, nullptr, nullptr), 0);
    EXPECT_TRUE(seen.empty());
}

TEST(ObjectFade, EffectiveFadeIsTheFadeTimesTheGlobalFactor)
{
    const bdObjectFadeState before = bdGetObjectFadeState();
    bdSetObjectFade(1.0f);
    bdSetGlobalFadeFactor(0.5f);
    EXPECT_EQ(bdGetObjectFadeState().effective, 0.5f);
    EXPECT_EQ(bdGetObjectFadeState().translucent, 1);
    bdSetGlobalFadeFactor(2.0f);
    bdSetObjectFade(0.75f);
    EXPECT_EQ(bdGetObjectFadeState().effective, 1.5f);
    EXPECT_EQ(bdGetObjectFadeState().translucent, 0);
    bdSetGlobalFadeFactor(before.factor);
    bdSetObjectFade(before.current);
}

} // namespace
