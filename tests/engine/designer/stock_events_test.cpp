// The stock event sink: empty by default, and a test sink that receives what the engine sends.

#include "engine/designer/stock_events.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "engine/designer/action_context.h"
#include "engine/designer/behaviour_hooks.h"
#include "engine/designer/entity_class.h"
#include "platform/kernel/base/name_hash.h"

namespace {

// Keeps a copy of each message it receives.
class KeepingSink : public StockEventSink {
public:
    struct Kept {
        uint32_t eventType;
        CQEntityClass* record;
        CQActionContext* context;
        CQWorldNode* node;
        uintptr_t secondValue;
        bool isStockMessage;
    };
    std::vector<Kept> kept;
    int consumeArgument = 0;

    void Receive(const StockEventMessage& message, int consume) override
    {
        alignas(StockEventMessage) unsigned char storage[sizeof(StockEventMessage)];
        ASSERT_LE(message.Size(), sizeof storage);
        StockEventMessage* copy = message.CopyInto(storage);
        kept.push_back({copy->eventType, copy->record, copy->context, copy->node, copy->secondValue,
                        copy->IsA(StockEventMessage::StaticTypeId())});
        copy->~StockEventMessage();
        consumeArgument = consume;
    }
};

class ScopedSink {
public:
    explicit ScopedSink(StockEventSink* sink) : previous_(SetStockEventSink(sink)) {}
    ~ScopedSink() { SetStockEventSink(previous_); }

private:
    StockEventSink* previous_;
};

CQWorldNode* FakeNode(uintptr_t value)
{
    return reinterpret_cast<CQWorldNode*>(value);
}

TEST(StockEvents, NoSinkIsInstalledAtFirstAndSendsDoNothing)
{
    EXPECT_EQ(GetStockEventSink(), nullptr);
    CQActionContext context(FakeNode(0x10), nullptr, nullptr);
    SendWorldDeletedEvent(nullptr);
    SendStockEventByType(&kStockEventCollision, &context, nullptr, 3);
    SendStockEvent(nullptr, &context, nullptr, nullptr);
}

TEST(StockEvents, ADeletedWorldReachesTheSinkAsOneMessage)
{
    KeepingSink sink;
    ScopedSink scoped(&sink);
    auto* world = reinterpret_cast<CQMode_World*>(uintptr_t(0x40));
    SendWorldDeletedEvent(world);
    ASSERT_EQ(sink.kept.size(), 1u);
    const KeepingSink::Kept& message = sink.kept[0];
    EXPECT_EQ(message.eventType, HashName("event_stock_World_Deleted"));
    EXPECT_EQ(message.record, nullptr);
    EXPECT_EQ(message.node, nullptr);
    EXPECT_EQ(message.secondValue, 0u);
    EXPECT_TRUE(message.isStockMessage);
    EXPECT_EQ(sink.consumeArgument, 1);
}

// A behaviour whose node the behaviour system knows.
class NodeOfBehaviour : public BehaviourPort {
public:
    CQWorldNode* BehaviourNode(CQBehaviour*) override { return FakeNode(0x77); }
};

TEST(StockEvents, AnEventRecordNamesItsTypeAndTheNodeDefaultsToTheContexts)
{
    KeepingSink sink;
    ScopedSink scoped(&sink);
    struct Record : CQEntityClass {};
    Record record;
    record.typeHash = HashName("event_stock_Collision");
    NodeOfBehaviour behaviours;
    BehaviourPort* previous = SetBehaviourPort(&behaviours);
    CQActionContext context(nullptr, reinterpret_cast<CQBehaviour*>(uintptr_t(0x20)), nullptr);
    SendStockEvent(&record, &context, nullptr, FakeNode(0x99));
    SendStockEvent(&record, &context, FakeNode(0x55), nullptr);
    SetBehaviourPort(previous);
    ASSERT_EQ(sink.kept.size(), 2u);
    EXPECT_EQ(sink.kept[0].eventType, kStockEventCollision);
    EXPECT_EQ(sink.kept[0].record, &record);
    EXPECT_EQ(sink.kept[0].context, &context);
    EXPECT_EQ(sink.kept[0].node, FakeNode(0x77)) << "the node of the context's behaviour";
    EXPECT_EQ(sink.kept[0].secondValue, uintptr_t(0x99));
    EXPECT_EQ(sink.kept[1].node, FakeNode(0x55));
    EXPECT_EQ(context.node, FakeNode(0x77)) << "kept in the context";
}

} // namespace
