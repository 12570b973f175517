#pragma once
// What the lobbies and the peer-to-peer link ask of the online layer's parts that are not
// built yet: the session messages (the table-synchronisation buffer and the handling of
// message packets), the session state machine (player status, local slot requests, the stop
// of a client's game, the rejected-join notice) and the leaderboard uploader (its score
// marks), and the online update's local-user refresh. Until those parts install the port,
// the stand-in does nothing and each of its calls says so once in the debug log.

#include <cstdint>

#include "engine/core/port_slot.h"

struct NetContext;
struct OnlineUserRecord;

class OnlineSessionPartsPort {
public:
    virtual ~OnlineSessionPartsPort() = default;

    // Session messages.
    virtual void TableSyncSetBuffer(uint8_t* buffer, int budget);
    virtual void HostHandleSessionMessage(NetContext* context, uint8_t* packet);
    virtual void HandleSessionMessage(NetContext* context, uint8_t* packet);
    virtual void SendPlayerDescription(OnlineUserRecord* record);
    // Session state machine.
    virtual void PlayerStatusUpdate();
    virtual void RequestLocalSlot();
    virtual void StopGameClient();
    virtual void LobbyRejectedNotice();
    // Online start and update: the local user record is rebuilt on the next update.
    virtual void RequestLocalUserRefresh();
    // Leaderboard uploader: clears its score marks; false when there is no uploader.
    virtual bool ClearUploaderScoreMarks();

private:
    StandInNotice tableSync_;
    StandInNotice hostMessage_;
    StandInNotice message_;
    StandInNotice description_;
    StandInNotice playerStatus_;
    StandInNotice localSlot_;
    StandInNotice stopClient_;
    StandInNotice rejected_;
    StandInNotice localUser_;
    StandInNotice uploader_;
};

OnlineSessionPartsPort& GetOnlineSessionParts();
// Installs a port (null restores the stand-in); answers the previous one.
OnlineSessionPartsPort* SetOnlineSessionParts(OnlineSessionPartsPort* port);
