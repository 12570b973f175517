#pragma once
// The lobby pages' own messages: the post-lobby's leaving.

#include "maths/typed_message.h"

#include <cstdint>

// On EventSourceSignIn: the post-lobby page was left; the leaderboards may be read again.
class LeaderboardRequestNotice : public TypedDelegate<LeaderboardRequestNotice> {};
