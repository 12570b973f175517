#pragma once
// The lobby pages' own messages: the designer's kick request and the post-lobby's leaving.

#include "maths/typed_message.h"

#include <cstdint>

// On EventSourceSpare: the designer asks to kick the player of the online lobby's slot.
class KickUserMessage : public TypedDelegate<KickUserMessage> {
public:
    explicit KickUserMessage(int32_t s) : slot(s) {}
    int32_t slot;
};

// On EventSourceSignIn: the post-lobby page was left; the leaderboards may be read again.
class LeaderboardRequestNotice : public TypedDelegate<LeaderboardRequestNotice> {};
