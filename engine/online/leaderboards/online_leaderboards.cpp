#include "engine/online/leaderboards/online_leaderboards_destroy.h"

namespace {

// The uploader is created by the leaderboards' registration; until one exists there is
// nothing to tear down.
void* g_uploader = nullptr;

} // namespace

void OnlineLeaderboards_Destroy()
{
    g_uploader = nullptr;
}
