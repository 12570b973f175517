// Preparing a referencing behaviour's records in its world: each record is bound to the sector
// or the room and sector its name names, or to the node reference on its anchor node; names
// that match nothing leave records unbound, and instances are released exactly once.

#include "engine/behaviours/logic_behaviours.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/node_referencing.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::BehaviourFixture;
using test_support::LoggingBehaviour;
using test_support::LoggingEntity;
using test_support::TestWorld;

class ReferencePreparation : public testing::Test {
protected:
    ReferencePreparation() : fixture_(128)
    {
        RegisterLogicBehaviours();
        quay_ = world_.MakeSector("Quay", 3);
        dock_ = world_.MakeSector("Dock", 4);
        keeper_ = Node("Keeper", quay_);
        bollard_ = Node("Bollard", dock_);
        bollardRoom_ = new LoggingBehaviour(bollard_, kBehaviourKindRoom, "bollard room");
        bollard_->AddBehaviour(bollardRoom_);
        hall_ = Node("Hall", dock_);
        hallRoom_ = new LoggingBehaviour(hall_, kBehaviourKindRoom, "hall room");
        hall_->AddBehaviour(hallRoom_);
        crane_ = Node("Crane", dock_);
        crane_->Room() = hallRoom_;
        Node("Dock", quay_);  // named like the sector
        post_ = Node("Post", quay_);
        postRef_ = new CQBehaviourNodeRef(post_);
        post_->AddBehaviour(postRef_);
        postInstance_ = LoggingEntity::Make(0x9057);
        post_->EntityInstance() = postInstance_;
        Node("Stake", quay_);  // an anchor name without a node reference
    }
    ~ReferencePreparation() override
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
    }
    CQWorldNode* Node(const char* name, CQSector* sector)
    {
        CQWorldNode* node = AllocWorldNode(0);
        node->Flags() |= kNodeEnabled;
        node->NameHashField() = HashName(name);
        sector->AddNode(node, nullptr);
        nodes_.push_back(node);
        return node;
    }
    // A referencing behaviour on the keeper with one record per name.
    CQNodeReferencing* Referencing(const std::vector<std::pair<const char*, bool>>& names)
    {
        auto* referencing = new CQNodeReferencing(keeper_, uint32_t(names.size()));
        for (uint32_t i = 0; i < names.size(); ++i) {
            ReferenceRecord* record = referencing->Record(i);
            if (names[i].second) {
                record->flags |= kReferenceAnchored;
                record->anchorHash = HashName(names[i].first);
            } else {
                record->roomHash = HashName(names[i].first);
            }
        }
        keeper_->AddBehaviour(referencing);
        return referencing;
    }

    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* quay_ = nullptr;
    CQSector* dock_ = nullptr;
    CQWorldNode* keeper_ = nullptr;
    CQWorldNode* bollard_ = nullptr;
    CQWorldNode* hall_ = nullptr;
    CQWorldNode* crane_ = nullptr;
    CQWorldNode* post_ = nullptr;
    LoggingBehaviour* bollardRoom_ = nullptr;
    LoggingBehaviour* hallRoom_ = nullptr;
    CQBehaviourNodeRef* postRef_ = nullptr;
    LoggingEntity* postInstance_ = nullptr;
    std::vector<CQWorldNode*> nodes_;
};

enum class Bound { Nothing, Dock, BollardRoomInDock, HallRoomInDock, PostAnchor };

struct PreparationCase {
    const char* label;
    const char* name;
    bool anchored;
    Bound expected;
};

void PrintTo(const PreparationCase& c, std::ostream* os)
{
    *os << c.label;
}

class RecordBinding : public ReferencePreparation, public testing::WithParamInterface<PreparationCase> {};

