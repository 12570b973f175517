#include "framework/users/user_profiles.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/title_messages.h"
#include "framework/modes/platform_overlay_monitor.h"
#include "framework/users/lock_monitor.h"
#include "framework/users/users.h"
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
    AddFrameworkEventListener(EventSourceSignIn, listener_, 0);
    listener_->AddHandler(UserRequestMessage::TypeId(), &OnUserRequest, this);
    watcher_ = NewInFrameworkHeap<SignInWatcher>(kFrameworkAllocUsers, listener_);
}

ProfileManager::~ProfileManager()
{
    DeleteFromFrameworkHeap(watcher_);
    if (listener_ != nullptr) {
        RemoveFrameworkEventListener(kProfileSource, listener_);
        RemoveFrameworkEventListener(EventSourceSignIn, listener_);
    }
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

void ProfileManager::OnUserRequest(const Delegate* message, void* context)
{
    UserRequestRecord* record = static_cast<const UserRequestMessage*>(message)->record;
    if (record == nullptr)
        return;
    auto* self = static_cast<ProfileManager*>(context);
    CUser* user = record->controllerSlot != nullptr ? *record->controllerSlot : nullptr;
    // The platform has no sign-in of its own: the requesting user is signed in on its pad.
    UserProfile* profile = user != nullptr ? user->profile : nullptr;
    if (profile == nullptr && user != nullptr && user->index >= 0)
        profile = self->Profile(uint32_t(user->index));
    if (profile != nullptr) {
        const bool own = self->count_ != 0 && profile >= self->profiles_ && profile < self->profiles_ + self->count_;
        profile->Bind(1, user->index, own && uint32_t(profile - self->profiles_) >= kLocalProfiles);
    }
    record->answer = record;
}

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
