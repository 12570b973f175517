#pragma once
// The framework's eighteen event sources: process-wide lists of message listeners through
// which the framework's systems and modes talk. The Global mode creates them when its world
// has loaded and destroys them with itself; before and after, every source is absent and a
// sender sends nothing.
//
// An event source is the maths layer's broadcaster: a list of {listener, value} entries kept
// in the order they were added (framework listeners all have priority 0), delivering a message
// at once to every listener whose handlers take its type.

#include "maths/dispatcher.h"

#include <cstdint>

using FrameworkEventSource = CMessageBroadcaster;

// The sources by number; the numbers are the sources' names.
enum FrameworkEventSourceId : int32_t {
    EventSource1 = 1,  // system created and destroyed
    EventSource2,      // default colours
    EventSource3,      // main menus
    EventSource4,      // modes pushed, popped and notified; stage; shutdown notice; frame tasks
    EventSource5,      // achievement notices
    EventSource6,
    EventSource7,
    EventSource8,
    EventSource9,  // screen fades
    EventSource10,
    EventSource11,
    EventSource12,
    EventSource13,
    EventSource14,  // suspend and exit-game
    EventSource15,  // menu systems stop
    EventSource16,  // boot states
    EventSource17,  // mode steps, lists and finished changes
    EventSource18,  // transitions and change done
};

constexpr int32_t kFrameworkEventSourceCount = 18;
// Each source is made with room for this many listeners (it grows past them).
constexpr uint32_t kFrameworkEventSourceCapacity = 10;

// The framework allocation id each source is made under; 0 outside 1 to 18.
int32_t GetFrameworkEventSourceAllocId(int32_t source);

// The live source, or null (not created yet, destroyed, or a number outside 1 to 18).
FrameworkEventSource* GetFrameworkEventSource(int32_t source);

// Makes one source under its allocation id; a source already there is replaced (the new one
// made first, then the old one deleted). A failed allocation leaves the source absent.
// Answers the new source or null.
FrameworkEventSource* CreateFrameworkEventSource(int32_t source);
// Deletes one source (clearing it first); nothing when it is absent.
void DestroyFrameworkEventSource(int32_t source);
// All eighteen in order, 1 to 18: what the Global mode does when its main sector has loaded.
void CreateFrameworkEventSources();
// All eighteen in order, 1 to 18: what the Global mode does when it goes.
void DestroyFrameworkEventSources();

// Delivers the message to every listener of the source. False when the source is absent or
// no listener took it.
bool SendFrameworkEvent(int32_t source, const Delegate& message);
// Adds a listener to the source with the value (a listener already there stays once). False
// when the source is absent.
bool AddFrameworkEventListener(int32_t source, CMessageDispatcher* listener, uint32_t value);
// Takes the listener off the source; false when the source is absent.
bool RemoveFrameworkEventListener(int32_t source, CMessageDispatcher* listener);
