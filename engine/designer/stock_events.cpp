#include "engine/designer/stock_events.h"

#include <new>

#include "engine/designer/action_context.h"
#include "engine/designer/entity_class.h"
#include "platform/kernel/base/name_hash.h"

const uint32_t kStockEventCollision = HashName("event_stock_Collision");
const uint32_t kStockEventWorldDeleted = HashName("event_stock_World_Deleted");

namespace {

StockEventSink* g_sink = nullptr;

constexpr int kConsume = 1;

void Deliver(uint32_t eventType, CQEntityClass* record, CQActionContext* context, CQWorldNode* node,
             uintptr_t second)
{
    const StockEventMessage message(eventType, record, context, node != nullptr ? node : GetActionNode(context),
                                    second);
    g_sink->Receive(message, kConsume);
}

} // namespace

StockEventMessage* StockEventMessage::CopyInto(void* storage) const
{
    return new (storage) StockEventMessage(*this);
}

StockEventSink* SetStockEventSink(StockEventSink* sink)
{
    StockEventSink* previous = g_sink;
    g_sink = sink;
    return previous;
}

StockEventSink* GetStockEventSink()
{
    return g_sink;
}

void SendStockEvent(CQEntityClass* record, CQActionContext* context, CQWorldNode* node, CQWorldNode* otherNode)
{
    if (g_sink == nullptr)
        return;
    Deliver(record != nullptr ? record->typeHash : 0, record, context, node, reinterpret_cast<uintptr_t>(otherNode));
}

void SendStockEventByType(const uint32_t* eventType, CQActionContext* context, CQWorldNode* node, uintptr_t value)
{
    if (g_sink == nullptr)
        return;
    Deliver(eventType != nullptr ? *eventType : 0, nullptr, context, node, value);
}

void SendWorldDeletedEvent(CQMode_World* world)
{
    if (g_sink == nullptr)
        return;
    CQActionContext context(nullptr, nullptr, world);
    SendStockEventByType(&kStockEventWorldDeleted, &context, nullptr, 0);
}
