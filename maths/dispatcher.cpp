#include "maths/dispatcher.h"

#include "maths/sort_search.h"

namespace {

const AllocParams& ParamsOrDefault(const AllocParams* params)
{
    return params ? *params : MemoryCategoryTable[kMemCategoryDefault];
}

// A handler removed during a walk: matches no message and no registration.
bool IsMarked(const MessageHandlerEntry& entry)
{
    return entry.typeId == nullptr && entry.callback == nullptr;
}

} // namespace

CMessageDispatcher::CMessageDispatcher(uint32_t reserve, const AllocParams* params, int32_t priority)
    : handlers_(ParamsOrDefault(params)), priority_(priority)
{
    handlers_.Grow(reserve);
}

CMessageDispatcher::CMessageDispatcher(const AllocParams* params, int32_t priority)
    : CMessageDispatcher(kDefaultReserve, params, priority)
{
}

bool CMessageDispatcher::Post(const Delegate* message)
{
    Dispatch(message);
    return true;
}

bool CMessageDispatcher::Dispatch(const Delegate* message)
{
    ++walkDepth_;
    // Index and entry are read afresh each step: a handler may add entries (moving the
    // storage) or remove them (marking) while we walk.
    for (uint32_t i = 0; i < handlers_.Count(); ++i) {
        const MessageHandlerEntry entry = handlers_[i];
        if (IsMarked(entry) || !entry.callback || !message->IsType(entry.typeId))
            continue;
        entry.callback(message, entry.context);
    }
    if (--walkDepth_ == 0 && handlersMarked_)
        DropMarkedHandlers();
    return true;
}

void CMessageDispatcher::AddHandler(DelegateTypeId typeId, MessageCallback callback, void* context)
{
    MessageHandlerEntry* found = FindHandlerEntry(handlers_.Begin(), handlers_.End(), typeId, callback);
    if (found != handlers_.End() && !IsMarked(*found))
        return;
    handlers_.PushBack(MessageHandlerEntry{typeId, callback, context});
}

void CMessageDispatcher::RemoveHandler(DelegateTypeId typeId, MessageCallback callback)
{
    MessageHandlerEntry* found = FindHandlerEntry(handlers_.Begin(), handlers_.End(), typeId, callback);
    if (found == handlers_.End() || IsMarked(*found))
        return;
    if (walkDepth_ > 0) {
        *found = MessageHandlerEntry{nullptr, nullptr, nullptr};
        handlersMarked_ = true;
        return;
    }
    handlers_.EraseRange(found, found);
}

void CMessageDispatcher::DropMarkedHandlers()
{
    uint32_t i = 0;
    while (i < handlers_.Count()) {
        if (IsMarked(handlers_[i]))
            handlers_.EraseRange(&handlers_[i], &handlers_[i]);
        else
            ++i;
    }
    handlersMarked_ = false;
}

CMessageBroadcaster::CMessageBroadcaster(uint32_t reserve, AllocParams params) : listeners_(params)
{
    listeners_.Grow(reserve);
}

CMessageBroadcaster::~CMessageBroadcaster()
{
    for (const MessageListenerEntry* entry = listeners_.Begin(); entry != listeners_.End(); ++entry) {
        if (entry->dispatcher && entry->dispatcher->registrationCount_ > 0)
            --entry->dispatcher->registrationCount_;
    }
}

bool CMessageBroadcaster::Broadcast(const Delegate* message, uint32_t)
{
    bool any = false;
    ++walkDepth_;
    for (uint32_t i = 0; i < listeners_.Count(); ++i) {
        CMessageDispatcher* dispatcher = listeners_[i].dispatcher;
        if (dispatcher)
            any = dispatcher->Dispatch(message) || any;
    }
    if (--walkDepth_ == 0) {
        if (listenersMarked_)
            DropMarkedListeners();
        if (sortPending_)
            SortListeners();
    }
    return any;
}

void CMessageBroadcaster::AddListener(CMessageDispatcher* dispatcher, uint32_t value)
{
    if (!dispatcher)
        return;
    if (FindListenerEntry(listeners_.Begin(), listeners_.End(), dispatcher) != listeners_.End())
        return;
    const uint32_t before = listeners_.Count();
    listeners_.PushBack(MessageListenerEntry{dispatcher, value});
    if (listeners_.Count() == before)
        return;
    ++dispatcher->registrationCount_;
    // Reordering under a walk would make it skip or repeat listeners; the newcomer is at the
    // end and takes its place when the walk is over.
    if (walkDepth_ > 0)
        sortPending_ = true;
    else
        SortListeners();
}

void CMessageBroadcaster::RemoveListener(CMessageDispatcher* dispatcher)
{
    if (!dispatcher)
        return;
    MessageListenerEntry* found = FindListenerEntry(listeners_.Begin(), listeners_.End(), dispatcher);
    if (found == listeners_.End())
        return;
    if (dispatcher->registrationCount_ > 0)
        --dispatcher->registrationCount_;
    if (walkDepth_ > 0) {
        found->dispatcher = nullptr;
        listenersMarked_ = true;
        return;
    }
    listeners_.EraseRange(found, found);
}

uint32_t CMessageBroadcaster::GetListenerCount() const
{
    uint32_t count = 0;
    for (const MessageListenerEntry* entry = listeners_.Begin(); entry != listeners_.End(); ++entry) {
        if (entry->dispatcher)
            ++count;
    }
    return count;
}

void CMessageBroadcaster::SortListeners()
{
    BubbleSortDescending(listeners_.Begin(), listeners_.End(),
                         [](const MessageListenerEntry& entry) { return entry.dispatcher->GetPriority(); });
    sortPending_ = false;
}

void CMessageBroadcaster::DropMarkedListeners()
{
    uint32_t i = 0;
    while (i < listeners_.Count()) {
        if (!listeners_[i].dispatcher)
            listeners_.EraseRange(&listeners_[i], &listeners_[i]);
        else
            ++i;
    }
    listenersMarked_ = false;
}
