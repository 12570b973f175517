#pragma once
// The player's messages: what its behaviour and its components tell each other through the
// player's hub. Each is a typed message whose payload is plain members.

#include "maths/typed_message.h"

#include <cstdint>

class CWendralPlayer;
class CTrick;

#define WENDRAL_PLAYER_MESSAGE(name)                                                                                   \
    class name : public TypedDelegate<name> {                                                                          \
    };

// The active flag SetActive stored.
class PlayerMessage_ActiveChanged : public TypedDelegate<PlayerMessage_ActiveChanged> {
public:
    int32_t active = 0;
};
class PlayerMessage_TrickPerformed : public TypedDelegate<PlayerMessage_TrickPerformed> {
public:
    CTrick* trick = nullptr;
};
// To the credited killer: the player it killed.
class PlayerMessage_Fragged : public TypedDelegate<PlayerMessage_Fragged> {
public:
    CWendralPlayer* victim = nullptr;
};
// To the victim: its credited killer, or null.
class PlayerMessage_Died : public TypedDelegate<PlayerMessage_Died> {
public:
    CWendralPlayer* killer = nullptr;
};
class PlayerMessage_Sliding : public TypedDelegate<PlayerMessage_Sliding> {
public:
    int32_t value = 0;
};
// 1 attached, 0 let go.
class PlayerMessage_AttachChanged : public TypedDelegate<PlayerMessage_AttachChanged> {
public:
    int32_t attached = 0;
};

// What a rumble request asks of the controller; the sender sets these two words only.
struct PlayerRumbleDescriptor {
    uint32_t strength = 0;
    uint32_t mode = 0;
};
// Asks the human input for a controller rumble; no descriptor rumbles gently.
class PlayerMessage_Rumble : public TypedDelegate<PlayerMessage_Rumble> {
public:
    const PlayerRumbleDescriptor* descriptor = nullptr;
    int32_t unused = 0;
    uint32_t durationMs = 0;
};

WENDRAL_PLAYER_MESSAGE(PlayerMessage_StopRumble)
WENDRAL_PLAYER_MESSAGE(PlayerMessage_Reset)
WENDRAL_PLAYER_MESSAGE(PlayerMessage_Spawned)
WENDRAL_PLAYER_MESSAGE(PlayerMessage_Detached)
WENDRAL_PLAYER_MESSAGE(PlayerMessage_SpawnAnim)
WENDRAL_PLAYER_MESSAGE(PlayerMessage_KnockedOff)
WENDRAL_PLAYER_MESSAGE(PlayerMessage_KnockedOffDone)
WENDRAL_PLAYER_MESSAGE(PlayerMessage_Unstick)
WENDRAL_PLAYER_MESSAGE(PlayerMessage_ChargeSpent)
WENDRAL_PLAYER_MESSAGE(PlayerMessage_GaugeSpent)
WENDRAL_PLAYER_MESSAGE(PlayerMessage_ReverseRequested)
WENDRAL_PLAYER_MESSAGE(PlayerMessage_AttachAnim)
WENDRAL_PLAYER_MESSAGE(PlayerMessage_AttachAnim2)
WENDRAL_PLAYER_MESSAGE(PlayerMessage_DirectionChanged)
WENDRAL_PLAYER_MESSAGE(PlayerMessage_Killed)
WENDRAL_PLAYER_MESSAGE(PlayerMessage_KilledByTrigger)

#undef WENDRAL_PLAYER_MESSAGE
