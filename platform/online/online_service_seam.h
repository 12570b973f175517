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
};
OnlineServiceCounts OnlineServiceGetCounts();
// The selected identity's UDP port (host order), 0 without one.
uint16_t OnlineServiceUdpPort();

// The offline line is written once a process; a test that wants to see it again resets that.
void OnlineServiceResetOfflineNotice();
