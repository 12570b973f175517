#pragma once
// The profile set's change notice as the lobbies hear it: each entry a user whose profile took
// a sign-in state (bit 0 of the entry's flags: the entry is only told, not bound).

#include "maths/typed_message.h"

#include <cstdint>

class CUser;

struct ProfileChangeEntry {
    CUser* user;
    int32_t state;
    uint32_t flags;
    int32_t padId;
};

// On EventSourceSignIn.
class ProfilesChangedMessage : public TypedDelegate<ProfilesChangedMessage> {
public:
    ProfilesChangedMessage(const ProfileChangeEntry* e, uint32_t n) : entries(e), count(n) {}
    const ProfileChangeEntry* entries;
    uint32_t count;
};

// On EventSourceSpare: the designer asks to kick the player of the online lobby's slot.
class KickUserMessage : public TypedDelegate<KickUserMessage> {
public:
    explicit KickUserMessage(int32_t s) : slot(s) {}
    int32_t slot;
};

// On EventSourceSignIn: the post-lobby page was left; the leaderboards may be read again.
class LeaderboardRequestNotice : public TypedDelegate<LeaderboardRequestNotice> {};
