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

// The sources, each named for what it carries. Their numbers, 1 to 18, are the order in which
// the Global mode makes them and ends them, and pick each one's allocation id.
enum FrameworkEventSourceId : int32_t {
    EventSourceSystems = 1,  // framework systems created and destroyed
    EventSourceColours,      // the default colour
    EventSourceMainMenus,    // the main menus' own messages
    EventSourceFlow,         // modes pushed, popped, notified; the stage; shutdown; frame tasks
    EventSourceOnline,       // the online service: achievement notices, its overlay
    EventSourceMenuPages,    // the menu pages' own (the stage tracker and users listen)
    EventSourceSpare,        // made with the others; nothing is sent on it
    EventSourceDialogs,      // screen dialog requests, closings and cancels
    EventSourceFades,        // screen fades asked for and done
    EventSourceUsers,        // the users: lock-outs, user modes and filters, kicks, active users
    EventSourceCursors,      // cursor drivers, show counts, owners and presses
    EventSourcePads,         // pad states, extension devices, controller kinds and maps
    EventSourceSignIn,       // sign-in requests and users signed out
    EventSourceSuspend,      // suspend, exit-game, the pause menu and pad vibration
    EventSourceMenuSystems,  // every menu system stops
    EventSourceBoot,         // the boot screens
    EventSourceModeChanges,  // steps, mode lists and ends of the stack build and changes
    EventSourceTransitions,  // transition requests and progress; a mode change done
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
