#include "game/startup/game_listeners.h"

#include "framework/base/notification_state.h"
#include "framework/users/user_manager.h"
#include "platform/kernel/base/string_lib.h"

#include <new>

namespace {

// The disk-error code that asks the player to check the disc.
constexpr char kDiskErrorRead = 5;
constexpr int32_t kNotificationShown = 1;
constexpr int32_t kNotificationDiskError = 1;
constexpr int32_t kNotificationMemoryCard = 0;

struct ListenerRow {
    const char* event;
    EventCallback callback;
};

const ListenerRow kListenerRows[kGameListenerCount] = {
    {"_MemCardChange", OnMemoryCardChangeEvent},
    {"_DiskError", OnDiskErrorEvent},
    {"_PadChange", IgnoreSystemEvent},
    {"_Resume", IgnoreSystemEvent},
    {"_Power", IgnoreSystemEvent},
    {"_NetworkError", IgnoreSystemEvent},
    {"_Reset", IgnoreSystemEvent},
};

EventListener* g_listeners[kGameListenerCount] = {};

} // namespace

const char* const kGameListenerEvents[kGameListenerCount] = {
    kListenerRows[0].event, kListenerRows[1].event, kListenerRows[2].event, kListenerRows[3].event,
    kListenerRows[4].event, kListenerRows[5].event, kListenerRows[6].event,
};

EventListener::EventListener(const char* eventName, EventCallback callback, uintptr_t userValue, bool atHead)
{
    name_[0] = 0;
    if (eventName != nullptr)
        bkStrCopyN(name_, eventName, kEventListenerNameSize);
    if (name_[0] == 0 || callback == nullptr)
        return;
    registered_ = bkRegisterEvent(name_) != 0;
    if (!registered_)
        return;
    client_ = bkAddEventCallback(name_, callback, userValue, 1);
    if (client_ != nullptr && atHead)
        bkMoveEventClientToHead(client_);
}

EventListener::~EventListener()
{
    if (client_ != nullptr)
        bkRemoveEventClient(&client_);
    // Only the reference this listener took: dropping one it never held could end the event
    // for its other users.
    if (registered_)
        bkDeleteEvent(name_);
}

void OnDiskErrorEvent(const char*, const char* parameter, const EventPayload*, uintptr_t)
{
    if (parameter != nullptr && parameter[0] == kDiskErrorRead)
        SetNotificationState(kNotificationShown, kNotificationDiskError);
}

void OnMemoryCardChangeEvent(const char*, const char*, const EventPayload*, uintptr_t)
{
    SetNotificationState(kNotificationShown, kNotificationMemoryCard);
    // The users hear it when the Global mode is up; before and after there is nobody to tell.
    PostMemoryCardChanged();
}

void IgnoreSystemEvent(const char*, const char*, const EventPayload*, uintptr_t) {}

void CreateGameListeners()
{
    DeleteGameListeners();
    for (int i = 0; i < kGameListenerCount; ++i)
        g_listeners[i] = new (std::nothrow) EventListener(kListenerRows[i].event, kListenerRows[i].callback, 0, true);
}

void DeleteGameListeners()
{
    for (EventListener*& listener : g_listeners) {
        delete listener;
        listener = nullptr;
    }
}

int GameListenerCount()
{
    int count = 0;
    for (const EventListener* listener : g_listeners)
        count += listener != nullptr ? 1 : 0;
    return count;
}
