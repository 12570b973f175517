#pragma once
// The lobby pages' own messages: the post-lobby's leaving.

#include "framework/online/online_messages.h"
#include "maths/typed_message.h"

#include <cstdint>

// On EventSourceSignIn when the post-lobby page is left: LeaderboardRequestNotice of
// framework/online/online_messages.h.
