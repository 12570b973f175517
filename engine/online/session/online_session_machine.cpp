#include "engine/online/session/online_session_machine.h"

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/session/online_session_messages.h"
#include "engine/online/state/online_state.h"
#include "engine/online/transport/net_transport.h"

namespace {

constexpr uint32_t kOptionNoRemoteCheck = 0x8;
constexpr uint32_t kAccountIndividual = 1;
constexpr uint32_t kAccountGameServer = 3;
constexpr uint32_t kAccountChat = 7;
constexpr uint32_t kAccountLastType = 10;
constexpr uint32_t kLastUniverse = 5;
constexpr uint32_t kMostDesktopInstance = 4;

} // namespace

bool OnlineIsOwnRecordPresent()
{
    if (OnlineIsHost())
        return true;
    const OnlineSession* session = OnlineGetSession();
    if (session == nullptr || session->transportContext == nullptr)
        return false;
    const int own = NetOwnIndex(session->transportContext);
    for (const OnlineUserRecord& record : session->tableA)
        if (record.active != 0 && record.transportIndex == own)
            return true;
    return false;
}

bool OnlineNoRemotePlayers()
{
    const OnlineStateBlock* block = OnlineGetStateBlock();
    const OnlineSession* session = OnlineGetSession();
    if (block != nullptr && (block->optionFlags & kOptionNoRemoteCheck) != 0)
        return false;
    if (session == nullptr)
        return true;
    for (const OnlineUserRecord& record : session->tableA)
        if (record.slotState == uint32_t(kOnlineSlotStateInSession) && record.transportIndex != kNetIndexHost)
            return false;
    return true;
}

void OnlinePlayerTables_Reset()
{
    if (OnlineStateBlock* block = OnlineGetStateBlock()) {
        block->playerMasks[kOnlineMaskPresent] = 0;
        block->playerMasks[kOnlineMaskPresentChanged] = 0;
    }
    if (OnlineSession* session = OnlineGetSession()) {
        for (OnlineUserRecord& record : session->tableA)
            record = OnlineUserRecord{};
        session->tableAValid = 0;
        session->tableBValid = 0;
        session->peerCount = 0;
    }
    if (OnlineLobbyObject* lobby = OnlineGetLobby())
        OnlineTableSync_SetBuffer(&lobby->tableSync, kOnlineTableSyncBudget);
}

bool OnlinePlatformIdValid(uint64_t id)
{
    const uint32_t account = uint32_t(id);
    const uint32_t instance = uint32_t(id >> 32) & 0xFFFFF;
    const uint32_t type = uint32_t(id >> 52) & 0xF;
    const uint32_t universe = uint32_t(id >> 56);
    if (type < kAccountIndividual || type > kAccountLastType || universe < 1 || universe > kLastUniverse)
        return false;
    switch (type) {
    case kAccountIndividual:
        return account != 0 && instance <= kMostDesktopInstance;
    case kAccountChat:
        return account != 0 && instance == 0;
    case kAccountGameServer:
        return account != 0;
    default:
        return true;
    }
}
