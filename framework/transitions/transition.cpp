#include "framework/transitions/transition.h"

#include "engine/designer/entity_class.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/menu/menu_system_messages.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <cstring>

namespace korvex::framework::transition {

namespace {

// The sector update, the refresh and the four update stages: the transition system runs the
// current transition, so the sector's walk never does.
constexpr uint32_t kSectorUpdateCallbacks = 0x3f;

template <class T>
void ReadValue(CQEntityClass* record, uint32_t key, T& value)
{
    const uint8_t* field = FindFrameworkField(record, key);
    if (field != nullptr)
        std::memcpy(&value, field, sizeof value);
}

// A time or speed that is no finite number would never be reached (a minimum display time of
// NaN holds every exit back for ever): the default stays, and the reader says so.
void ReadFiniteValue(CQEntityClass* record, uint32_t key, float& value, const char* field)
{
    float read = value;
    ReadValue(record, key, read);
    if (std::isfinite(read)) {
        value = read;
        return;
    }
    bkMessage("ReadTransitionSettings: the %s is no finite number; it stays %g\n", field, double(value));
}

void ReadBool(CQEntityClass* record, uint32_t key, bool& value)
{
    const uint8_t* field = FindFrameworkField(record, key);
    if (field != nullptr)
        value = *field != 0;
}

} // namespace

TransitionSettings ReadTransitionSettings(CQEntityClass* record)
{
    TransitionSettings out;
    if (record == nullptr)
        return out;
    ReadValue(record, kTransitionTypeKey, out.transitionType);
    ReadFiniteValue(record, kMinimumDisplayTimeKey, out.minimumDisplayTime, "minimum display time");
    ReadBool(record, kStopAtMinimumDisplayTimeKey, out.stopAtMinimumDisplayTime);
    ReadBool(record, kExitWhenStoppedKey, out.exitWhenStopped);
    ReadValue(record, kMenuPageKey, out.menuPage);
    ReadBool(record, kFadeTransitionKey, out.fadeTransition);
    ReadFiniteValue(record, kFadeSpeedKey, out.fadeSpeed, "fade speed");
    ReadFiniteValue(record, kTransitionDelayKey, out.transitionDelay, "transition delay");
    return out;
}

CTransition::CTransition(CQWorldNode* owner) : CQBehaviourRefPoint(owner) {}

CTransition::~CTransition()
{
    if (fadeListener != nullptr) {
        RemoveFrameworkEventListener(EventSourceFades, fadeListener);
        delete fadeListener;
        fadeListener = nullptr;
    }
}

uint32_t CTransition::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CTransition::AllowsKindBehaviour()
{
    return false;
}

bool CTransition::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourRefPoint::IsA(typeId);
}

int CTransition::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourRefPoint::Notify(world, stage);
    if (stage != 0)
        return result;
    CQEntityClass* record = GetEntityInstance(true);
    settings = record != nullptr && record->IsKindOf(kTransitionDataClass) ? record : nullptr;
    settingsValues = ReadTransitionSettings(settings);
    SetCallbackFlags(0, kSectorUpdateCallbacks, 1, 0, 1);
    return result;
}

void CTransition::OnSectorUpdate()
{
    // 1. The screen counts as shown once the reveal fade is done (or not waited for).
    if (state == kStateCovered && (!HasFlag(kFlagFading) || HasFlag(kFlagNoFadeWait)))
        SetFlag(kFlagShown);
    const bool leaving = HasFlag(kFlagStopped) || HasFlag(kFlagExiting);
    // 2. The automatic stop, only with a minimum time to wait for.
    if (!leaving && HasFlag(kFlagShown) && settingsValues.minimumDisplayTime != 0.0f && MinimumTimeShown() &&
        settingsValues.stopAtMinimumDisplayTime)
        Stop();
    // 3. Requests held back by the minimum time.
    if (!HasFlag(kFlagStopped) && !HasFlag(kFlagExiting) && HasFlag(kFlagShown) && MinimumTimeShown()) {
        if (HasFlag(kFlagExitPending))
            Exit();
        else if (HasFlag(kFlagStopPending))
            Stop();
    }
    // 4. The own fade timer.
    if (!settingsValues.fadeTransition && delayStopwatch.GetElapsedSeconds() >= settingsValues.transitionDelay)
        ClearFlag(kFlagFading);
    // 5, 6.
    StepState();
    OnUpdate();
}

void CTransition::StepState()
{
    if (active == 0)
        return;
    switch (state) {
    case kStateStarting:
        FadeStep(kFadeCover);
        state = kStateCovering;
        break;
    case kStateCovering:
        if (!HasFlag(kFlagFading) && IsReadyToShow() == 1) {
            FadeStep(kFadeReveal);
            state = kStateCovered;
            EnterShown();
        }
        break;
    case kStateExiting:
        FadeStep(kFadeCover);
        state = kStateLeaving;
        break;
    case kStateLeaving:
        if (!HasFlag(kFlagFading) && IsReadyToFinish() == 1) {
            FadeStep(kFadeReveal);
            state = kStateFinishing;
            EnterFinishing();
        }
        break;
    case kStateFinishing:
        if (!HasFlag(kFlagFading))
            End();
        break;
    default:
        break;
    }
}

