#pragma once
// A player's message hub: the channel through which the player's messages reach every
// dispatcher registered with it (its components, visuals, HUD markers, sound managers), in
// descending priority, equal priorities in the order they were added.

#include "maths/dispatcher.h"

#include <cstdint>

class MessageHub : public CMessageBroadcaster {
public:
    // Room for the listeners of a player without growing: components, visuals and managers.
    static constexpr uint32_t kReserve = 16;

    // Listeners are held in the default heap.
    MessageHub();
    explicit MessageHub(AllocParams params);

    // Delivers the message to every listener's dispatch in list order; true when any answered
    // true. The flag is the caller's (1) and is not read.
    bool Post(const Delegate* message, uint32_t flag = 1) { return Broadcast(message, flag); }
    // AddListener (listener, value): appends unless present, raises the listener's use count
    // (its RegistrationCount) and keeps the order. RemoveListener lowers it again. Both are
    // the broadcaster's.

    // Delivery is synchronous: nothing is ever held back to flush.
    void Flush() {}
};
