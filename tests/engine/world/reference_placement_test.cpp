// Placing nodes at a referencing behaviour's records: which records are accepted (group mask,
// range, reached sectors), what a placement does to the node, how placed nodes are kept or
// detached from one gather to the next, and how the behaviour adopts the nodes it places.

#include "engine/behaviours/logic_behaviours.h"
#include "engine/world/node_attachments.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/node_pools.h"
#include "engine/world/node_referencing.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using korvex::engine::BehaviourPoolInfo;
using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::BehaviourLog;
using test_support::LoggingEntity;
using test_support::TestWorld;

constexpr uint32_t kAllGroups = 0xffffffffu;

class PlacementTest : public testing::Test {
protected:
    PlacementTest() : fixture_(128)
    {
        RegisterLogicBehaviours();
        BehaviourLog().clear();
        previousMask_ = SetReferenceGroupMask(kAllGroups);
        yard_ = world_.MakeSector("Yard", 3);
        yard_->sectorFlags |= kSectorVisible;
        world_.cameraPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    ~PlacementTest() override
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        SetReferenceGroupMask(previousMask_);
        BehaviourLog().clear();
    }

    // A renderable, enabled and shown node with its own transform.
    CQWorldNode* Node(uint32_t flags = kNodeEnabled | kNodeShown)
    {
        CQWorldNode* node = AddTopLevelNode(yard_, flags, 1);
        auto* t = new Transform(0);
        t->AddRef(0);
        node->TransformField() = t;
        node->BaseTransform() = t;
        node->GetOrCreateRenderInfo();
        nodes_.push_back(node);
        return node;
    }
    // A behaviour on the node with n records in the yard, group bit 0x1, at x = 10 * (i + 1).
    CQNodeReferencing* Referencing(CQWorldNode* owner, uint32_t n)
    {
        auto* referencing = new CQNodeReferencing(owner, n);
        for (uint32_t i = 0; i < n; ++i) {
            ReferenceRecord* record = referencing->Record(i);
            record->sector = yard_;
            record->flags = 0x1;
            record->position[0] = 10.0f * float(i + 1);
        }
        owner->AddBehaviour(referencing);
        return referencing;
    }
    // A behaviour whose own node is adopted (the last load stage).
    CQNodeReferencing* Adopted(CQWorldNode* owner, uint32_t n)
    {
        CQNodeReferencing* referencing = Referencing(owner, n);
        referencing->Notify(&world_, kNodePoolStage);
        return referencing;
    }
    static ReferenceRecord* RecordOf(const CQWorldNode* node)
    {
        BehaviourPoolInfo* info = FindPoolInfo(node);
        return info != nullptr && info->Entity() != nullptr ? info->Entity()->currentRecord : nullptr;
    }

    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* yard_ = nullptr;
    uint32_t previousMask_ = 0;
    std::vector<CQWorldNode*> nodes_;
};

// Group bits of the record against the process-wide mask.

struct GroupCase {
    const char* label;
    uint32_t recordGroups;
    uint32_t processMask;
    bool placed;
};

void PrintTo(const GroupCase& c, std::ostream* os)
{
    *os << c.label;
}

class GroupMask : public PlacementTest, public testing::WithParamInterface<GroupCase> {};

TEST_P(GroupMask, ARecordIsPlacedOnlyWhenItSharesAGroupBit)
{
    const GroupCase& c = GetParam();
    CQWorldNode* owner = Node();
    CQNodeReferencing* referencing = Adopted(owner, 1);
    referencing->Record(0)->flags = c.recordGroups;
    SetReferenceGroupMask(c.processMask);
    referencing->UpdatePlacements(nullptr);
    referencing->UpdatePlacements(nullptr);
    EXPECT_EQ(referencing->Record(0)->user, c.placed ? owner : nullptr);
    EXPECT_EQ(RecordOf(owner), c.placed ? referencing->Record(0) : nullptr);
    EXPECT_EQ((owner->Flags() & kNodeShown) != 0, c.placed) << "adopted nodes are shown only where placed";
}

INSTANTIATE_TEST_SUITE_P(
    Groups, GroupMask,
    testing::Values(GroupCase{"open_mask", 0x1, kAllGroups, true},
                    GroupCase{"shared_high_bit", 0x804, 0x800, true},
                    GroupCase{"no_shared_bit", 0x2, 0x1, false},
                    GroupCase{"record_without_groups", 0x0, kAllGroups, false},
                    // Bits above the group field are not groups.
                    GroupCase{"bit_above_the_groups", 0x2000, 0x2000, false}),
    [](const testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.label); });

