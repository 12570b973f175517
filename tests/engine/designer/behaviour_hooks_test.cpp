// The behaviour port's fallback, as designer values meet it before the engine installs the
// behaviour system: a state machine cannot be read and stops the reader, saying so once; a
// count of 0 is no machine and reads nothing.

#include "engine/designer/behaviour_hooks.h"

#include "../features/feature_fixture.h"
#include "engine/registry/data_reader.h"
#include "support/designer_data_writer.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(BehaviourPortFallback, AStateMachineStopsTheReaderAndSaysSoOnce)
{
    BehaviourPort fallback;
    test_support::DesignerDataWriter data(true);
    data.Hash(0x1234).Hash(0x5678);
    const std::vector<uint8_t> bytes = data.Bytes();
    test_support::MessageCapture messages;

    CQDataReader empty = feature_test::ReaderOver(bytes);
    EXPECT_EQ(fallback.CreateStateMachine(&empty, 0, nullptr), nullptr);
    EXPECT_FALSE(empty.RanOut());
    EXPECT_EQ(empty.ReadHash(), 0x1234u) << "no machine reads nothing";
    EXPECT_TRUE(messages.Messages().empty());

    for (int round = 0; round < 2; ++round) {
        CQDataReader reader = feature_test::ReaderOver(bytes);
        EXPECT_EQ(fallback.CreateStateMachine(&reader, 2, nullptr), nullptr);
        EXPECT_TRUE(reader.RanOut());
    }
    EXPECT_EQ(messages.Messages(),
              (std::vector<std::string>{"CreateStateMachine: no behaviour system; a state machine's data cannot be "
                                        "passed over, reading stops\n"}));
    EXPECT_EQ(fallback.CloneBehaviour(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(fallback.BehaviourNode(nullptr), nullptr);
}

} // namespace
