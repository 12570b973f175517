// Attachments: records from the world's pool, the parent's ring, the once-a-frame update with
// parents first, keep pose, the flags that choose what follows, the follow velocity, and
// detaching from either side.

#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/behaviours/camera_behaviour.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/core/camera.h"
#include "engine/core/frame_loop.h"
#include "engine/world/node_attachments.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "platform/kernel/base/frame_state.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::TestWorld;

constexpr int32_t kPoolRecords = 8;

class NodeAttachmentTest : public testing::Test {
protected:
    NodeAttachmentTest() : fixture_(64)
    {
        savedStep_ = g_frameStepSixtieths;
        savedDelta_ = timedelta;
        world_.CreateAttachmentPool(kPoolRecords);
        NextFrame();
    }
    ~NodeAttachmentTest() override
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        g_frameStepSixtieths = savedStep_;
        timedelta = savedDelta_;
    }
    // An enabled static node: one transform in both fields, past stage 0.
    CQWorldNode* Node(uint32_t nameHash, float x = 0.0f, float y = 0.0f, float z = 0.0f)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeStatic, 0);
        node->NameHashField() = nameHash;
        auto* t = new Transform(0);
        t->AddRef(0);
        t->SetPositionXYZ(x, y, z);
        node->TransformField() = t;
        node->BaseTransform() = t;
        node->LoadStage() = 1;
        nodes_.push_back(node);
        return node;
    }
    // An enabled node that moves: a moving transform drawn, a plain base transform.
    CQWorldNode* MovingNode(uint32_t nameHash)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled, 0);
        node->NameHashField() = nameHash;
        node->TransformField() = new MovingTransform(0);
        node->BaseTransform() = new Transform(0);
        node->LoadStage() = 1;
        nodes_.push_back(node);
        return node;
    }
    static NodeAttachment* Record(const CQWorldNode* node) { return static_cast<NodeAttachment*>(node->Attachment()); }
    static void NextFrame() { bkAdvanceFrameCounter(); }
    // The records of the parent's ring from its head.
    static std::vector<CQWorldNode*> Ring(const CQWorldNode* parent)
    {
        std::vector<CQWorldNode*> out;
        auto* head = static_cast<NodeAttachment*>(parent->Attachments());
        if (head == nullptr)
            return out;
        NodeAttachment* at = head;
        do {
            out.push_back(at->node);
            at = at->next;
        } while (at != head && out.size() < 64);
        return out;
    }
    const Vector3& At(const CQWorldNode* node) const { return node->GetTransform(1)->position; }

    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    float savedStep_ = 1.0f;
    float savedDelta_ = 1.0f / 60.0f;
};

TEST(AttachmentPool, HandsOutTheLowestFreeRecordFreshAndNoneWhenFull)
{
    AttachmentPool pool(3);
    NodeAttachment* a = pool.Alloc();
    NodeAttachment* b = pool.Alloc();
    NodeAttachment* c = pool.Alloc();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.Used(), 3);
    b->flags = 7;
    b->parentHash = 0x55;
    EXPECT_EQ(pool.Free(b), 1);
    EXPECT_EQ(pool.Free(b), 0) << "a record is given back once";
    NodeAttachment* again = pool.Alloc();
    EXPECT_EQ(again, b);
    EXPECT_EQ(again->flags, 0u);
    EXPECT_EQ(again->parentHash, 0u);
    EXPECT_EQ(again->ownTransform.ReferenceCount(), 1);
    EXPECT_EQ(pool.Free(c), 1);
    EXPECT_EQ(pool.HighWater(), 2);
    EXPECT_EQ(pool.Free(a), 1);
    EXPECT_EQ(pool.Free(again), 1);
    EXPECT_EQ(pool.Used(), 0);
    EXPECT_EQ(pool.HighWater(), 0);
    NodeAttachment stranger;
    EXPECT_EQ(pool.Free(&stranger), 0);
}

