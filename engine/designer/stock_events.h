#pragma once
// Stock events: two of the engine's own happenings, a collision seen by a collision-event
// generator and the deletion of a world, announced to one optional global receiver. Nothing
// in the program installs a receiver, so a send costs a test of one pointer; a tool or a
// later module installs one to observe the events.

#include <cstddef>
#include <cstdint>

class CQActionContext;
class CQEntityClass;
class CQMode_World;
class CQWorldNode;

// Class-name hashes of the two stock events' designer-data classes.
extern const uint32_t kStockEventCollision;      // "event_stock_Collision"
extern const uint32_t kStockEventWorldDeleted;   // "event_stock_World_Deleted"

// One event, alive only while the sink is called; a sink that keeps it copies it.
class StockEventMessage {
public:
    StockEventMessage(uint32_t eventType, CQEntityClass* record, CQActionContext* context, CQWorldNode* node,
                      uintptr_t secondValue)
        : eventType(eventType), record(record), context(context), node(node), secondValue(secondValue)
    {
    }
    virtual ~StockEventMessage() = default;
    // Copy-constructs the message into storage of at least Size() bytes.
    virtual StockEventMessage* CopyInto(void* storage) const;
    virtual size_t Size() const { return sizeof(StockEventMessage); }
    virtual bool IsA(const void* typeId) const { return typeId == StaticTypeId(); }
    virtual const void* TypeId() const { return StaticTypeId(); }
    static const void* StaticTypeId() { return &sTypeWord; }

    uint32_t eventType;
    CQEntityClass* record;  // the event's designer-data instance, or null
    CQActionContext* context;
    CQWorldNode* node;
    uintptr_t secondValue;  // the other node of a collision; 0 for a deleted world

protected:
    StockEventMessage(const StockEventMessage&) = default;

private:
    inline static uint32_t sTypeWord = 0;
};

class StockEventSink {
public:
    virtual ~StockEventSink() = default;
    virtual void Reserved() {}
    // Consumes the message during the call.
    virtual void Receive(const StockEventMessage& message, int consume) = 0;
};

// Installs the sink (null: none); returns the previous one.
StockEventSink* SetStockEventSink(StockEventSink* sink);
StockEventSink* GetStockEventSink();

// With a sink: the record's class is the event type; the node defaults to the context's.
void SendStockEvent(CQEntityClass* record, CQActionContext* context, CQWorldNode* node, CQWorldNode* otherNode);
void SendStockEventByType(const uint32_t* eventType, CQActionContext* context, CQWorldNode* node, uintptr_t value);
// What a world sends as it is deleted: a context naming the world, no node, value 0.
void SendWorldDeletedEvent(CQMode_World* world);
