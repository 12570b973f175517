#pragma once
// What the lobbies, the peer-to-peer link and the session messages ask of the online layer's
// parts that are not built yet: the session state machine (local slot requests, the start
// and stop of a client's game, the rejected-join notice), the leaderboard uploader (its score
// marks) and the online update's local-user refresh. Until those parts install the port, the
// stand-in does nothing and each of its calls says so once in the debug log.

#include <cstdint>

#include "engine/core/port_slot.h"

class OnlineSessionPartsPort {
public:
    virtual ~OnlineSessionPartsPort() = default;

    // Session state machine.
    virtual void RequestLocalSlot();
    virtual void StartGameClient();
    virtual void StopGameClient();
    virtual void LobbyRejectedNotice();
    // Online start and update: the local user record is rebuilt on the next update.
    virtual void RequestLocalUserRefresh();
    // Leaderboard uploader: clears its score marks; false when there is no uploader.
    virtual bool ClearUploaderScoreMarks();

private:
    StandInNotice localSlot_;
    StandInNotice startClient_;
    StandInNotice stopClient_;
    StandInNotice rejected_;
    StandInNotice localUser_;
    StandInNotice uploader_;
};

OnlineSessionPartsPort& GetOnlineSessionParts();
// Installs a port (null restores the stand-in); answers the previous one.
OnlineSessionPartsPort* SetOnlineSessionParts(OnlineSessionPartsPort* port);