TEST_F(NodeAttachmentTest, AFullOrMissingPoolLeavesTheNodeUnattachedAndDetached)
{
    CQWorldNode* parent = Node(0x1);
    CQWorldNode* other = Node(0x2);
    std::vector<CQWorldNode*> holders;
    for (int i = 0; i < kPoolRecords; ++i) {
        holders.push_back(Node(0x100u + uint32_t(i)));
        holders.back()->AttachToNode(parent, 0, kAttachAll, nullptr, 0);
        ASSERT_NE(Record(holders.back()), nullptr) << i;
    }
    CQWorldNode* late = Node(0x3);
    late->AttachToNode(parent, 0, kAttachAll, nullptr, 0);
    EXPECT_EQ(Record(late), nullptr);
    EXPECT_EQ(late->StateFlags() & kNodeStateAttached, 0u);

    // Moving a holder to another parent gives its record back first, so it gets one again.
    holders[0]->AttachToNode(other, 0, kAttachAll, nullptr, 0);
    ASSERT_NE(Record(holders[0]), nullptr);
    EXPECT_EQ(Record(holders[0])->parent, other);
    EXPECT_EQ(Ring(parent).size(), size_t(kPoolRecords - 1));

    world_.ReleaseAttachmentPools();
    holders[1]->AttachToNode(other, 0, kAttachAll, nullptr, 0);
    EXPECT_EQ(Record(holders[1]), nullptr) << "no pool: unattached";
    EXPECT_EQ(holders[1]->StateFlags() & kNodeStateAttached, 0u);
    EXPECT_EQ(Ring(parent).size(), 0u) << "freeing the storage took every record off its nodes";
    EXPECT_EQ(Record(holders[0]), nullptr);
}

TEST_F(NodeAttachmentTest, TheRingRunsInAttachOrderAndDetachingKeepsItConsistent)
{
    CQWorldNode* parent = Node(0x1);
    CQWorldNode* a = Node(0xA);
    CQWorldNode* b = Node(0xB);
    CQWorldNode* c = Node(0xC);
    for (CQWorldNode* n : {a, b, c})
        n->AttachToNode(parent, 0, kAttachPosition, nullptr, 0);
    EXPECT_EQ(Ring(parent), (std::vector<CQWorldNode*>{a, b, c}));
    a->DetachFromNode();
    EXPECT_EQ(Ring(parent), (std::vector<CQWorldNode*>{b, c})) << "the next record became the head";
    EXPECT_EQ(Record(a), nullptr);
    EXPECT_EQ(a->StateFlags() & kNodeStateAttached, 0u);
    c->DetachFromNode();
    EXPECT_EQ(Ring(parent), (std::vector<CQWorldNode*>{b}));
    b->DetachFromNode();
    EXPECT_EQ(parent->Attachments(), nullptr);
    EXPECT_EQ(world_.attachmentPool->Used(), 0);

    for (CQWorldNode* n : {a, b, c})
        n->AttachToNode(parent, 0, kAttachPosition, nullptr, 0);
    parent->DetachAttached();
    EXPECT_EQ(parent->Attachments(), nullptr);
    for (CQWorldNode* n : {a, b, c})
        EXPECT_EQ(Record(n), nullptr);
    EXPECT_EQ(world_.attachmentPool->Used(), 0);
}

TEST_F(NodeAttachmentTest, ADestroyedParentLetsGoOfItsAttachedNodes)
{
    CQWorldNode* parent = AddTopLevelNode(sector_, kNodeEnabled, 0);
    auto* t = new Transform(0);
    t->AddRef(0);
    parent->TransformField() = t;
    parent->BaseTransform() = t;
    CQWorldNode* child = Node(0xA);
    child->AttachToNode(parent, 0, kAttachPosition, nullptr, 0);
    ASSERT_NE(Record(child), nullptr);
    parent->Release();
    EXPECT_EQ(Record(child), nullptr);
    EXPECT_EQ(world_.attachmentPool->Used(), 0);
}

struct FollowCase {
    const char* name;
    uint32_t flags;
    bool withOffset;
};
void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

class FollowFlags : public NodeAttachmentTest, public testing::WithParamInterface<FollowCase> {};

