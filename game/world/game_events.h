#pragma once
// The game's named events, over the kernel's: a post hands every subscriber (event name,
// parameter text, data pointer, context) at once, inside the post. The data is the address of
// the poster's record, passed through the payload's full-width data word unchanged (records
// begin with pointers and outgrow the 16 payload bytes); it is null when the poster gave none,
// and handlers must expect that (designer-posted events carry no data).

#include "platform/kernel/log/events.h"

#include <cstddef>
#include <cstdint>

// Where the record's address travels in an EventPayload.
constexpr int kGameEventDataWord = 0;

using GameEventCallback = void (*)(const char* eventName, const char* parameter, const void* data, void* context);

// A subscription slot, kept by its owner for as long as it subscribes: the kernel calls back
// through the slot's address. Releasing it during a post of its own (or any) event is safe.
struct GameEventSubscription {
    GameEventSubscription() = default;
    ~GameEventSubscription() { Release(); }
    GameEventSubscription(const GameEventSubscription&) = delete;
    GameEventSubscription& operator=(const GameEventSubscription&) = delete;

    // Unsubscribes the held subscription (if any) and clears the slot.
    void Release();
    bool IsActive() const { return client != nullptr; }

    EventClient* client = nullptr;
    GameEventCallback callback = nullptr;
    void* context = nullptr;
};

// Posts the event with the record's address as data (null: none); 1 when the event exists.
int PostGameEvent(const char* eventName, const char* parameter, const void* data);

// An event's name with its name hash worked out once, for events posted every frame.
struct GameEventName {
    explicit GameEventName(const char* text);
    const char* name;
    uint32_t hash;
};
// As PostGameEvent, without hashing the name again.
int PostGameEvent(const GameEventName& event, const char* parameter, const void* data);
// Posted by a player whenever its score, pickups or chain change.
extern const GameEventName kPlayerScoreUpdateEvent;
// Drops the slot's old subscription, registers the event when no one has (designers name
// events of their own), then subscribes the callback. 1 on success; 0 with a message and an
// empty slot for a null name, slot or callback or a failed subscription.
int SubscribeGameEvent(const char* eventName, GameEventSubscription* slot, GameEventCallback callback, void* context);
// Ends the subscription held in the slot and clears it.
void UnsubscribeGameEvent(GameEventSubscription* slot);

// The events the game posts and hears.
constexpr size_t kGameEventCount = 48;
extern const char* const kGameEventNames[kGameEventCount];
// Registers every game event; 1 when all were registered.
int RegisterGameEvents();
// Drops the references RegisterGameEvents took.
void UnregisterGameEvents();
