#include "maths/dispatcher.h"

#include "maths/sort_search.h"

namespace {

const AllocParams& ParamsOrDefault(const AllocParams* params)
{
    return params ? *params : containers_detail::CategoryParams(containers_detail::kCategoryDefault);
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
    MessageHandlerEntry* found = FindHandlerEntry(handlers_.begin(), handlers_.end(), typeId, callback);
    if (found != handlers_.end() && !IsMarked(*found))
        return;
    handlers_.PushBack(MessageHandlerEntry{typeId, callback, context});
}

void CMessageDispatcher::RemoveHandler(DelegateTypeId typeId, MessageCallback callback)
{
    MessageHandlerEntry* found = FindHandlerEntry(handlers_.begin(), handlers_.end(), typeId, callback);
    if (found == handlers_.end() || IsMarked(*found))
        return;
    if (walkDepth_ > 0) {
        *found = MessageHandlerEntry{nullptr, nullptr, nullptr};
        handlersMarked_ = true;
        return;
    }
    handlers_.EraseAt(uint32_t(found - handlers_.begin()));
}

void CMessageDispatcher::DropMarkedHandlers()
{
    uint32_t i = 0;
    while (i < handlers_.Count()) {
        if (IsMarked(handlers_[i]))
            handlers_.EraseAt(i);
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
    for (const MessageListenerEntry& entry : listeners_) {
        if (entry.dispatcher && entry.dispatcher->registrationCount_ > 0)
            --entry.dispatcher->registrationCount_;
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
    if (FindListenerEntry(listeners_.begin(), listeners_.end(), dispatcher) != listeners_.end())
        return;
    if (!listeners_.PushBack(MessageListenerEntry{dispatcher, value}))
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
    MessageListenerEntry* found = FindListenerEntry(listeners_.begin(), listeners_.end(), dispatcher);
    if (found == listeners_.end())
        return;
    if (dispatcher->registrationCount_ > 0)
        --dispatcher->registrationCount_;
    if (walkDepth_ > 0) {
        found->dispatcher = nullptr;
        listenersMarked_ = true;
        return;
    }
    listeners_.EraseAt(uint32_t(found - listeners_.begin()));
}

uint32_t CMessageBroadcaster::GetListenerCount() const
{
    uint32_t count = 0;
    for (const MessageListenerEntry& entry : listeners_) {
        if (entry.dispatcher)
            ++count;
    }
    return count;
}

void CMessageBroadcaster::SortListeners()
{
    BubbleSortDescending(listeners_.begin(), listeners_.end(),
                         [](const MessageListenerEntry& entry) { return entry.dispatcher->GetPriority(); });
    sortPending_ = false;
}

void CMessageBroadcaster::DropMarkedListeners()
{
    uint32_t i = 0;
    while (i < listeners_.Count()) {
        if (!listeners_[i].dispatcher)
            listeners_.EraseAt(i);
        else
            ++i;
    }
    listenersMarked_ = false;
}
