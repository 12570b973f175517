#include "game/modes/multi_end_screen.h"

#include "engine/core/interface_variables.h"
#include "game/player/player_statistics.h"
#include "game/player/wendral_player.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstdio>

namespace {

const char* const kValueNameFormats[kEndMultiValueKinds] = {"P%c_POINTS", "P%c_MAXFRAGS", "P%c_MAXPICKUPSTAKEN"};

} // namespace

CWendralEndMulti::CWendralEndMulti(CQWorldNode* owner) : CWendralBehaviour(owner) {}

CWendralEndMulti::~CWendralEndMulti()
{
    ended_.Release();
    char name[kEndMultiNameLength];
    for (int32_t kind = 0; kind < kEndMultiValueKinds; ++kind)
        for (int32_t player = 0; player < kGamePlayerCount; ++player)
            if (registered[kind][player] && g_interfaceVariables != nullptr && VariableName(kind, player, name))
                g_interfaceVariables->Remove(name);
}

uint32_t CWendralEndMulti::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralEndMulti::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

int CWendralEndMulti::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage == 2 && !ready) {
        ready = true;
        Refresh();
        Publish();
        SubscribeGameEvent("OnNotifyGameEnd", &ended_, &OnGameEnded, this);
    }
    return result;
}

bool CWendralEndMulti::VariableName(int32_t valueKind, int32_t playerIndex, char out[kEndMultiNameLength])
{
    if (valueKind < 0 || valueKind >= kEndMultiValueKinds || playerIndex < 0 || playerIndex >= kGamePlayerCount)
        return false;
    std::snprintf(out, kEndMultiNameLength, kValueNameFormats[valueKind], char('1' + playerIndex));
    return true;
}

bool CWendralEndMulti::Published(int32_t valueKind)
{
    return valueKind == 2;
}

void CWendralEndMulti::Refresh()
{
    for (int32_t player = 0; player < kGamePlayerCount; ++player) {
        const PlayerStatistics* statistics = StatisticsOf(WendralPlayerAt(player));
        values[0][player] = statistics != nullptr ? statistics->block.points : 0;
        values[1][player] = statistics != nullptr ? statistics->block.frags : 0;
        values[2][player] = statistics != nullptr ? statistics->block.pickupsTaken : 0;
    }
}

void CWendralEndMulti::Publish()
{
    if (g_interfaceVariables == nullptr) {
        bkMessage("CWendralEndMulti::Notify: no interface variables; nothing is published\n");
        return;
    }
    char name[kEndMultiNameLength];
    for (int32_t kind = 0; kind < kEndMultiValueKinds; ++kind)
        for (int32_t player = 0; player < kGamePlayerCount; ++player) {
            if (!Published(kind) || registered[kind][player] || !VariableName(kind, player, name))
                continue;
            registered[kind][player] =
                g_interfaceVariables->RegisterInt(name, &values[kind][player], 0, kEndMultiValueMaximum, 0, 1) != 0;
            if (!registered[kind][player])
                bkMessage("CWendralEndMulti::Notify: %s could not be registered (taken, or no room)\n", name);
        }
}

void CWendralEndMulti::OnGameEnded(const char*, const char*, const void*, void* context)
{
    static_cast<CWendralEndMulti*>(context)->Refresh();
}
