#pragma once
// The spine of the online layer: online start (the platform service, the transport reference,
// a zeroed session record, the peer-to-peer link, the idle state), the update once a frame
// (the platform's callbacks, the transport step, the local user record, the platform watch,
// the menu texts and the mode's machine), leaving a session, the shutdown, and the overlay
// and invitation callbacks (331, 333). Main thread; every platform handler runs inside the
// update's SteamAPI_RunCallbacks.

#include <cstdint>

#include "engine/online/service/online_callbacks.h"
#include "engine/online/state/online_state.h"

// Platform status.
constexpr int32_t kOnlinePlatformOffline = 0;
constexpr int32_t kOnlinePlatformOnline = 2;
// Results of the update.
constexpr int32_t kOnlineUpdateIdle = 4;
constexpr int32_t kOnlineUpdateStopMenus = 5;
// Message texts of the platform watch.
constexpr uint32_t kOnlineTextConnectionLost = 0xD341D60F;
constexpr uint32_t kOnlineTextNotConnected = 0xD780CBB8;
constexpr int32_t kOnlineModeMatchMenu = 3;
constexpr int32_t kOnlineStateMatchMenuStop = 32;
constexpr int32_t kOnlineShutdownPauseMs = 1500;
constexpr int kOnlinePrivateSlotSetting = 5;

struct OnlineOverlayCallbacks {
    OnlineCallbackRecord<OnlineOverlayCallbacks, OnlineOverlayActivatedData> overlay{kOnlineOverlayActivated,
                                                                                      kOnlineDataSizeOverlay};
    OnlineCallbackRecord<OnlineOverlayCallbacks, OnlineJoinRequestedData> joinRequested{
        kOnlineJoinRequested, kOnlineDataSizeJoinRequested};
};

// 1 while the platform overlay is open (the active byte of the last overlay callback).
extern uint8_t OnlineOverlayActive;

bool OnlineStart(OnlineStateBlock* block);
int32_t OnlineUpdate();
int OnlineLeaveSession();
void OnlineShutdown();
int32_t OnlineGetPlatformStatus();
bool OnlineIsPlatformRunning();
const char* OnlineGetPersonaName(int localUser);
bool OnlineEnsureReplication();
// Whether a machine of the session has not finished loading: the replicator's waiting mask
// (none without a replicator). Marking this machine loaded starts its replication, which
// tells the host (a client's ready message) or the clients (the host's waiting mask).
bool OnlineIsPeerLoading();
void OnlineMarkPeerLoaded();
// The switch the online notice component turns on; the layer keeps it (off at start-up) and
// acts on nothing else by it yet.
void OnlineSetNoticeHandling(bool on);
bool OnlineIsNoticeHandlingOn();
void OnlineSession_ResetJoin();
bool OnlineRequestEndGame(int keep);
void OnlineLocalUser_Refresh();
// The next update rebuilds the local user record.
void OnlineLocalUser_RequestRefresh();
uint32_t OnlineMenu_UpdateTexts();
void OnlinePlatformWatch();
void OnlineOnJoinRequested(OnlineOverlayCallbacks* owner, OnlineJoinRequestedData* data);

// The pause after the platform's shutdown; tests put a shorter one in (null restores it).
using OnlinePauseHook = void (*)(int32_t milliseconds);
OnlinePauseHook OnlineSetShutdownPause(OnlinePauseHook pause);
