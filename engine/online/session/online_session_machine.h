#pragma once
// The first pieces of the session state machine that the lobby and game states ask: whether
// the own player record has arrived, whether anybody but this machine plays, the reset of the
// player tables, and the rule by which a platform id (a lobby id) is valid. Main thread.

#include <cstdint>

bool OnlineIsOwnRecordPresent();
bool OnlineNoRemotePlayers();
void OnlinePlayerTables_Reset();
// The account type (bits 52-55) is 1 to 10 and the universe (bits 56-63) 1 to 5; type 1 also
// needs an account number (low 32 bits) and an instance (bits 32-51) of at most 4, type 7 an
// account number and instance 0, type 3 an account number.
bool OnlinePlatformIdValid(uint64_t id);
