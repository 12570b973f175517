#include "framework/overlays/enrolment_display.h"

#include "engine/designer/action_list.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "maths/dispatcher.h"
#include "platform/app/platform_startup_record.h"
#include "platform/kernel/base/name_hash.h"

namespace korvex::framework::overlays {
namespace {

constexpr int kNotifyLoaded = 9;
// Node request bits: the sector update, then the three draw stages.
constexpr uint32_t kRequestsShown = 0x1D;
constexpr uint32_t kRequestsDrawn = 0x1C;

static_assert(kEnrolmentFirstSource == EventSourceSignIn && kEnrolmentSecondSource == EventSourcePads);

} // namespace

EnrolmentDisplay::~EnrolmentDisplay()
{
    if (dispatcher != nullptr) {
        RemoveFrameworkEventListener(kEnrolmentFirstSource, dispatcher);
        RemoveFrameworkEventListener(kEnrolmentSecondSource, dispatcher);
    }
    DeleteFromFrameworkHeap(actionRunner);
    DeleteFromFrameworkHeap(dispatcher);
    started = 0;
}

uint32_t EnrolmentDisplay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool EnrolmentDisplay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourOverlaySet::IsA(typeId);
}

int EnrolmentDisplay::Notify(CQMode_World* world, int stage)
{
    const int result = BehaviourOverlaySet::Notify(world, stage);
    if (stage != kNotifyLoaded)
        return result;
    if (bGetPlatformStartupRecord().hciMode == kHciNotSupported) {
        SetDisplayState(kStateOff);
        return result;
    }
    SetDisplayState(kStateHidden);
    started |= kStarted;
    if (dispatcher == nullptr && actionRunner == nullptr) {
        // A heap id from the world file outside the table takes slot 0.
        heap_ = GetFrameworkAllocIndex(
            FrameworkFieldOr<int32_t>(GetEntityInstance(true), kEnrolmentAllocationHeapKey, kDefaultEnrolmentHeap));
        dispatcher = NewInFrameworkHeap<CMessageDispatcher>(heap_, kDispatcherHandlers, GetFrameworkAllocParams(heap_), 0);
        actionRunner = NewInFrameworkHeap<CActionListRunner>(heap_, heap_);
        if (dispatcher != nullptr) {
            AddFrameworkEventListener(kEnrolmentFirstSource, dispatcher, 0);
            AddFrameworkEventListener(kEnrolmentSecondSource, dispatcher, 0);
            dispatcher->AddHandler(EnrolmentValueMessage::TypeId(), &EnrolmentDisplay::OnValueMessage, this);
            dispatcher->AddHandler(EnrolmentPairMessage::TypeId(), &EnrolmentDisplay::OnPairMessage, this);
            dispatcher->AddHandler(EnrolmentResubscribeMessage::TypeId(), &EnrolmentDisplay::OnResubscribeMessage,
                                   this);
        }
    }
    RunList(kEnrolmentOnStartKey);
    return result;
}

void EnrolmentDisplay::RunList(uint32_t fieldKey)
{
    CQActionListEntry* list =
        FrameworkFieldOr<CQActionListEntry*>(GetEntityInstance(true), fieldKey, static_cast<CQActionListEntry*>(nullptr));
    if (list == nullptr || actionRunner == nullptr)
        return;
    const CQFrameworkActionContext context(actionRunner, nullptr, node, this, nullptr);
    actionRunner->Run(list, context, 0);
}

void EnrolmentDisplay::OnEnrolmentValue(int32_t value)
{
    RunList(value == 2 ? kEnrolmentOnValueTwoKey : kEnrolmentOnValueOtherKey);
}

void EnrolmentDisplay::OnEnrolmentPair(int32_t value, int32_t /*second*/)
{
    RunList(value == 1 ? kEnrolmentOnStartedKey : kEnrolmentOnFinishedKey);
}

void EnrolmentDisplay::SetDisplayState(int32_t state)
{
    if (state == kStateShown)
        SetCallbackFlags(kRequestsShown, kRequestsShown, 0, 0, 0);
    else if (state == kStateHidden)
        SetCallbackFlags(0, kRequestsDrawn, 0, 0, 0);
    else if (state == kStateOff)
        SetCallbackFlags(0, kRequestsShown, 0, 0, 0);
}

void EnrolmentDisplay::OnValueMessage(const Delegate* message, void* context)
{
    static_cast<EnrolmentDisplay*>(context)->OnEnrolmentValue(static_cast<const EnrolmentValueMessage*>(message)->value);
}

void EnrolmentDisplay::OnPairMessage(const Delegate* message, void* context)
{
    const auto* pair = static_cast<const EnrolmentPairMessage*>(message);
    static_cast<EnrolmentDisplay*>(context)->OnEnrolmentPair(pair->value, pair->second);
}

void EnrolmentDisplay::OnResubscribeMessage(const Delegate*, void* context)
{
    auto* self = static_cast<EnrolmentDisplay*>(context);
    AddFrameworkEventListener(kEnrolmentSecondSource, self->dispatcher, 0);
}

uint32_t EnrolmentDisplay_GamerImage::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool EnrolmentDisplay_GamerImage::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || EnrolmentDisplay::IsA(typeId);
}

} // namespace korvex::framework::overlays
