#include "engine/online/lobby/online_session_parts_stand_in.h"

namespace {

constexpr char kMachine[] = "the online session state machine";
constexpr char kUploader[] = "the leaderboard uploader";

constinit StandInSlot<OnlineSessionPartsPort> g_port;

} // namespace

void OnlineSessionPartsPort::RequestLocalSlot()
{
    localSlot_.Tell("OnlineRequestLocalSlot", kMachine, "no local slot is asked for");
}

void OnlineSessionPartsPort::StartGameClient()
{
    startClient_.Tell("OnlineStartGameClient", kMachine, "no client game is started");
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
