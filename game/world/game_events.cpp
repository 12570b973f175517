#include "game/world/game_events.h"

#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

// The kernel hands the slot back as the client's user value.
void CallSubscriber(const char* eventName, const char* parameter, const EventPayload* data, uintptr_t userValue)
{
    const auto* slot = reinterpret_cast<const GameEventSubscription*>(userValue);
    const void* record = data != nullptr ? reinterpret_cast<const void*>(data->wide[kGameEventDataWord]) : nullptr;
    slot->callback(eventName, parameter, record, slot->context);
}

} // namespace

const char* const kGameEventNames[kGameEventCount] = {
    "OnGameStart",
    "OnGameEnd",
    "OnRoundChangeStart",
    "OnRoundChangeEnd",
    "OnLevelComplete",
    "OnPlayerJoin",
    "OnPlayerSpawn",
    "OnPlayerDeath",
    "OnPlayerWaitForRespawn",
    "OnPlayerTeleport",
    "OnPlayerAttach",
    "OnPlayerCollide",
    "OnPlayerTrick",
    "OnPlayerScoreUpdate",
    "OnPlayerFragCountUpdate",
    "OnPlayerPickupCountUpdate",
    "OnChangeRotationDirection",
    "OnTrickFx",
    "OnRevenge",
    "OnKillInARow",
    "OnFastKillInARow",
    "OnMyBestVictim",
    "OnBeamCollisionFx",
    "OnPickUpPickedUp",
    "OnWorldUnlock",
    "OnWorldUnlockPopUp",
    "OnSpeakerSound",
    "OnCharacterSelect",
    "OnAudioStreamPlay",
    "OnAudioStreamStop",
    "OnAudioStreamStopAll",
    "OnAudioStreamStopAllExceptOne",
    "OnBGMPause",
    "OnStopSoundsById",
    "OnMultiEndPopup",
    "OnStatisticMulti",
    "OnGlobalRankingMulti",
    "OnNotifyGameEnd",
    "OnTimerNearEnd",
    "OnPlayWorldUnlockAnimation",
    "OnPlayPartialScoreAnimation",
    "OnPlayFinalScoreAnimation",
    "OnPlayBronzeHelmetAnimation",
    "OnPlaySilverHelmetAnimation",
    "OnPlayGoldHelmetAnimation",
    "OnPlayDiamondHelmetAnimation",
    "OnBecameFirst",
    "OnBecameSecond",
};

void GameEventSubscription::Release()
{
    UnsubscribeGameEvent(this);
}

namespace {

int Post(uint32_t hash, const char* eventName, const char* parameter, const void* data)
{
    if (data == nullptr)
        return bkGenerateEventHashed(hash, eventName, parameter, nullptr, 1);
    EventPayload payload{};
    const auto address = reinterpret_cast<uintptr_t>(data);
    payload.wide[kGameEventDataWord] = address;
    // The 16 bytes keep the address's low word, as every payload keeps its address fields.
    for (int i = 0; i < 4; ++i)
        payload.bytes[i] = uint8_t(address >> (8 * i));
    return bkGenerateEventHashed(hash, eventName, parameter, &payload, 1);
}

} // namespace

const GameEventName kPlayerScoreUpdateEvent{"OnPlayerScoreUpdate"};

GameEventName::GameEventName(const char* text) : name(text), hash(text != nullptr ? HashName(text) : 0) {}

int PostGameEvent(const char* eventName, const char* parameter, const void* data)
{
    if (eventName == nullptr)
        return 0;
    return Post(HashName(eventName), eventName, parameter, data);
}

int PostGameEvent(const GameEventName& event, const char* parameter, const void* data)
{
    if (event.name == nullptr)
        return 0;
    return Post(event.hash, event.name, parameter, data);
}

int SubscribeGameEvent(const char* eventName, GameEventSubscription* slot, GameEventCallback callback, void* context)
{
    if (slot == nullptr) {
        bkMessage("SubscribeGameEvent: no subscription slot for '%s'\n", eventName != nullptr ? eventName : "[NULL]");
        return 0;
    }
    slot->Release();
    if (eventName == nullptr || eventName[0] == 0 || callback == nullptr) {
        bkMessage("SubscribeGameEvent: an event name and a callback are needed\n");
        return 0;
    }
    // Registering again would only add a reference that nothing drops.
    if (bkFindEvent(HashName(eventName)) == nullptr && !bkRegisterEvent(eventName)) {
        bkMessage("SubscribeGameEvent: cannot register '%s'\n", eventName);
        return 0;
    }
    slot->callback = callback;
    slot->context = context;
    slot->client = bkAddEventCallback(eventName, &CallSubscriber, reinterpret_cast<uintptr_t>(slot), 1);
    if (slot->client == nullptr) {
        bkMessage("SubscribeGameEvent: cannot subscribe to '%s'\n", eventName);
        slot->callback = nullptr;
        slot->context = nullptr;
        return 0;
    }
    return 1;
}

void UnsubscribeGameEvent(GameEventSubscription* slot)
{
    if (slot == nullptr)
        return;
    bkRemoveEventClient(&slot->client);
    slot->callback = nullptr;
    slot->context = nullptr;
}

int RegisterGameEvents()
{
    int all = 1;
    for (const char* name : kGameEventNames)
        all &= bkRegisterEvent(name) != 0 ? 1 : 0;
    return all;
}

void UnregisterGameEvents()
{
    for (const char* name : kGameEventNames)
        bkDeleteEvent(name);
}
