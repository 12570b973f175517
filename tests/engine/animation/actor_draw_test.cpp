#include "engine/animation/actor_draw.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "display/states/render_states.h"
#include "support/case_names.h"

using animation_test::FixedActorData;
using namespace test_support;

namespace {

struct Drawn {
    int firstBatch;
    int alpha;
    int depthWrite;
    int alphaBlend;
    int blendMode;
    int blendLocked;
};
std::vector<Drawn>* gDrawn = nullptr;

int RecordBatches(Actor*, int, int firstBatch, const void*, int, int alpha, uint32_t, uint32_t,
                  const ActorDrawRequest*)
{
    gDrawn->push_back({firstBatch, alpha, bdGetRenderState(kRsDepthWrite), bdGetRenderState(kRsAlphaBlend),
                       bdGetRenderState(kRsBlendMode), bdIsRenderStateLocked(kRsBlendMode)});
    return 1;
}

// Groups: solid batches start at 10, colour-keyed at 20, alpha at 30.
ActorMeshBatches Mesh(int solid, int keyed, int alpha)
{
    ActorMeshBatches mesh{};
    mesh.groups[0] = {solid, 10, 0, 0};
    mesh.groups[1] = {keyed, 20, 0, 0};
    mesh.groups[2] = {alpha, 30, 0, 0};
    return mesh;
}

class ActorDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        gDrawn = &drawn_;
        bSetActorDrawAllGroups(1);
        bdSetRenderState(kRsBlendMode, 3, 0);
    }
    void TearDown() override
    {
        gDrawn = nullptr;
        bSetActorDrawServices(nullptr);
        bSetActorDrawAllGroups(1);
        bEndStencilShadows();
    }
    std::vector<int> Batches() const
    {
        std::vector<int> out;
        for (const Drawn& d : drawn_)
            out.push_back(d.firstBatch);
        return out;
    }
    std::vector<Drawn> drawn_;
};

