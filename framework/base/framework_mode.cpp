#include "framework/base/framework_mode.h"

#include "engine/designer/entity_class.h"
#include "engine/world/sector.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/notification_state.h"

namespace {

FrameworkMode* gCurrentFrameworkMode = nullptr;

// Listeners called by one walk without an allocation; a longer list takes a heap copy.
constexpr uint32_t kListenerWalkInline = 16;

bool IsSettingsSector(const CQSector* sector)
{
    return sector != nullptr && sector->entityInstance != nullptr &&
           sector->entityInstance->IsKindOf(kFrameworkBaseModeClass);
}

} // namespace

FrameworkMode::FrameworkMode() : FrameworkMode(0, "FrameworkMode") {}

FrameworkMode::FrameworkMode(uint32_t worldFlags, const char* name)
    : CQMode_RenderWorld(worldFlags, name), listeners_(*GetFrameworkAllocParams(kFrameworkAllocModes))
{
    gCurrentFrameworkMode = this;
}

FrameworkMode::~FrameworkMode()
{
    gCurrentFrameworkMode = nullptr;
    listeners_.FreeAll();
    frameworkFlags = 0;
}

int FrameworkMode::OnPush(int argument)
{
    const int result = CQMode_RenderWorld::OnPush(argument);
    SendFrameworkEvent(EventSourceFlow, ModePushedMessage(this, argument));
    return result;
}

void FrameworkMode::OnPopped(int argument)
{
    CQMode_RenderWorld::OnPopped(argument);
    SendFrameworkEvent(EventSourceFlow, ModePoppedMessage(this, argument));
}

void FrameworkMode::Update()
{
    WalkListeners(&FrameworkModeListener::PreUpdate);
    CQMode_RenderWorld::Update();
    WalkListeners(&FrameworkModeListener::PostUpdate);
    WalkListeners(&FrameworkModeListener::SecondPostUpdate);
}

void FrameworkMode::WalkListeners(ListenerHook hook)
{
    // The walk calls the listeners listed when it starts: one added by a hook waits for the
    // next walk, and one taken off by a hook is not called after.
    uint32_t count = 0;
    for (auto* node = listeners_.Head(); node != nullptr; node = node->next)
        ++count;
    if (count == 0)
        return;
    FrameworkModeListener* inlineCopy[kListenerWalkInline];
    CQArray<FrameworkModeListener*> heapCopy(*GetFrameworkAllocParams(kFrameworkAllocModes));
    FrameworkModeListener** copy = inlineCopy;
    if (count > kListenerWalkInline) {
        heapCopy.Reserve(count);
        if (heapCopy.Capacity() < count)
            count = kListenerWalkInline;  // no memory: the first ones still run this frame
        else
            copy = heapCopy.Begin();
    }
    uint32_t n = 0;
    for (auto* node = listeners_.Head(); node != nullptr && n < count; node = node->next)
        copy[n++] = node->value;
    for (uint32_t i = 0; i < n; ++i)
        if (HasListener(copy[i]))
            (copy[i]->*hook)(this);
}

void FrameworkMode::Notify(int32_t value)
{
    SendFrameworkEvent(EventSourceFlow, ModeNotifyMessage(this, value));
}

void FrameworkMode::PackageCallback(int event, const ModePackageEventData* data)
{
    CQMode_RenderWorld::PackageCallback(event, data);
    if (event == kFrameworkNotifyPackageEvent && (frameworkFlags & kFlagActivateWithoutWaiting) == 0)
        SetNotificationState(1, 0);
}

void FrameworkMode::WaitForResource()
{
    CQMode_RenderWorld::WaitForResource();
    // The world moves on to loading its file once its resource is there; a world that stopped
    // instead is never activated.
    if (LoadState() == kWorldLoadLoading)
        Activate((frameworkFlags & kFlagActivateWithoutWaiting) == 0);
}

int FrameworkMode::FinishLoading()
{
    const int result = CQMode_RenderWorld::FinishLoading();
    if (LoadState() == kWorldLoadReady || LoadState() == kWorldLoadRunning)
        Activate(false);
    return result;
}

int FrameworkMode::SetSectorStage(int stage, CQSector* sector)
{
    const int result = CQMode_RenderWorld::SetSectorStage(stage, sector);
    gCurrentFrameworkMode = this;
    return result;
}

CQSector* FrameworkMode::FindSettingsSector()
{
    CQSector* main = MainSector();
    if (main == nullptr)
        return nullptr;
    if (IsSettingsSector(main))
        return main;
    for (uint32_t i = 0; i < SectorCount(); ++i)
        if (IsSettingsSector(SectorAt(i)))
            return SectorAt(i);
    return main;
}

bool FrameworkMode::IsActivated()
{
    return (frameworkFlags & kFlagActivated) != 0;
}

bool FrameworkMode::IsReady()
{
    return (frameworkFlags & kFlagReady) != 0;
}

bool FrameworkMode::CanTakeInput()
{
    return true;
}

bool FrameworkMode::Activate(bool wait)
{
    if ((frameworkFlags & kFlagActivateWithoutWaiting) != 0) {
        frameworkFlags |= kFlagActivated | kFlagReady;
        return true;
    }
    frameworkFlags |= kFlagActivated;
    if (wait)
        return false;
    frameworkFlags |= kFlagReady;
    return true;
}

void FrameworkMode::CollectSectors(FrameworkSectorList* out) const
{
    if (out == nullptr)
        return;
    out->count = 0;
    const uint32_t total = SectorCount();
    for (uint32_t i = 0; i < total && out->count < FrameworkSectorList::kCapacity; ++i)
        out->sectors[out->count++] = SectorAt(i);
}

bool FrameworkMode::AddListener(FrameworkModeListener* listener)
{
    if (listener == nullptr || HasListener(listener))
        return false;
    return listeners_.InsertAfter(listeners_.Tail(), &listener) != nullptr;
}

void FrameworkMode::RemoveListener(FrameworkModeListener* listener)
{
    listeners_.RemoveValue(listener);
}

bool FrameworkMode::HasListener(const FrameworkModeListener* listener) const
{
    for (auto* node = listeners_.Head(); node != nullptr; node = node->next)
        if (node->value == listener)
            return true;
    return false;
}

FrameworkMode* GetCurrentFrameworkMode()
{
    return gCurrentFrameworkMode;
}
