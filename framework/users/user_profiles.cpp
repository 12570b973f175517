#include "framework/users/user_profiles.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/modes/platform_overlay_monitor.h"
#include "framework/users/lock_monitor.h"
#include "maths/dispatcher.h"

#include <new>

namespace {

CUser* g_screenDialogUser = nullptr;
GlobalMonitorBusyTest g_globalMonitorBusy = nullptr;

// The mode steps the sign-in watcher follows come on this source.
constexpr int32_t kProfileSource = EventSourceModeChanges;

} // namespace

ProfileManager::ProfileManager(uint32_t profileCount)
{
    profiles_ = new (std::nothrow) UserProfile[profileCount];
    count_ = profiles_ != nullptr ? profileCount : 0;
    listener_ = NewInFrameworkHeap<CMessageDispatcher>(kFrameworkAllocUsers, kHandlerCapacity,
                                                       GetFrameworkAllocParams(kFrameworkAllocUsers), int32_t(0));
    if (listener_ == nullptr)
        return;
    AddFrameworkEventListener(kProfileSource, listener_, 0);
    watcher_ = NewInFrameworkHeap<SignInWatcher>(kFrameworkAllocUsers, listener_);
}

ProfileManager::~ProfileManager()
{
    DeleteFromFrameworkHeap(watcher_);
    if (listener_ != nullptr)
        RemoveFrameworkEventListener(kProfileSource, listener_);
    DeleteFromFrameworkHeap(listener_);
    delete[] profiles_;
    profiles_ = nullptr;
    count_ = 0;
}

void ProfileManager::Initialise(CQWorldNode* /*propertiesNode*/)
{
    // The profile pages read their designer data here; the profiles themselves start empty.
}

void ProfileManager::Update() {}

CUser*& ScreenDialogRememberedUser()
{
    return g_screenDialogUser;
}

GlobalMonitorBusyTest SetGlobalMonitorBusyTest(GlobalMonitorBusyTest test)
{
    const GlobalMonitorBusyTest previous = g_globalMonitorBusy;
    g_globalMonitorBusy = test;
    return previous;
}

int GlobalMonitor_IsBusy()
{
    if (g_globalMonitorBusy != nullptr)
        return g_globalMonitorBusy() != 0 ? 1 : 0;
    return PlatformOverlayMonitorBusy();
}

const char16_t*& DefaultPlayerText()
{
    static const char16_t* text = u"";
    return text;
}

bdTexture*& DefaultPlayerPicture()
{
    static bdTexture* picture = nullptr;
    return picture;
}