TEST_F(ActorDrawing, DefaultRequestDrawsSolidKeyedThenAlphaAndLeavesZWriteOn)
{
    const ActorMeshBatches mesh = Mesh(1, 2, 3);
    EXPECT_EQ(bDrawMeshBatches(&mesh, nullptr, RecordBatches, nullptr), 1);
    EXPECT_EQ(Batches(), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(drawn_[0].alpha, 0);
    EXPECT_EQ(drawn_[2].alpha, 1);
    EXPECT_EQ(drawn_[2].depthWrite, 0);
    EXPECT_EQ(drawn_[2].alphaBlend, 1);
    EXPECT_EQ(bdGetRenderState(kRsDepthWrite), 1);
    EXPECT_EQ(bDrawMeshBatches(&mesh, nullptr, RecordBatches, &kDefaultDrawRequest), 1);
    EXPECT_EQ(drawn_.size(), 6u);
}

TEST_F(ActorDrawing, TranslucentModeBlendsSolidAndKeyedWithBlendModeLockedAtZero)
{
    const ActorMeshBatches mesh = Mesh(1, 2, 0);
    ActorDrawRequest request = kDefaultDrawRequest;
    request.mode = kDrawModeTranslucent;
    EXPECT_EQ(bDrawMeshBatches(&mesh, nullptr, RecordBatches, &request), 1);
    EXPECT_EQ(Batches(), (std::vector<int>{10, 20}));
    for (const Drawn& d : drawn_) {
        EXPECT_EQ(d.alpha, 1);
        EXPECT_EQ(d.blendMode, 0);
        EXPECT_EQ(d.blendLocked, 1);
        EXPECT_EQ(d.depthWrite, 0);
    }
    EXPECT_EQ(bdIsRenderStateLocked(kRsBlendMode), 0);
    EXPECT_EQ(bdGetRenderState(kRsDepthWrite), 1);
}

TEST_F(ActorDrawing, TranslucentAlphaGroupWaitsForTheDrawAllFlag)
{
    const ActorMeshBatches mesh = Mesh(0, 0, 3);
    ActorDrawRequest request = kDefaultDrawRequest;
    request.mode = kDrawModeTranslucent;
    bSetActorDrawAllGroups(0);
    EXPECT_EQ(bDrawMeshBatches(&mesh, nullptr, RecordBatches, &request), 0);
    bSetActorDrawAllGroups(1);
    EXPECT_EQ(bDrawMeshBatches(&mesh, nullptr, RecordBatches, &request), 1);
    EXPECT_EQ(Batches(), (std::vector<int>{30}));
}

TEST_F(ActorDrawing, GroupMaskSelectsGroups)
{
    const ActorMeshBatches mesh = Mesh(1, 2, 3);
    ActorDrawRequest request = kDefaultDrawRequest;
    request.groupMask = kGroupColourKey;
    EXPECT_EQ(bDrawMeshBatches(&mesh, nullptr, RecordBatches, &request), 1);
    EXPECT_EQ(Batches(), (std::vector<int>{20}));
}

struct BatchTypeCase {
    const char* name;
    int type;
    int mapped;
};
void PrintTo(const BatchTypeCase& c, std::ostream* os)
{
    *os << c.name;
}
class ActorBatchType : public ::testing::TestWithParam<BatchTypeCase> {};
TEST_P(ActorBatchType, MapsOneToSixDownByOne)
{
    EXPECT_EQ(bMapBatchType(GetParam().type), GetParam().mapped);
}
INSTANTIATE_TEST_SUITE_P(Types, ActorBatchType,
                         ::testing::Values(BatchTypeCase{"Zero", 0, -1}, BatchTypeCase{"One", 1, 0},
                                           BatchTypeCase{"Six", 6, 5}, BatchTypeCase{"Seven", 7, -1},
                                           BatchTypeCase{"Negative", -3, -1}),
                         CaseNameFrom(&BatchTypeCase::name));

std::vector<std::string>* gCalls = nullptr;
int LogTree(ActorNode*, Actor*, ActorDrawRequest* request)
{
    gCalls->push_back("tree");
    request->mode |= 0x2;
    return 1;
}
int LogStencil()
{
    gCalls->push_back("stencil");
    return 5;
}
void LogVolumes()
{
    gCalls->push_back("volumes");
}
void LogDarken(int index)
{
    gCalls->push_back("darken " + std::to_string(index));
}
void LogRestore()
{
    gCalls->push_back("restore");
}
void LogSampler()
{
    gCalls->push_back("sampler");
}

TEST_F(ActorDrawing, ActorsWithoutRequestedGroupsAreNotDrawnUnlessStencilShadowsAreOn)
{
    std::vector<std::string> calls;
    gCalls = &calls;
    ActorDrawServices services = bSetActorDrawServices(nullptr);
    services.drawNodeTree = LogTree;
    services.setupStencilPass = LogStencil;
    services.setupShadowVolumes = LogVolumes;
    services.darkenShadows = LogDarken;
    services.restoreStencilPass = LogRestore;
    services.markStageSampler = LogSampler;
    bSetActorDrawServices(&services);
    FixedActorData data(ChainActorDesc(2, 0));
    ASSERT_NE(data.get(), nullptr);
    Actor* actor = bCreateActor(nullptr, data.get(), 1, 0, 0, 0);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(bDrawActor(actor, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(calls.empty());
    data->flags |= kActorDataAlphaPrims;
    ActorDrawRequest solidOnly = kDefaultDrawRequest;
    solidOnly.groupMask = kGroupSolid;
    EXPECT_EQ(bDrawActor(actor, nullptr, &solidOnly, 0), 0);
    EXPECT_EQ(bDrawActor(actor, nullptr, nullptr, 0), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"sampler", "tree"}));
    calls.clear();
    data->flags &= ~kActorDataAlphaPrims;
    EXPECT_EQ(bBeginStencilShadows(), 5);
    EXPECT_EQ(bBeginStencilShadows(), 0);
    bBeginShadowVolumes();
    EXPECT_EQ(bDrawActor(actor, nullptr, nullptr, 0), 1);
    EXPECT_EQ(bEndShadowVolumes(2), 1);
    bEndStencilShadows();
    EXPECT_EQ(bEndShadowVolumes(2), 0);
    bEndStencilShadows();
    EXPECT_EQ(calls, (std::vector<std::string>{"stencil", "volumes", "sampler", "tree", "darken 2", "restore"}));
    bDeleteActor(actor);
    gCalls = nullptr;
}

} // namespace
