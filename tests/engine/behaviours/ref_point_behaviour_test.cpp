// The reference-point behaviour: kind 31, its type test, and the stage-0 notification that
// switches a lone, undriven reference point's updates off.

#include "engine/behaviours/ref_point_behaviour.h"

#include <gtest/gtest.h>

#include <ostream>

#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/node_sector_recorder.h"
#include "support/test_world.h"

namespace {

using test_support::BehaviourFixture;
using test_support::LoggingBehaviour;

// The six update requests and the callback bits they turn on.
constexpr uint32_t kUpdateRequests = 0x3f;
constexpr uint16_t kUpdateCallbacks = 0x10 | 0x20 | 0x80 | 0x100 | 0x200 | 0x400;

struct NotifyCase {
    const char* name;
    int stage;
    bool ownCreationHash;
    bool secondBehaviour;
    bool keepUpdatesFlag;
    bool switchedOff;
};
void PrintTo(const NotifyCase& c, std::ostream* os) { *os << c.name; }

class RefPointNotify : public ::testing::TestWithParam<NotifyCase> {
protected:
    BehaviourFixture fixture_;
    test_support::RecordingNodeSectorPort port_;
    test_support::TestWorld world_;
};

TEST_P(RefPointNotify, SwitchesOffOnlyALoneUndrivenPoint)
{
    const NotifyCase& c = GetParam();
    CQWorldNode* node = AllocWorldNode(0);
    ASSERT_NE(node, nullptr);
    auto* point = new CQBehaviourRefPoint(nullptr);
    point->creationHash = c.ownCreationHash ? HashName("CQBehaviourRefPoint") : HashName("SomeGameLogic");
    node->AddBehaviour(point);
    if (c.secondBehaviour)
        node->AddBehaviour(new LoggingBehaviour(nullptr));
    if (c.keepUpdatesFlag)
        node->Flags() |= kNodeFlagRefPointKeepsUpdates;
    node->Enable(1, 0);
    point->SetCallbackFlags(kUpdateRequests, kUpdateRequests, 0, 0, 0);
    ASSERT_EQ(point->flags & kUpdateCallbacks, kUpdateCallbacks);

    EXPECT_EQ(point->Notify(nullptr, c.stage), 0);
    if (c.switchedOff) {
        EXPECT_EQ(point->flags & kUpdateCallbacks, 0);
        EXPECT_EQ(node->Flags() & kNodeEnabled, 0u) << "no attachment: the node is disabled";
    } else {
        EXPECT_EQ(point->flags & kUpdateCallbacks, kUpdateCallbacks);
        EXPECT_NE(node->Flags() & kNodeEnabled, 0u);
    }
    node->Release();
}

INSTANTIATE_TEST_SUITE_P(
    RefPoint, RefPointNotify,
    ::testing::Values(NotifyCase{"LoneAtStage0", 0, true, false, false, true},
                      NotifyCase{"OtherStage", 1, true, false, false, false},
                      NotifyCase{"CreatedAsAnotherClass", 0, false, false, false, false},
                      NotifyCase{"NotAlone", 0, true, true, false, false},
                      NotifyCase{"KeepUpdatesFlag", 0, true, false, true, false}),
    test_support::CaseNameFrom(&NotifyCase::name));

TEST(RefPoint, IsKind31AndAnswersForItselfAndTheBase)
{
    CQBehaviourRefPoint point(nullptr);
    EXPECT_EQ(point.kind, 31);
    EXPECT_EQ(CQBehaviourRefPoint::GetTypeId(), HashName("CQBehaviourRefPoint"));
    EXPECT_TRUE(point.IsA(HashName("CQBehaviourRefPoint")));
    EXPECT_TRUE(point.IsA(HashName("CQBehaviour")));
    EXPECT_FALSE(point.IsA(HashName("CQBehaviourProp")));
}

} // namespace
