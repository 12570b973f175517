#pragma once
// Animation events of state nodes: while the advance moves a playing node from one frame to
// another, every event key of the actor's tracks whose frame lies in between is raised.
// Kind 0 goes at once to the kernel's events with a text naming the actor and its node
// (from the worker that advances the actor); kind 1 waits in the actor's own queue until the
// main thread dispatches it to the game's handler after the animation task.

#include <cstdint>

struct Actor;
struct ActorData;
struct ActorAnim;
struct ActorNode;
struct AnimEventKey;
struct AnimStateNode;

// Immediate event text: the actor's and the actor node's addresses (full width, at least
// eight hex digits) and the key's text, cut to the buffer.
constexpr int kAnimEventTextSize = 256;

// (actor, actor node, event, animation, state node, from frame, to frame, deferred flag).
using AnimStateEventHandler = void (*)(Actor* actor, ActorNode* actorNode, const AnimEventKey* event,
                                       const ActorAnim* animation, AnimStateNode* stateNode, int32_t fromFrame,
                                       int32_t toFrame, int deferred);
// Installs the game's handler of deferred events; returns the previous one.
AnimStateEventHandler bSetAnimStateEventHandler(AnimStateEventHandler handler);
AnimStateEventHandler bGetAnimStateEventHandler();

// Event times are whole frames: with `includeStart` low <= time <= high, else low < time <= high.
bool bAnimEventInWindow(const AnimEventKey* event, int32_t low, int32_t high, bool includeStart);
// Raises the events of the actor's tracks (in `tree`, the animation's data) lying between
// the two frames (10 fraction bits, either order, rounded to whole frames).
void bScanAnimEvents(Actor* actor, const ActorData* tree, const ActorAnim* animation, AnimStateNode* stateNode,
                     int32_t fromFrame, int32_t toFrame, bool includeStart);
void bRaiseAnimEvent(const AnimEventKey* event, Actor* actor, ActorNode* actorNode, const ActorAnim* animation,
                     AnimStateNode* stateNode, int32_t fromFrame, int32_t toFrame);
// Hands every pending deferred record to the handler (dropped with a warning when none is
// installed); returns the number of records walked. The next advance empties the queue.
int bDispatchAnimEvents(Actor* actor);
// The actor's own dispatcher when it has one, else bDispatchAnimEvents; nothing for a null
// actor or an empty queue. Main thread, after the animation task.
void bFlushAnimEvents(Actor* actor);
// Clears actor flag 0x800 (morph weights taken) and empties the deferred queue.
void bResetAnimEventQueue(Actor* actor);