TEST(ReferenceGroupMask, IsOpenUntilSomeoneNarrowsIt)
{
    EXPECT_EQ(GetReferenceGroupMask(), kAllGroups);
}

// The node's render range against the camera's distance to the record.

struct RangeCase {
    const char* label;
    float range;     // 0: any distance
    float distance;  // of the record from the camera, along y
    bool accepted;
};

void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << c.label << " (range " << c.range << ", distance " << c.distance << ")";
}

class PlacementRange : public PlacementTest, public testing::WithParamInterface<RangeCase> {};

TEST_P(PlacementRange, AcceptsRecordsNotBeyondTheRange)
{
    const RangeCase& c = GetParam();
    CQWorldNode* owner = Node();
    owner->RenderItem()->maxDistance = c.range * c.range;
    CQNodeReferencing* referencing = Adopted(owner, 1);
    ReferenceRecord* record = referencing->Record(0);
    record->position[0] = 0.0f;
    record->position[1] = c.distance;
    referencing->UpdatePlacements(nullptr);
    EXPECT_EQ(record->user, c.accepted ? owner : nullptr);

    float d2 = -1.0f;
    EXPECT_EQ(IsReferenceInRange(yard_, nullptr, *record, c.range * c.range, &d2), c.accepted);
    if (c.range > 0.0f) {
        EXPECT_FLOAT_EQ(d2, c.distance * c.distance);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Distances, PlacementRange,
    testing::Values(RangeCase{"no_range_far_away", 0.0f, 1.0e6f, true},
                    RangeCase{"inside", 10.0f, 9.5f, true},
                    RangeCase{"exactly_at_the_range", 10.0f, 10.0f, true},
                    RangeCase{"just_beyond", 10.0f, 10.5f, false},
                    RangeCase{"far_beyond", 10.0f, 400.0f, false}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.label); });

TEST_F(PlacementTest, OnlyRecordsInReachedSectorsOrRoomsAreInRange)
{
    ReferenceRecord record;
    record.position[0] = 1.0f;
    yard_->sectorFlags &= ~kSectorVisible;
    EXPECT_FALSE(IsReferenceInRange(yard_, nullptr, record, 0.0f, nullptr)) << "a sector not reached";
    yard_->sectorFlags |= kSectorNoPortalVisibility;
    EXPECT_TRUE(IsReferenceInRange(yard_, nullptr, record, 0.0f, nullptr)) << "drawn without portals";
    EXPECT_FALSE(IsReferenceInRange(nullptr, nullptr, record, 0.0f, nullptr)) << "an unbound record";
}

TEST_F(PlacementTest, ARecordThatBecomesUnacceptableLosesItsNodeAtTheNextGather)
{
    CQWorldNode* owner = Node();
    CQNodeReferencing* referencing = Adopted(owner, 2);
    referencing->UpdatePlacements(nullptr);
    ReferenceRecord* last = referencing->Record(1);
    ASSERT_EQ(last->user, owner) << "the last record is tried first";
    EXPECT_EQ(referencing->Record(0)->user, nullptr) << "one node, one record";
    EXPECT_FLOAT_EQ(owner->TransformField()->position.x, 20.0f);

    referencing->UpdatePlacements(nullptr);
    EXPECT_EQ(last->user, owner) << "kept while accepted";

    last->flags = 0x2;
    SetReferenceGroupMask(0x1);
    referencing->UpdatePlacements(nullptr);
    EXPECT_EQ(last->user, nullptr);
    EXPECT_EQ(referencing->Record(0)->user, owner) << "the freed node goes to the record still accepted";
    EXPECT_EQ(RecordOf(owner), referencing->Record(0));
    EXPECT_FLOAT_EQ(owner->TransformField()->position.x, 10.0f);

    referencing->Record(0)->flags = 0x2;
    referencing->UpdatePlacements(nullptr);
    EXPECT_EQ(RecordOf(owner), nullptr) << "the pool record forgets the record";
    EXPECT_EQ(owner->Flags() & kNodeShown, 0u) << "a detached node is hidden";
}

// A record already placed is tested again at each gather: it keeps its node only while its
// sector is reached and the camera stays within the node's range.
struct KeptCase {
    const char* label;
    float range;      // 0: any distance
    float cameraX;    // where the camera goes after the first gather; the record is at x = 10
    bool sectorReached;
    bool kept;
};

