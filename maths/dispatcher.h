#pragma once
// Message dispatchers and broadcasters. A CMessageDispatcher belongs to one receiver and
// holds its handlers (message type, callback, context); a CMessageBroadcaster is a channel
// that hands a message to every registered dispatcher, highest priority first. Delivery is
// synchronous, on the main thread.
//
// Handlers and listeners may be added or removed while a Dispatch or Broadcast is walking:
// the walk reads the arrays afresh at every step, and removals made during a walk only mark
// their entries, which are dropped (and the listener order restored) when the outermost walk
// ends. A removed entry is not called again by the walk in progress.

#include "maths/array.h"
#include "maths/typed_message.h"

#include <cstdint>

using MessageCallback = void (*)(const Delegate* message, void* context);

struct MessageHandlerEntry {
    DelegateTypeId typeId;
    MessageCallback callback;
    void* context;
};
static_assert(sizeof(MessageHandlerEntry) == 24);

class CMessageDispatcherBase {
public:
    virtual ~CMessageDispatcherBase() = default;
    virtual bool Post(const Delegate* message) = 0;
    virtual bool ReservedSlot2() = 0;
    virtual bool ReservedSlot3() = 0;
    virtual bool Dispatch(const Delegate* message) = 0;
    virtual int32_t GetPriority() const = 0;
    virtual void AddHandler(DelegateTypeId typeId, MessageCallback callback, void* context) = 0;
    virtual void RemoveHandler(DelegateTypeId typeId, MessageCallback callback) = 0;
};

class CMessageDispatcher : public CMessageDispatcherBase {
public:
    // Reserve count used by the constructor without one.
    static constexpr uint32_t kDefaultReserve = 10;

    // Null parameters take the default category.
    CMessageDispatcher(uint32_t reserve, const AllocParams* params, int32_t priority);
    CMessageDispatcher(const AllocParams* params, int32_t priority);
    ~CMessageDispatcher() override = default;

    CMessageDispatcher(const CMessageDispatcher&) = delete;
    CMessageDispatcher& operator=(const CMessageDispatcher&) = delete;

    bool Post(const Delegate* message) override;
    bool ReservedSlot2() override { return true; }
    bool ReservedSlot3() override { return true; }
    // Calls every handler whose type the message answers to and whose callback is set, in
    // the order they were added; always true.
    bool Dispatch(const Delegate* message) override;
    int32_t GetPriority() const override { return priority_; }
    // A (type, callback) pair already present keeps its first context.
    void AddHandler(DelegateTypeId typeId, MessageCallback callback, void* context) override;
    void RemoveHandler(DelegateTypeId typeId, MessageCallback callback) override;

    // How many broadcasters list this dispatcher (kept by the broadcasters).
    uint8_t RegistrationCount() const { return registrationCount_; }
    // Handler entries, marked ones included while a walk is in progress.
    const MessageHandlerEntry* HandlersBegin() const { return handlers_.Begin(); }
    const MessageHandlerEntry* HandlersEnd() const { return handlers_.End(); }
    uint32_t HandlerCapacity() const { return handlers_.Capacity(); }

private:
    friend class CMessageBroadcaster;

    void DropMarkedHandlers();

    uint8_t registrationCount_ = 0;
    CQArray<MessageHandlerEntry> handlers_;
    int32_t priority_;
    uint32_t walkDepth_ = 0;
    bool handlersMarked_ = false;
};

struct MessageListenerEntry {
    CMessageDispatcher* dispatcher;
    uint32_t value;
};
static_assert(sizeof(MessageListenerEntry) == 16);

class CMessageBroadcasterBase {
public:
    virtual ~CMessageBroadcasterBase() = default;
    virtual void ReservedSlot1() = 0;
    virtual bool Broadcast(const Delegate* message, uint32_t flag) = 0;
    virtual void AddListener(CMessageDispatcher* dispatcher, uint32_t value) = 0;
    virtual void RemoveListener(CMessageDispatcher* dispatcher) = 0;
    virtual uint32_t GetListenerCount() const = 0;
};

class CMessageBroadcaster : public CMessageBroadcasterBase {
public:
    CMessageBroadcaster(uint32_t reserve, AllocParams params);
    // Lowers the registration count of every dispatcher still listed.
    ~CMessageBroadcaster() override;

    CMessageBroadcaster(const CMessageBroadcaster&) = delete;
    CMessageBroadcaster& operator=(const CMessageBroadcaster&) = delete;

    void ReservedSlot1() override {}
    // Dispatches to every listed dispatcher in order; true when at least one was called.
    // The flag is not used.
    bool Broadcast(const Delegate* message, uint32_t flag) override;
    // Null or already listed: nothing. Otherwise appends, counts the registration and keeps
    // the list ordered by descending priority (newcomers after equal priorities).
    void AddListener(CMessageDispatcher* dispatcher, uint32_t value) override;
    void RemoveListener(CMessageDispatcher* dispatcher) override;
    uint32_t GetListenerCount() const override;

    const MessageListenerEntry* ListenersBegin() const { return listeners_.Begin(); }
    const MessageListenerEntry* ListenersEnd() const { return listeners_.End(); }

private:
    void SortListeners();
    void DropMarkedListeners();

    CQArray<MessageListenerEntry> listeners_;
    uint32_t walkDepth_ = 0;
    bool listenersMarked_ = false;
    bool sortPending_ = false;
};
