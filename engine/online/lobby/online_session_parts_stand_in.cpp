#include "engine/online/lobby/online_session_parts_stand_in.h"

namespace {

constexpr char kMessages[] = "the online session messages";
constexpr char kMachine[] = "the online session state machine";
constexpr char kUploader[] = "the leaderboard uploader";

constinit StandInSlot<OnlineSessionPartsPort> g_port;

} // namespace

void OnlineSessionPartsPort::TableSyncSetBuffer(uint8_t*, int)
{
    tableSync_.Tell("OnlineTableSync_SetBuffer", kMessages, "no table synchronisation buffer is kept");
}

void OnlineSessionPartsPort::HostHandleSessionMessage(NetContext*, uint8_t*)
{
    hostMessage_.Tell("OnlineHostHandleSessionMessage", kMessages, "the message is not handled");
}

void OnlineSessionPartsPort::HandleSessionMessage(NetContext*, uint8_t*)
{
    message_.Tell("OnlineHandleSessionMessage", kMessages, "the message is not handled");
}

void OnlineSessionPartsPort::SendPlayerDescription(OnlineUserRecord*)
{
    description_.Tell("OnlineSendPlayerDescription", kMessages, "no player description is sent");
}

void OnlineSessionPartsPort::PlayerStatusUpdate()
{
    playerStatus_.Tell("OnlinePlayerStatus_Update", kMachine, "no player status is updated");
}

void OnlineSessionPartsPort::RequestLocalSlot()
{
    localSlot_.Tell("OnlineRequestLocalSlot", kMachine, "no local slot is asked for");
}

void OnlineSessionPartsPort::StopGameClient()
{
    stopClient_.Tell("OnlineStopGameClient", kMachine, "no client game is stopped");
}

void OnlineSessionPartsPort::LobbyRejectedNotice()
{
    rejected_.Tell("OnlineLobby_RejectedNotice", kMachine, "the rejection is not shown");
}

void OnlineSessionPartsPort::RequestLocalUserRefresh()
{
    localUser_.Tell("OnlineLocalUser_Refresh", "the online update", "the local user record is not rebuilt");
}

bool OnlineSessionPartsPort::ClearUploaderScoreMarks()
{
    uploader_.Tell("OnlineLeaderboards_ClearScoreMarks", kUploader, "there is no uploader");
    return false;
}

OnlineSessionPartsPort& GetOnlineSessionParts()
{
    return g_port.Get();
}

OnlineSessionPartsPort* SetOnlineSessionParts(OnlineSessionPartsPort* port)
{
    return g_port.Set(port);
}
