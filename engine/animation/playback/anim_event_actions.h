#pragma once
// What the playback graph reads of an event key's compiled action list: the kind of its first
// action and the event name that action carries. Kept apart from the playback headers, whose
// play-mode names the feature headers use for their own values.

#include <cstdint>

struct AnimEventKey;

// The two actions the playback graph tells apart; the feature families register them.
constexpr uint32_t kAnimGraphEventHash = 0xaaff82cc;   // HashName("faAnimGraphEvent")
constexpr uint32_t kTransitionPointHash = 0xa824459f;  // HashName("faTransitionPoint")

constexpr int32_t kAnimEventActionOther = 0;
constexpr int32_t kAnimEventActionGraphEvent = 1;       // first action faAnimGraphEvent
constexpr int32_t kAnimEventActionTransitionPoint = 2;  // first action faTransitionPoint

// The kind of a key's action list: by the name hash of its first action; 0 without a
// compiled list.
int32_t AnimEventKindOf(const AnimEventKey* key);
// The event name the first action of a key carries, or null when it has no text parameter
// that ends inside its field.
const char* AnimEventNameOf(const AnimEventKey* key);
