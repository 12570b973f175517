#pragma once
// The EAX 2.0 listener property set as the extension publishes it: the set's identifier, the
// property numbers the sound layer uses and the deferred bit.

#include <windows.h>

#include <cstdint>

// DSPROPSETID_EAX20_ListenerProperties.
inline constexpr GUID kEaxListenerProperties = {0x0306a6a8, 0xb224, 0x11d2, {0x99, 0xe5, 0x00, 0x00, 0xe8, 0xd8, 0xc7, 0x22}};

// Property numbers of the listener set; 0 (no property, no data) commits deferred settings.
constexpr uint32_t kEaxListenerCommit = 0;
constexpr uint32_t kEaxListenerAllParameters = 1;
constexpr uint32_t kEaxListenerRoom = 2;
// Or'ed into a property number: hold the change until the next commit.
constexpr uint32_t kEaxListenerDeferred = 0x80000000u;
