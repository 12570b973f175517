#pragma once
// The player's contact messages: what its collision listener hands the wall handling each
// frame, and what the responses tell the player's effects, animation, sounds, HUD and
// statistics. Records travel by address; they live until the post returns.

#include "game/world/contact_tracking.h"
#include "maths/maths_types.h"
#include "maths/typed_message.h"

#include <cstdint>

class CPickUp;
class CQBehaviour;
class CQWorldNode;
class CWendralPlayer;

class PlayerMessage_ContactSummary : public TypedDelegate<PlayerMessage_ContactSummary> {
public:
    ContactSummary* summary = nullptr;
};
class PlayerMessage_ContactsProcessed : public TypedDelegate<PlayerMessage_ContactsProcessed> {
public:
    ContactSummary* summary = nullptr;
};

#define WENDRAL_CONTACT_MESSAGE(name)                                                                                  \
    class name : public TypedDelegate<name> {                                                                          \
    public:                                                                                                            \
        ContactRecord* record = nullptr;                                                                               \
    };
WENDRAL_CONTACT_MESSAGE(PlayerMessage_PlayerContact)
WENDRAL_CONTACT_MESSAGE(PlayerMessage_RopeContact)
WENDRAL_CONTACT_MESSAGE(PlayerMessage_PickUpContact)
WENDRAL_CONTACT_MESSAGE(PlayerMessage_ProjectileContact)
WENDRAL_CONTACT_MESSAGE(PlayerMessage_BrickContact)
WENDRAL_CONTACT_MESSAGE(PlayerMessage_WallContact)
WENDRAL_CONTACT_MESSAGE(PlayerMessage_SolidContact)
// The player's rope touched a wall, or a solid surface that is no pickup: its listener's record.
WENDRAL_CONTACT_MESSAGE(PlayerMessage_RopeHitWall)
WENDRAL_CONTACT_MESSAGE(PlayerMessage_RopeHitSolid)
#undef WENDRAL_CONTACT_MESSAGE

class PlayerMessage_PlayerCollision : public TypedDelegate<PlayerMessage_PlayerCollision> {
public:
    CWendralPlayer* other = nullptr;
    Vector4 point = {0.0f, 0.0f, 0.0f, 0.0f};
};
class PlayerMessage_HitPlayer : public TypedDelegate<PlayerMessage_HitPlayer> {
public:
    CWendralPlayer* other = nullptr;
    Vector4 point = {0.0f, 0.0f, 0.0f, 0.0f};
    float ownMass = 0.0f;
    float otherMass = 0.0f;
};
class PlayerMessage_PickedUp : public TypedDelegate<PlayerMessage_PickedUp> {
public:
    CPickUp* pickUp = nullptr;
};
class PlayerMessage_PickUpTaken : public TypedDelegate<PlayerMessage_PickUpTaken> {
public:
    CPickUp* pickUp = nullptr;
};
// To the player who cut a rope: where, and whose rope.
class PlayerMessage_CutRope : public TypedDelegate<PlayerMessage_CutRope> {
public:
    Vector4 point = {0.0f, 0.0f, 0.0f, 0.0f};
    CWendralPlayer* owner = nullptr;
};
// To the player whose own rope was cut: where, and by what.
class PlayerMessage_RopeCut : public TypedDelegate<PlayerMessage_RopeCut> {
public:
    Vector4 point = {0.0f, 0.0f, 0.0f, 0.0f};
    CQWorldNode* touched = nullptr;
};
class PlayerMessage_WallImpact : public TypedDelegate<PlayerMessage_WallImpact> {
public:
    CQBehaviour* wall = nullptr;  // the wall's prop, or null
    Vector4 point = {0.0f, 0.0f, 0.0f, 0.0f};
    Vector4 normal = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t isNew = 0;
};

#define WENDRAL_CONTACT_NOTICE(name)                                                                                   \
    class name : public TypedDelegate<name> {                                                                          \
    };
WENDRAL_CONTACT_NOTICE(PlayerMessage_PlayerBump)
WENDRAL_CONTACT_NOTICE(PlayerMessage_Collided)
WENDRAL_CONTACT_NOTICE(PlayerMessage_ChargeShield)
WENDRAL_CONTACT_NOTICE(PlayerMessage_GaugeShield)
WENDRAL_CONTACT_NOTICE(PlayerMessage_Stunned)
WENDRAL_CONTACT_NOTICE(PlayerMessage_TouchedRope)
WENDRAL_CONTACT_NOTICE(PlayerMessage_SwitchUsed)
WENDRAL_CONTACT_NOTICE(PlayerMessage_Bounced)
WENDRAL_CONTACT_NOTICE(PlayerMessage_BounceImpact)
WENDRAL_CONTACT_NOTICE(PlayerMessage_WallBounce)
WENDRAL_CONTACT_NOTICE(PlayerMessage_WallSlide)
WENDRAL_CONTACT_NOTICE(PlayerMessage_WallStick)
WENDRAL_CONTACT_NOTICE(PlayerMessage_StickImpact)
#undef WENDRAL_CONTACT_NOTICE