TEST_P(RecordBinding, BindsWhatTheNameNames)
{
    const PreparationCase& c = GetParam();
    CQNodeReferencing* referencing = Referencing({{c.name, c.anchored}});
    ReferenceRecord* record = referencing->Record(0);
    LoggingEntity* own = LoggingEntity::Make(0x0A11);
    own->AddRef();  // one for the test, one for the record
    record->instance = own;
    referencing->PrepareReferences();

    CQSector* sector = nullptr;
    CQBehaviour* room = nullptr;
    CQBehaviour* anchor = nullptr;
    switch (c.expected) {
    case Bound::Nothing:
        break;
    case Bound::Dock:
        sector = dock_;
        break;
    case Bound::BollardRoomInDock:
        sector = dock_;
        room = bollardRoom_;
        break;
    case Bound::HallRoomInDock:
        sector = dock_;
        room = hallRoom_;
        break;
    case Bound::PostAnchor:
        anchor = postRef_;
        break;
    }
    EXPECT_EQ(record->sector, sector);
    EXPECT_EQ(record->room, room);
    EXPECT_EQ(record->anchor, anchor);
    if (anchor != nullptr) {
        EXPECT_EQ(postRef_->record, record);
        EXPECT_EQ(record->instance, postInstance_) << "the anchor's instance";
        EXPECT_EQ(own->refCount, 1u) << "the instance read with the record is given back";
    } else {
        EXPECT_EQ(postRef_->record, nullptr);
        EXPECT_EQ(record->instance, own);
        EXPECT_EQ(own->refCount, 2u);
    }

    const uint16_t postCount = postInstance_->refCount;
    keeper_->RemoveBehaviour(referencing, 0, 1);
    EXPECT_EQ(own->refCount, 1u) << "released once, by whoever held it";
    EXPECT_EQ(postInstance_->refCount, postCount) << "a borrowed instance is not released";
    EXPECT_EQ(postRef_->record, nullptr) << "the anchor forgets the freed record";
    own->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Names, RecordBinding,
    testing::Values(PreparationCase{"a_sector_name", "Dock", false, Bound::Dock},
                    PreparationCase{"a_node_with_a_room", "Bollard", false, Bound::BollardRoomInDock},
                    PreparationCase{"a_node_in_a_room", "Crane", false, Bound::HallRoomInDock},
                    PreparationCase{"nothing", "Nowhere", false, Bound::Nothing},
                    PreparationCase{"an_anchor_with_a_node_reference", "Post", true, Bound::PostAnchor},
                    PreparationCase{"an_anchor_without_one", "Stake", true, Bound::Nothing},
                    PreparationCase{"an_anchor_name_that_names_nothing", "Nowhere", true, Bound::Nothing}),
    [](const testing::TestParamInfo<PreparationCase>& info) { return std::string(info.param.label); });

TEST_F(ReferencePreparation, TheWorldPreparesEveryBehaviourOnlyWhenItHasReferences)
{
    CQNodeReferencing* first = Referencing({{"Bollard", false}});
    CQWorldNode* other = Node("Other", dock_);
    auto* second = new CQNodeReferencing(other, 2);
    second->Record(1)->roomHash = HashName("Quay");
    other->AddBehaviour(second);

    world_.worldFlags &= ~kWorldHasNodeReferences;
    PrepareWorldReferences(&world_);
    EXPECT_EQ(first->Record(0)->sector, nullptr) << "a world without references is left alone";

    world_.worldFlags |= kWorldHasNodeReferences;
    world_.AllocateFrameData();
    EXPECT_EQ(first->Record(0)->sector, dock_);
    EXPECT_EQ(first->Record(0)->room, bollardRoom_);
    EXPECT_EQ(second->Record(1)->sector, quay_);
    EXPECT_EQ(second->Record(0)->sector, nullptr);
}

TEST_F(ReferencePreparation, ABoundSectorIsKeptWhenTheNameLaterNamesOnlyANode)
{
    CQNodeReferencing* referencing = Referencing({{"Crane", false}});
    ReferenceRecord* record = referencing->Record(0);
    record->sector = quay_;
    referencing->PrepareReferences();
    EXPECT_EQ(record->sector, quay_) << "a record with a sector is not searched by node";
    EXPECT_EQ(record->room, nullptr);
}

TEST_F(ReferencePreparation, ANodeReferenceStandsForOneRecordAndEitherSideMayGoFirst)
{
    CQNodeReferencing* referencing = Referencing({{"Post", true}, {"Post", true}});
    referencing->PrepareReferences();
    // Last record first: the first record is bound last and keeps the anchor.
    EXPECT_EQ(postRef_->record, referencing->Record(0));
    EXPECT_EQ(referencing->Record(0)->anchor, postRef_);
    EXPECT_EQ(referencing->Record(1)->anchor, nullptr) << "the anchor left it for the other record";

    post_->RemoveBehaviour(postRef_, 0, 1);
    postRef_ = nullptr;
    EXPECT_EQ(referencing->Record(0)->anchor, nullptr) << "a destroyed anchor is forgotten";
    referencing->SetRecordCount(0);  // frees the table without reaching the destroyed anchor
    EXPECT_EQ(referencing->RecordCount(), 0u);
}

TEST_F(ReferencePreparation, ABehaviourOutsideAWorldBindsNothing)
{
    auto* loose = new CQNodeReferencing(nullptr, 1);
    loose->Record(0)->roomHash = HashName("Dock");
    loose->PrepareReferences();
    EXPECT_EQ(loose->Record(0)->sector, nullptr);
    delete loose;
}

} // namespace