void PrintTo(const KeptCase& c, std::ostream* os)
{
    *os << c.label;
}

class PlacedRecordKept : public PlacementTest, public testing::WithParamInterface<KeptCase> {};

TEST_P(PlacedRecordKept, WhileItStaysAcceptable)
{
    const KeptCase& c = GetParam();
    CQWorldNode* owner = Node();
    owner->RenderItem()->maxDistance = c.range * c.range;
    CQNodeReferencing* referencing = Adopted(owner, 1);
    ReferenceRecord* record = referencing->Record(0);
    referencing->UpdatePlacements(nullptr);
    ASSERT_EQ(record->user, owner);
    world_.cameraPosition = {c.cameraX, 0.0f, 0.0f, 1.0f};
    if (!c.sectorReached)
        yard_->sectorFlags &= ~kSectorVisible;
    referencing->UpdatePlacements(nullptr);
    EXPECT_EQ(record->user, c.kept ? owner : nullptr);
    EXPECT_EQ(RecordOf(owner), c.kept ? record : nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Gathers, PlacedRecordKept,
    testing::Values(KeptCase{"camera_still_near", 15.0f, 3.0f, true, true},
                    KeptCase{"camera_at_the_range", 15.0f, -5.0f, true, true},
                    KeptCase{"camera_gone_beyond", 15.0f, -30.0f, true, false},
                    KeptCase{"no_range_any_distance", 0.0f, -1.0e6f, true, true},
                    KeptCase{"sector_no_longer_reached", 15.0f, 3.0f, false, false}),
    [](const testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.label); });

struct PoseCase {
    const char* label;
    uint32_t given;
};

void PrintTo(const PoseCase& c, std::ostream* os)
{
    *os << c.label;
}

class PlacementPose : public PlacementTest, public testing::WithParamInterface<PoseCase> {};

