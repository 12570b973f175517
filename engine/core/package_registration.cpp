#include "engine/core/package_registration.h"

#include "platform/kernel/log/messages.h"

namespace {

// Only a few kinds of work wait for the window: the collision trees' refits today.
constexpr int kMaxFinishes = 8;

bool g_open = false;
PackageRegistrationFinish g_finishes[kMaxFinishes] = {};
int g_finishCount = 0;

} // namespace

void BeginPackageRegistration()
{
    g_open = true;
}

void EndPackageRegistration()
{
    g_open = false;
    // A finish may defer nothing more (the window is closed), so the list is final here.
    const int count = g_finishCount;
    g_finishCount = 0;
    for (int i = 0; i < count; ++i) {
        PackageRegistrationFinish finish = g_finishes[i];
        g_finishes[i] = nullptr;
        finish();
    }
}

bool PackageRegistrationOpen()
{
    return g_open;
}

void FinishWhenPackageRegistrationEnds(PackageRegistrationFinish finish)
{
    for (int i = 0; i < g_finishCount; ++i)
        if (g_finishes[i] == finish)
            return;
    if (g_finishCount == kMaxFinishes) {
        // Not deferred then: it runs at once, as it would outside a registration.
        bkMessage("FinishWhenPackageRegistrationEnds: more than %d kinds of deferred work; finished at once\n",
                  kMaxFinishes);
        finish();
        return;
    }
    g_finishes[g_finishCount++] = finish;
}