TEST_P(FollowFlags, TakeOverOnlyWhatTheFlagsName)
{
    const FollowCase& c = GetParam();
    CQWorldNode* parent = Node(0x1, 10.0f, 20.0f, 30.0f);
    const float h = std::sqrt(0.5f);
    parent->TransformField()->SetRotation({0.0f, 0.0f, h, h});
    parent->TransformField()->SetScale(2.0f, 2.0f, 2.0f);
    CQWorldNode* node = Node(0x2, -1.0f, -2.0f, -3.0f);
    Transform offset(0);
    offset.SetPositionXYZ(0.0f, 0.0f, 1.0f);
    node->AttachToNode(parent, 0, c.flags, c.withOffset ? &offset : nullptr, 0);
    NextFrame();
    node->UpdateAttachment(1);

    // Expected placement: the offset (0, 0, 1) lies on the parent's turning axis, so it is
    // only scaled by 2 and moved: (10, 20, 32).
    const Transform* t = node->TransformField();
    const bool pos = (c.flags & kAttachPosition) != 0;
    const float ex = pos ? 10.0f : -1.0f;
    const float ey = pos ? 20.0f : -2.0f;
    const float ez = pos ? (c.withOffset ? 32.0f : 30.0f) : -3.0f;
    EXPECT_NEAR(t->position.x, ex, 1e-4f);
    EXPECT_NEAR(t->position.y, ey, 1e-4f);
    EXPECT_NEAR(t->position.z, ez, 1e-4f);
    const bool turn = (c.flags & kAttachOrientation) != 0;
    EXPECT_NEAR(std::fabs(t->rotation.z), turn ? h : 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(t->rotation.w), turn ? h : 1.0f, 1e-4f);
    const bool scaled = (c.flags & kAttachScale) != 0;
    EXPECT_NEAR(t->scale.x, scaled ? 2.0f : 1.0f, 1e-4f);
    EXPECT_NEAR(t->scale.z, scaled ? 2.0f : 1.0f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Flags, FollowFlags,
                         testing::Values(FollowCase{"PositionOnly", kAttachPosition, false},
                                         FollowCase{"OrientationOnly", kAttachOrientation, false},
                                         FollowCase{"ScaleOnly", kAttachScale, false},
                                         FollowCase{"All", kAttachAll, false},
                                         FollowCase{"PositionOnlyWithOffset", kAttachPosition, true},
                                         FollowCase{"PositionAndScaleWithOffset", kAttachPosition | kAttachScale, true},
                                         FollowCase{"AllWithOffset", kAttachAll, true}),
                         [](const testing::TestParamInfo<FollowCase>& info) { return std::string(info.param.name); });

TEST_F(NodeAttachmentTest, AChainClosedOnItselfIsUpdatedOnceAFrameAndEnds)
{
    CQWorldNode* self = Node(0x1, 1.0f, 0.0f, 0.0f);
    CQWorldNode* a = Node(0x2, 5.0f, 0.0f, 0.0f);
    CQWorldNode* b = Node(0x3, 7.0f, 0.0f, 0.0f);
    Transform up(0);
    up.SetPositionXYZ(0.0f, 1.0f, 0.0f);
    self->AttachToNode(self, 0, kAttachPosition, &up, 0);
    a->AttachToNode(b, 0, kAttachPosition, &up, 0);
    b->AttachToNode(a, 0, kAttachPosition, &up, 0);
    ASSERT_EQ(Record(self)->parent, self);
    ASSERT_EQ(Record(a)->parent, b);
    ASSERT_EQ(Record(b)->parent, a);
    NextFrame();
    world_.UpdateAttachmentPools();
    // Each record moved once: one step of the offset above where its parent stood.
    EXPECT_NEAR(At(self).y, 1.0f, 1e-4f);
    EXPECT_NEAR(At(a).y + At(b).y, 3.0f, 1e-4f) << "one placed from the other's old place, then the other from it";
    const float ay = At(a).y;
    self->UpdateAttachment(1);
    a->UpdateAttachment(1);
    EXPECT_NEAR(At(self).y, 1.0f, 1e-4f) << "not again in the same frame";
    EXPECT_NEAR(At(a).y, ay, 1e-4f);
    for (CQWorldNode* n : {self, a, b})
        n->DetachFromNode();
}

TEST_F(NodeAttachmentTest, KeepPoseLeavesTheNodeInPlaceThenMovesItWithTheParent)
{
    CQWorldNode* parent = Node(0x1, 100.0f, 0.0f, 0.0f);
    CQWorldNode* node = Node(0x2, 3.0f, 4.0f, 5.0f);
    node->AttachToNode(parent, 0, kAttachAll | kAttachKeepPose, nullptr, 0);
    ASSERT_NE(Record(node)->offset, nullptr);
    EXPECT_EQ(Record(node)->offset, &Record(node)->ownTransform);
    NextFrame();
    node->UpdateAttachment(1);
    EXPECT_NEAR(At(node).x, 3.0f, 1e-4f);
    EXPECT_NEAR(At(node).y, 4.0f, 1e-4f);
    parent->TransformField()->SetPositionXYZ(110.0f, 1.0f, 0.0f);
    NextFrame();
    node->UpdateAttachment(1);
    EXPECT_NEAR(At(node).x, 13.0f, 1e-4f);
    EXPECT_NEAR(At(node).y, 5.0f, 1e-4f);
    EXPECT_NEAR(At(node).z, 5.0f, 1e-4f);
}

TEST_F(NodeAttachmentTest, AChainUpdatesParentsFirstAndEachRecordOncePerFrame)
{
    CQWorldNode* a = Node(0xA, 1.0f, 0.0f, 0.0f);
    CQWorldNode* b = Node(0xB);
    CQWorldNode* c = Node(0xC);
    Transform up(0);
    up.SetPositionXYZ(0.0f, 1.0f, 0.0f);
    // C takes the lowest record, so the pool's walk meets it before B.
    c->AttachToNode(b, 0, kAttachPosition, &up, 0);
    b->AttachToNode(a, 0, kAttachPosition, &up, 0);
    NextFrame();
    world_.UpdateAttachmentPools();
    EXPECT_NEAR(At(b).y, 1.0f, 1e-4f);
    EXPECT_NEAR(At(c).x, 1.0f, 1e-4f);
    EXPECT_NEAR(At(c).y, 2.0f, 1e-4f) << "B was placed before C read it";

    // Within the same frame neither moves again.
    a->TransformField()->SetPositionXYZ(50.0f, 0.0f, 0.0f);
    c->UpdateAttachment(1);
    b->UpdateAttachment(1);
    EXPECT_NEAR(At(b).x, 1.0f, 1e-4f);
    EXPECT_NEAR(At(c).x, 1.0f, 1e-4f);
    NextFrame();
    c->UpdateAttachment(1);
    EXPECT_NEAR(At(b).x, 50.0f, 1e-4f);
    EXPECT_NEAR(At(c).x, 50.0f, 1e-4f);
}

// A camera riding on an attached node must rebuild its view once the node is placed again.
TEST_F(NodeAttachmentTest, ACameraOnAnAttachedNodeIsMarkedOutOfDateWhenTheNodeIsPlaced)
{
    CQWorldNode* parent = Node(0xA, 1.0f, 0.0f, 0.0f);
    CQWorldNode* node = Node(0xB);
    auto* behaviour = new CQBehaviourCamera(nullptr);
    ASSERT_EQ(node->AddBehaviour(behaviour), 1);
    if (behaviour->camera == nullptr)
        behaviour->camera = new CQCamera("CQCamera", kCameraPlainFlags);
    ASSERT_NE(node->StateFlags() & kNodeStateCamera, 0u);
    node->AttachToNode(parent, 0, kAttachPosition, nullptr, 0);
    NextFrame();
    behaviour->camera->flags &= ~kCameraViewDirty;
    node->UpdateAttachment(1);
    EXPECT_NE(behaviour->camera->flags & kCameraViewDirty, 0u);

    // Placed once a frame: a second update in the frame leaves the camera as it is.
    behaviour->camera->flags &= ~kCameraViewDirty;
    node->UpdateAttachment(1);
    EXPECT_EQ(behaviour->camera->flags & kCameraViewDirty, 0u);
}

TEST_F(NodeAttachmentTest, AMovingNodeGetsTheFollowDistancePerSixtiethAsItsVelocity)
{
    g_frameStepSixtieths = 2.0f;
    timedelta = 2.0f / 60.0f;
    CQWorldNode* parent = Node(0x1, 6.0f, -4.0f, 0.0f);
    CQWorldNode* node = MovingNode(0x2);
    node->TransformField()->SetPositionXYZ(0.0f, 0.0f, 1.0f);
    node->AttachToNode(parent, 0, kAttachPosition, nullptr, 0);
    NextFrame();
    node->UpdateAttachment(1);
    const auto* moving = static_cast<const MovingTransform*>(node->TransformField());
    EXPECT_FLOAT_EQ(moving->positionA.x, 3.0f);
    EXPECT_FLOAT_EQ(moving->positionA.y, -2.0f);
    EXPECT_FLOAT_EQ(moving->positionA.z, -0.5f);
    EXPECT_FLOAT_EQ(node->BaseTransform()->position.x, 6.0f);
}

TEST_F(NodeAttachmentTest, ResolvingByNameTakesOneReferenceOfTheParentsTransform)
{
    CQWorldNode* parent = Node(0x77);
    CQWorldNode* node = Node(0x2);
    node->LoadStage() = 0;
    node->AttachToNode(nullptr, 0, kAttachPosition, nullptr, 0);
    EXPECT_EQ(Record(node), nullptr) << "no parent: nothing to follow";

    NodeAttachment* record = world_.AllocAttachment();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->owner, &world_);
    node->Attachment() = record;
    record->node = node;
    record->parentHash = 0x77;
    record->boneHash = 0x99;  // a bone of a parent without a model: the parent is followed
    record->flags = kAttachPosition;
    const int16_t before = parent->TransformField()->ReferenceCount();
    node->ResolveAttachment();
    node->ResolveAttachment();
    EXPECT_EQ(record->parent, parent);
    EXPECT_EQ(record->parentTransform, parent->TransformField());
    EXPECT_EQ(record->boneHash, 0u);
    EXPECT_EQ(parent->TransformField()->ReferenceCount(), before + 1) << "resolved twice, held once";
    EXPECT_EQ(Ring(parent), (std::vector<CQWorldNode*>{node}));

    CQWorldNode* orphan = Node(0x3);
    NodeAttachment* unresolved = world_.AllocAttachment();
    orphan->Attachment() = unresolved;
    unresolved->node = orphan;
    unresolved->parentHash = 0xBAD;
    unresolved->flags = kAttachPosition;
    orphan->ResolveAttachment();
    EXPECT_EQ(unresolved->parent, nullptr);
    NextFrame();
    orphan->UpdateAttachment(1);
    EXPECT_EQ(At(orphan).x, 0.0f) << "an unresolved record moves nothing";
}