void CTransition::FadeStep(int32_t direction)
{
    // Fading is set before the request goes: a fade service that answers at once would
    // otherwise have its answer overwritten and leave the transition waiting for ever.
    SetFlag(kFlagFading);
    if (settingsValues.fadeTransition)
        SendFrameworkEvent(EventSourceFades, ScreenFadeRequestMessage(direction, settingsValues.fadeSpeed, 0));
    else
        delayStopwatch.Start(true);
}

void CTransition::Initialise(FrameworkSectorList*) {}
void CTransition::OnPackageEvent(int, void*) {}
void CTransition::OnUpdate() {}
void CTransition::OnBegin() {}
void CTransition::OnEnd() {}
void CTransition::OnStopped() {}
void CTransition::OnExit() {}
void CTransition::OnShown() {}
void CTransition::OnFinishing() {}
int CTransition::IsReadyToShow()
{
    return 1;
}
int CTransition::IsReadyToFinish()
{
    return 1;
}

void CTransition::Bind(FrameworkEventSource* transitionSource, FrameworkEventSource* menuSource)
{
    transitionEvents = transitionSource;
    menuEvents = menuSource;
    if (fadeListener != nullptr)
        return;
    fadeListener =
        new CMessageDispatcher(kFadeListenerHandlers, GetFrameworkAllocParams(kFrameworkAllocTransitions), 0);
    AddFrameworkEventListener(EventSourceFades, fadeListener, 0);
    fadeListener->AddHandler(ScreenFadeDoneMessage::TypeId(), &CTransition::OnScreenFadeDone, this);
}

void CTransition::OnScreenFadeDone(const Delegate*, void* context)
{
    auto* self = static_cast<CTransition*>(context);
    if (self->settingsValues.fadeTransition)
        self->ClearFlag(kFlagFading);
}

void CTransition::Start(CUser* forUser)
{
    if (active != 0)
        return;
    user = forUser;
    Begin();
}

void CTransition::Begin()
{
    state = kStateStarting;
    active = 1;
    OnBegin();
    pageId = settingsValues.menuPage;
    SendProgress(TransitionBeganMessage(this));
}

void CTransition::EnterShown()
{
    OnShown();
    shownStopwatch.Start(true);
    const bool hurry = HasFlag(kFlagWorkDone) && !HasFlag(kFlagModeChange);
    SendProgress(TransitionCoveredMessage(this));
    if (hurry)
        Exit();
    else if (menuEvents != nullptr) {
        const MoveToPageMessage page(pageId, user, 0);
        menuEvents->Broadcast(&page, 0);
    }
}

void CTransition::Stop()
{
    if (active == 0 || HasFlag(kFlagStopped) || HasFlag(kFlagExiting))
        return;
    if (MinimumTimeShown() && HasFlag(kFlagShown))
        StopNow();
    else
        SetFlag(kFlagStopPending);
}

void CTransition::StopNow()
{
    SetFlag(kFlagStopped);
    OnStopped();
    SendProgress(TransitionStoppedMessage(this));
    if (settingsValues.exitWhenStopped || HasFlag(kFlagWorkDone))
        Exit();
}

void CTransition::Exit()
{
    if (active == 0 || HasFlag(kFlagExiting))
        return;
    if (HasFlag(kFlagShown) && (MinimumTimeShown() || HasFlag(kFlagWorkDone)))
        BeginExit();
    else
        SetFlag(kFlagExitPending);
}

void CTransition::BeginExit()
{
    state = kStateExiting;
    SetFlag(kFlagExiting);
    OnExit();
    if (menuEvents != nullptr) {
        // The transition menu set leaves its page.
        const menu::CloseMenusRequest stop(1);
        menuEvents->Broadcast(&stop, 0);
    }
    SendProgress(TransitionExitingMessage(this));
}

void CTransition::EnterFinishing()
{
    OnFinishing();
    SendProgress(TransitionFinishingMessage(this));
}

void CTransition::End()
{
    active = 0;
    state = kStateIdle;
    OnEnd();
    transitionFlags = 0;
    SendProgress(TransitionEndedMessage(this));
}

void CTransition::MarkWorkDone()
{
    if (state == kStateExiting || state == kStateLeaving || state == kStateFinishing)
        return;
    SetFlag(kFlagWorkDone);
    if (HasFlag(kFlagShown) && (!HasFlag(kFlagModeChange) || HasFlag(kFlagStopped)))
        Exit();
}

void CTransition::FinishNow()
{
    if (state == kStateFinishing)
        End();
}

void CTransition::MarkModeChange()
{
    SetFlag(kFlagModeChange);
}

void CTransition::SkipFadeWait()
{
    SetFlag(kFlagNoFadeWait);
}

void CTransition::SendProgress(const Delegate& message)
{
    // Sent on the live EventSourceTransitions rather than through the bound pointer: the
    // sources may have been made anew since the transition was bound.
    SendFrameworkEvent(EventSourceTransitions, message);
}

} // namespace korvex::framework::transition
