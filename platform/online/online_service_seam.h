#pragma once
// What tests change in the online service: more identities in one process (scripted peers,
// each with its own directory connection, UDP port, registrations and callback queue; the
// getters and SteamAPI_RunCallbacks serve the selected one) and injected failures. The real
// service is the fallback: nothing here changes a process that never calls it.

#include <cstdint>

#include "platform/online/online_startup.h"

// Identity 0 is the one SteamAPI_Init makes.
constexpr int kOnlineMaxIdentities = 8;

// Connects another identity with its own start-up record; its index, or -1 when it cannot
// (no directory, all in use, service not initialised).
int OnlineServiceAddIdentity(const OnlineServiceStartup& startup);
void OnlineServiceRemoveIdentity(int index);
// The identity the getters and the dispatch serve; false for an index without one.
bool OnlineServiceSelectIdentity(int index);
int OnlineServiceSelectedIdentity();

struct OnlineServiceFaults {
    // The next n call results arrive with the I/O-failure flag (and no data).
    int ioFailures = 0;
    // The next n lobby creations / entries are refused by the directory's answer.
    int refuseCreates = 0;
    int refuseEnters = 0;
    // The next n peer packets sent are lost on the way.
    int dropPackets = 0;
    // The next n statistics requests answer 1101 with a failure (2).
    int statsFailures = 0;
    // The next n stores answer 1102 with no connection (3), storing nothing.
    int storeNoConnection = 0;
    // The next n board finds answer "not found".
    int unknownBoards = 0;
};
// For the selected identity; replaces what was left of earlier faults.
void OnlineServiceInjectFaults(const OnlineServiceFaults& faults);
// Closes the selected identity's directory connection as if the directory had gone.
void OnlineServiceLoseDirectory();

// Counts of the selected identity.
struct OnlineServiceCounts {
    int overlayPages;      // OpenOverlayPage calls
    int droppedDatagrams;  // datagrams thrown away: not ours, not for us, forged, queue full
    int heldDatagrams;     // waiting, of accepted peers and not
    char lastOverlayPage[32];  // the page the last OpenOverlayPage asked for
};
OnlineServiceCounts OnlineServiceGetCounts();
// The selected identity's UDP port (host order), 0 without one.
uint16_t OnlineServiceUdpPort();

// The offline line is written once a process; a test that wants to see it again resets that.
void OnlineServiceResetOfflineNotice();

// Queues a forged call result or callback for the selected identity, as if it came from the
// directory (outside input for the fuzz cases); the bytes are cut to kOnlineMaxEventData.
void OnlineServiceInjectEvent(int callbackId, bool isResult, uint64_t handle, bool ioFailure, const void* data,
                              int size);
// Hands out the next call handle the service would use, for a forged call result.
uint64_t OnlineServiceNextHandle();