TEST_F(NodeAttachmentTest, ARecursiveAttachGivesEveryNodeOfTheSubtreeItsOwnRecordAndTheSharedOffset)
{
    CQWorldNode* parent = Node(0x1);
    CQWorldNode* top = Node(0x2);
    std::vector<CQWorldNode*> below;
    for (int i = 0; i < 3; ++i) {
        CQWorldNode* child = AllocWorldNode(0);
        sector_->AddNodeUnder(child, top);
        auto* t = new Transform(0);
        t->AddRef(0);
        child->TransformField() = t;
        child->BaseTransform() = t;
        nodes_.push_back(child);
        below.push_back(child);
    }
    auto* offset = new Transform(0);
    top->AttachToNode(parent, 0, kAttachPosition, offset, 1);
    std::vector<NodeAttachment*> records = {Record(top)};
    for (CQWorldNode* child : below)
        records.push_back(Record(child));
    for (size_t i = 0; i < records.size(); ++i) {
        ASSERT_NE(records[i], nullptr) << i;
        EXPECT_EQ(records[i]->offset, offset);
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(records[i], records[j]);
    }
    EXPECT_EQ(offset->ReferenceCount(), 1 + int16_t(records.size()));
    EXPECT_EQ(Ring(parent).size(), records.size());
    parent->DetachAttached();
    EXPECT_EQ(offset->ReferenceCount(), 1);
    offset->Release(0);
}

