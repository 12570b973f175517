#include "framework/online/online_session_stand_in.h"

namespace {

constexpr char kSessions[] = "the online session system";

constinit StandInSlot<OnlineSessionPort> g_port;

} // namespace

void OnlineSessionPort::Initialise(OnlineSystem*, CQSector*, FrameworkSectorList*)
{
    initialise_.Tell("OnlineSessionPort::Initialise", kSessions, "no session set up");
}

void OnlineSessionPort::Update(OnlineSystem*)
{
    update_.Tell("OnlineSessionPort::Update", kSessions, "no session updated");
}

void OnlineSessionPort::Shutdown(OnlineSystem*)
{
    shutdown_.Tell("OnlineSessionPort::Shutdown", kSessions, "no session ended");
}

bool OnlineSessionPort::IsSessionInProgress(const OnlineSystem*)
{
    isSessionInProgress_.Tell("OnlineSessionPort::IsSessionInProgress", kSessions, "no session is in progress");
    return false;
}

uint32_t OnlineSessionPort::SessionIdentity(const OnlineSystem*)
{
    sessionIdentity_.Tell("OnlineSessionPort::SessionIdentity", kSessions, "the session identity is 0");
    return 0;
}

OnlineSessionPort& GetOnlineSessionPort()
{
    return g_port.Get();
}

OnlineSessionPort* SetOnlineSessionPort(OnlineSessionPort* port)
{
    return g_port.Set(port);
}