TEST_P(PlacementPose, ARecordWithoutOrientationOrScaleResetsThem)
{
    const PoseCase& c = GetParam();
    CQWorldNode* owner = Node();
    Transform* t = owner->TransformField();
    const float half = std::sqrt(0.5f);
    t->SetRotation(Quaternion{0.0f, half, 0.0f, half});
    t->SetScale(2.0f, 2.0f, 2.0f);
    CQNodeReferencing* referencing = Adopted(owner, 1);
    ReferenceRecord* record = referencing->Record(0);
    record->given = c.given;
    record->orientation[0] = half;
    record->orientation[3] = half;
    record->orientation[1] = record->orientation[2] = 0.0f;
    record->scale[0] = record->scale[1] = record->scale[2] = 3.0f;
    referencing->UpdatePlacements(nullptr);
    ASSERT_EQ(record->user, owner);

    if (c.given & kReferenceOrientationGiven) {
        EXPECT_FLOAT_EQ(t->rotation.x, half);
        EXPECT_FLOAT_EQ(t->rotation.y, 0.0f);
    } else {
        EXPECT_EQ(t->rotation.x, 0.0f);
        EXPECT_EQ(t->rotation.y, 0.0f);
        EXPECT_EQ(t->rotation.w, 1.0f);
        EXPECT_EQ(t->flags & kTransformRotated, 0u);
    }
    const float scale = (c.given & kReferenceScaleGiven) ? 3.0f : 1.0f;
    EXPECT_EQ(t->scale.x, scale);
    EXPECT_EQ(t->scale.z, scale);
    EXPECT_EQ((t->flags & kTransformScaled) != 0, (c.given & kReferenceScaleGiven) != 0);
    EXPECT_EQ(t->position.x, 10.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Given, PlacementPose,
    testing::Values(PoseCase{"nothing_given", 0}, PoseCase{"orientation_given", kReferenceOrientationGiven},
                    PoseCase{"scale_given", kReferenceScaleGiven},
                    PoseCase{"both_given", kReferenceOrientationGiven | kReferenceScaleGiven}),
    [](const testing::TestParamInfo<PoseCase>& info) { return std::string(info.param.label); });

// Pools: the source's members are placed, one per record.

class PooledPlacement : public PlacementTest {
protected:
    PooledPlacement()
    {
        source_ = Node();
        auto* info = static_cast<BehaviourPoolInfo*>(source_->GetPoolInfo());
        pool_ = new NodePool(source_);
        info->EnsureObjects()->nodePool = pool_;
        for (int i = 0; i < 2; ++i)
            pool_->AddMember(Node());
        source_->RunStage(&world_, kNodePoolStage);
    }
    static float Rejecting(PlacementContext* ctx)
    {
        asked().push_back(ctx->node);
        return 0.0f;
    }
    static std::vector<CQWorldNode*>& asked()
    {
        static std::vector<CQWorldNode*> nodes;
        return nodes;
    }
    ~PooledPlacement() override { asked().clear(); }

    CQWorldNode* source_ = nullptr;
    NodePool* pool_ = nullptr;
};

TEST_F(PooledPlacement, EachMemberGoesToOneRecordAndTheRestWait)
{
    CQNodeReferencing* referencing = Adopted(source_, 4);
    ASSERT_EQ(pool_->count, 3);
    referencing->UpdatePlacements(nullptr);
    std::vector<CQWorldNode*> users;
    for (uint32_t i = 0; i < 4; ++i)
        users.push_back(referencing->Record(i)->user);
    EXPECT_EQ(users[0], nullptr) << "three nodes for four records: the first record waits";
    for (uint32_t i = 1; i < 4; ++i) {
        ASSERT_NE(users[i], nullptr);
        EXPECT_EQ(RecordOf(users[i]), referencing->Record(i));
        EXPECT_FLOAT_EQ(users[i]->TransformField()->position.x, 10.0f * float(i + 1));
    }
    std::sort(users.begin() + 1, users.end());
    EXPECT_EQ(std::unique(users.begin() + 1, users.end()), users.end()) << "no node at two records";

    referencing->Record(3)->flags = 0;  // no longer in any group
    referencing->UpdatePlacements(nullptr);
    EXPECT_EQ(referencing->Record(3)->user, nullptr);
    EXPECT_NE(referencing->Record(0)->user, nullptr) << "the freed member moves to the waiting record";
}

TEST_F(PooledPlacement, TestingFirstTakesNoMemberForAnUnacceptableRecord)
{
    CQNodeReferencing* referencing = Adopted(source_, 1);
    referencing->context.accept = &Rejecting;
    referencing->context.options |= kPlacementOptionTestFirst;
    referencing->UpdatePlacements(nullptr);
    EXPECT_EQ(asked(), std::vector<CQWorldNode*>{nullptr}) << "asked once, without a node";

    asked().clear();
    referencing->context.options &= ~kPlacementOptionTestFirst;
    referencing->UpdatePlacements(nullptr);
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_NE(asked()[0], nullptr) << "without the option a member is taken and tested";
    EXPECT_EQ(referencing->Record(0)->user, nullptr);
}

TEST_F(PooledPlacement, ALockedMemberStaysWhereItIs)
{
    CQNodeReferencing* referencing = Adopted(source_, 1);
    referencing->UpdatePlacements(nullptr);
    CQWorldNode* placed = referencing->Record(0)->user;
    ASSERT_NE(placed, nullptr);
    placed->Flags() |= kNodeLockedInPool;
    referencing->Record(0)->flags = 0;
    referencing->UpdatePlacements(nullptr);
    EXPECT_EQ(RecordOf(placed), nullptr) << "unacceptable: detached even when locked";
    referencing->Record(0)->flags = 1;
    referencing->UpdatePlacements(nullptr);
    EXPECT_NE(referencing->Record(0)->user, placed) << "a locked member is not placed again";
}

TEST_F(PlacementTest, ReleasingAndReleasingAllFreeTheRecords)
{
    CQWorldNode* owner = Node();
    CQNodeReferencing* referencing = Adopted(owner, 1);
    referencing->UpdatePlacements(nullptr);
    ASSERT_EQ(referencing->Record(0)->user, owner);
    EXPECT_EQ(referencing->ReleaseNode(owner), 1);
    EXPECT_EQ(referencing->Record(0)->user, nullptr);
    EXPECT_EQ(owner->Flags() & kNodeShown, 0u);

    referencing->UpdatePlacements(nullptr);
    ASSERT_EQ(referencing->Record(0)->user, owner);
    owner->Flags() |= kNodeEnabled;
    referencing->ReleaseAllNodes();
    EXPECT_EQ(referencing->Record(0)->user, nullptr);
    EXPECT_EQ(RecordOf(owner), nullptr);
    EXPECT_EQ(owner->Flags() & (kNodeShown | kNodeEnabled), 0u) << "hidden and disabled";
}

TEST_F(PlacementTest, AFreedPlacedNodeOrBehaviourLeavesNothingDangling)
{
    CQWorldNode* owner = Node();
    CQNodeReferencing* referencing = Adopted(owner, 1);
    referencing->UpdatePlacements(nullptr);
    ASSERT_EQ(RecordOf(owner), referencing->Record(0));
    owner->RemoveBehaviour(referencing, 0, 1);
    EXPECT_EQ(RecordOf(owner), nullptr) << "the freed table is no longer named by the node";
}

TEST_F(PlacementTest, APlacedNodeIsDrawnThroughItsRecordEachGather)
{
    ASSERT_EQ(world_.renderItems.Allocate(8), 1);
    CQWorldNode* owner = Node();
    CQNodeReferencing* referencing = Adopted(owner, 1);
    owner->StateFlags() |= 0x4;  // drawn in stage 0
    auto itemsOf = [this](const CQWorldNode* node) {
        int found = 0;
        for (int32_t i = 0; i < world_.renderItems.count; ++i)
            found += world_.renderItems.items[i].node == node ? 1 : 0;
        return found;
    };
    ASSERT_EQ(itemsOf(owner), 0);
    referencing->UpdatePlacements(nullptr);
    EXPECT_EQ(itemsOf(owner), 1) << "registered when placed";
    EXPECT_NE(owner->Flags() & kNodeShown, 0u);
    referencing->UpdatePlacements(nullptr);
    EXPECT_EQ(itemsOf(owner), 1) << "kept: its item is brought up to date, not added again";
}

TEST_F(PlacementTest, TheViewVolumeDecidesWhichRecordTheNodeGoesTo)
{
    Frustum view;
    view.SetFromCamera(nullptr);  // along +z from the origin
    CQWorldNode* owner = Node();
    owner->Radius() = 1.0f;
    CQNodeReferencing* referencing = Adopted(owner, 2);
    ReferenceRecord* ahead = referencing->Record(0);
    ReferenceRecord* behind = referencing->Record(1);
    ahead->position[0] = 0.0f;
    ahead->position[2] = 50.0f;
    behind->position[0] = 0.0f;
    behind->position[2] = -50.0f;
    referencing->UpdatePlacements(&view);
    EXPECT_EQ(behind->user, nullptr) << "tried first, but behind the camera";
    EXPECT_EQ(ahead->user, owner);
    EXPECT_EQ(owner->TransformField()->position.z, 50.0f);

    ahead->position[2] = -80.0f;  // the record moves out of view: the node is kept no longer
    owner->TransformField()->SetPositionXYZ(0.0f, 0.0f, -80.0f);
    referencing->UpdatePlacements(&view);
    EXPECT_EQ(ahead->user, nullptr);
    EXPECT_EQ(RecordOf(owner), nullptr);
}

TEST_F(PlacementTest, AnAnchoredRecordPlacesAndAttachesAtAShownAnchor)
{
    world_.CreateAttachmentPool(8);
    CQWorldNode* anchor = Node();
    anchor->TransformField()->SetPositionXYZ(4.0f, 5.0f, 6.0f);
    world_.Name(anchor, HashName("Mooring"));
    auto* anchorRef = new CQBehaviourNodeRef(anchor);
    anchor->AddBehaviour(anchorRef);
    CQWorldNode* owner = Node();
    CQNodeReferencing* referencing = Adopted(owner, 1);
    ReferenceRecord* record = referencing->Record(0);
    record->flags = kReferenceAnchored | 0x1;
    record->anchorHash = HashName("Mooring");
    record->sector = nullptr;
    referencing->PrepareReferences();
    ASSERT_EQ(record->anchor, anchorRef);

    anchor->Show(0, 0);
    referencing->UpdatePlacements(nullptr);
    EXPECT_EQ(record->user, nullptr) << "a hidden anchor takes no node";

    anchor->Show(1, 0);
    referencing->UpdatePlacements(nullptr);
    ASSERT_EQ(record->user, owner);
    EXPECT_EQ(owner->TransformField()->position.y, 5.0f) << "placed where the anchor stands";
    auto* attachment = static_cast<NodeAttachment*>(owner->Attachment());
    ASSERT_NE(attachment, nullptr) << "option 0x2 attaches the node to its anchor";
    EXPECT_EQ(attachment->parent, anchor);
    EXPECT_EQ(anchorRef->GetTarget(), owner);

    anchor->Show(0, 0);
    referencing->UpdatePlacements(nullptr);
    EXPECT_EQ(record->user, nullptr);
    EXPECT_EQ(owner->Attachment(), nullptr) << "detached from the anchor with the record";
}

TEST_F(PlacementTest, TheWorldPassRunsOnlyForBehavioursAskingForIt)
{
    CQWorldNode* first = Node();
    CQNodeReferencing* asking = Adopted(first, 1);
    CQWorldNode* second = Node();
    CQNodeReferencing* quiet = Adopted(second, 1);
    quiet->context.options &= ~kPlacementOptionPass;
    world_.worldFlags &= ~kWorldHasNodeReferences;
    UpdateWorldPlacements(&world_, nullptr);
    EXPECT_EQ(asking->Record(0)->user, nullptr) << "a world without references has no pass";
    world_.worldFlags |= kWorldHasNodeReferences;
    UpdateWorldPlacements(&world_, nullptr);
    EXPECT_EQ(asking->Record(0)->user, first);
    EXPECT_EQ(quiet->Record(0)->user, nullptr);
}

// Adoption and the life-cycle notifications.

TEST_F(PlacementTest, AnOwnNodeIsAdoptedOnceAtTheLastStage)
{
    CQWorldNode* owner = Node();
    LoggingEntity* instance = LoggingEntity::Make(0x0AD0);
    owner->EntityInstance() = instance;
    CQWorldNode* child = AddTopLevelNode(yard_, kNodeEnabled | kNodeShown, 0);
    nodes_.push_back(child);
    child->Reparent(owner, nullptr, 0, yard_);
    CQNodeReferencing* referencing = Referencing(owner, 1);
    referencing->Notify(&world_, kNodePoolStage - 1);
    EXPECT_EQ(FindPoolInfo(owner), nullptr) << "nothing before the last stage";

    const uint16_t before = instance->refCount;
    referencing->Notify(&world_, kNodePoolStage);
    BehaviourPoolInfo* info = FindPoolInfo(owner);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->Entity(), nullptr);
    EXPECT_EQ(info->Entity()->instance, instance);
    EXPECT_EQ(info->Entity()->referencing, referencing);
    EXPECT_EQ(instance->refCount, before + 1);
    EXPECT_EQ(owner->Flags() & (kNodeShown | kNodeEnabled), 0u) << "taken out of sight";
    EXPECT_EQ(child->Flags() & (kNodeShown | kNodeEnabled), kNodeShown | kNodeEnabled)
        << "a node that is not renderable keeps its state";

    PoolEntityRecord* entity = info->Entity();
    referencing->Notify(&world_, kNodePoolStage);
    EXPECT_EQ(info->Entity(), entity);
    EXPECT_EQ(instance->refCount, before + 1) << "a second notification adopts nothing";
}

