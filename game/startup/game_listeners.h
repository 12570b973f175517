#pragma once
// The game's listeners on the kernel's system events: an EventListener holds one callback
// client of a named event (and a reference of the event) for as long as it lives. Start-up
// makes seven of them: the memory-card and disk-error events set the screen dialog's
// notification state; the pad, resume, power, network-error and reset events are heard and
// ignored. Shutdown deletes them.

#include "platform/kernel/log/events.h"

#include <cstdint>

constexpr int kEventListenerNameSize = 64;

class EventListener {
public:
    // Copies the name (63 characters at most, terminated). With a name, registers the event
    // (taking a reference) and adds the callback as an active client, at the head of the
    // event's clients when asked (it then hears the event before those added earlier). An
    // empty or null name registers nothing.
    EventListener(const char* eventName, EventCallback callback, uintptr_t userValue, bool atHead);
    // Removes the client, then gives back the event reference the constructor took (none
    // when it took none).
    ~EventListener();
    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;

    const char* Name() const { return name_; }
    bool Listening() const { return client_ != nullptr; }

private:
    char name_[kEventListenerNameSize];
    EventClient* client_ = nullptr;
    bool registered_ = false;
};

// The disk-error event with parameter byte 0 = 5 asks for the notification (1, 1).
void OnDiskErrorEvent(const char* eventName, const char* parameter, const EventPayload* data, uintptr_t userValue);
// Asks for the notification (1, 0), then tells the users the memory cards changed (on their
// framework source, when it exists).
void OnMemoryCardChangeEvent(const char* eventName, const char* parameter, const EventPayload* data,
                             uintptr_t userValue);
// The events the game hears and ignores.
void IgnoreSystemEvent(const char* eventName, const char* parameter, const EventPayload* data, uintptr_t userValue);

constexpr int kGameListenerCount = 7;
extern const char* const kGameListenerEvents[kGameListenerCount];

// The seven listeners, in the events' order (any made earlier are deleted first).
void CreateGameListeners();
void DeleteGameListeners();
// How many listeners the game holds now.
int GameListenerCount();