TEST_F(NodeAttachmentTest, EnablingAnAttachedNodePlacesItAtOnce)
{
    CQWorldNode* parent = Node(0x1, 7.0f, 8.0f, 9.0f);
    CQWorldNode* node = Node(0x2);
    node->AttachToNode(parent, 0, kAttachPosition, nullptr, 0);
    node->Flags() &= ~kNodeEnabled;
    Record(node)->frameStamp = bkGetFrameCounter();  // updated this frame already
    node->Enable(1, 0);
    EXPECT_FLOAT_EQ(At(node).z, 9.0f);
}

// An actor library that knows one bone of any actor, at a fixed place.
class OneBoneLibrary : public ActorLibrary {
public:
    static constexpr uint32_t kBone = 0xB0E;
    bActorNode* FindActorNode(bActor*, uint32_t key) override
    {
        ++lookups;
        return key == kBone ? reinterpret_cast<bActorNode*>(&marker) : nullptr;
    }
    int ActorNodeMatrix(const bActor*, const bActorNode* node, Matrix44* out) override
    {
        if (node == nullptr)
            return -1;
        bMatrixTranslationXYZ(out, 5.0f, 6.0f, 7.0f);
        return 0;
    }
    int lookups = 0;
    int marker = 0;
};

struct BoneCase {
    const char* name;
    bool withModel;
    uint32_t bone;
    float expected[3];
};
void PrintTo(const BoneCase& c, std::ostream* os) { *os << c.name; }