TEST_F(PooledPlacement, APoolSourceAdoptsOnlyMembersWithoutAnEntityRecord)
{
    CQWorldNode* kept = pool_->members[2];
    auto* keptInfo = static_cast<BehaviourPoolInfo*>(kept->GetPoolInfo());
    auto* own = new PoolEntityRecord{};
    keptInfo->EnsureObjects()->entity = own;
    CQNodeReferencing* referencing = Adopted(source_, 1);
    for (int i = 0; i < 2; ++i) {
        const PoolEntityRecord* entity = FindPoolInfo(pool_->members[i])->Entity();
        ASSERT_NE(entity, nullptr) << "member " << i;
        EXPECT_EQ(entity->referencing, referencing);
        EXPECT_EQ(pool_->members[i]->Flags() & kNodeShown, 0u);
    }
    EXPECT_EQ(keptInfo->Entity(), own);
    EXPECT_NE(kept->Flags() & kNodeShown, 0u) << "a member with an entity record is left alone";
}

TEST_F(PlacementTest, AnchoredRecordsHearNoNotifications)
{
    CQWorldNode* owner = Node();
    CQNodeReferencing* referencing = Referencing(owner, 2);
    LoggingEntity* free = LoggingEntity::Make(0xF4EE);
    LoggingEntity* anchored = LoggingEntity::Make(0xA4C0);
    referencing->Record(0)->instance = free;
    referencing->Record(1)->instance = anchored;
    referencing->Record(1)->flags |= kReferenceAnchored;
    BehaviourLog().clear();
    referencing->Notify(&world_, 3);
    referencing->Activate(&world_, 5, 6);
    referencing->Deactivate();
    const std::vector<std::string> expected = {"entity:ResolveReferences 3", "entity:Activate 5 6",
                                               "entity:Deactivate"};
    EXPECT_EQ(BehaviourLog(), expected) << "one record told, the anchored one not";
}

} // namespace