class BoneFollow : public NodeAttachmentTest, public testing::WithParamInterface<BoneCase> {};

TEST_P(BoneFollow, FollowsTheBoneElseTheActorElseTheParent)
{
    const BoneCase& c = GetParam();
    OneBoneLibrary library;
    ActorLibrary* previous = SetActorLibrary(&library);
    CQActorInstance model(0, "crane", 0, 0, 0);
    int actorStandIn = 0;
    model.actor = reinterpret_cast<bActor*>(&actorStandIn);
    model.stateFlags |= 0x40000;
    Transform actorPlace(0);
    actorPlace.SetPositionXYZ(1.0f, 2.0f, 3.0f);
    model.transform = &actorPlace;

    CQWorldNode* parent = Node(0x1, 9.0f, 9.0f, 9.0f);
    auto* prop = new CQBehaviourProp(parent);
    parent->AddBehaviour(prop);
    parent->StateFlags() |= kNodeStateProp;
    prop->model = c.withModel ? &model : nullptr;
    CQWorldNode* node = Node(0x2);
    node->AttachToNode(parent, c.bone, kAttachPosition, nullptr, 0);
    for (int frame = 0; frame < 2; ++frame) {
        NextFrame();
        node->UpdateAttachment(1);
    }
    EXPECT_FLOAT_EQ(At(node).x, c.expected[0]);
    EXPECT_FLOAT_EQ(At(node).y, c.expected[1]);
    EXPECT_FLOAT_EQ(At(node).z, c.expected[2]);
    if (c.withModel) {
        EXPECT_EQ(library.lookups, 1) << "the bone is looked up once while the model stays";
        EXPECT_EQ(model.stateFlags & 0x40000, 0u);
    } else {
        EXPECT_EQ(Record(node)->boneHash, 0u) << "no model: the bone is dropped";
    }
    node->DetachFromNode();
    prop->model = nullptr;
    model.transform = nullptr;
    model.actor = nullptr;
    SetActorLibrary(previous);
}

INSTANTIATE_TEST_SUITE_P(Parents, BoneFollow,
                         testing::Values(BoneCase{"Bone", true, OneBoneLibrary::kBone, {5.0f, 6.0f, 7.0f}},
                                         BoneCase{"MissingBoneUsesTheActor", true, 0xBAD, {1.0f, 2.0f, 3.0f}},
                                         BoneCase{"NoModelFollowsTheParent", false, OneBoneLibrary::kBone,
                                                  {9.0f, 9.0f, 9.0f}}),
                         [](const testing::TestParamInfo<BoneCase>& info) { return std::string(info.param.name); });

} // namespace
