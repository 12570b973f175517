#pragma once
// A transition covers the screen while the framework changes what lies beneath it: it fades to
// the fade colour, fades back in on its own screen (a page of the transition menu set, and for
// some kinds more), waits there until whoever asked for it is done and its minimum display
// time has passed, then fades out again and in on the new state.
//
// The transition system starts, stops and exits transitions from the requests on
// EventSourceTransitions and runs the current one each frame; the kinds derive from CTransition
// and override its hooks (what to show, when the screen is ready). A transition never drives
// itself from the sector update: only the transition system calls OnSectorUpdate, for the
// current one.

#include "engine/behaviours/ref_point_behaviour.h"
#include "framework/base/framework_events.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>

class CMessageDispatcher;
class CQEntityClass;
class CUser;
class Delegate;
struct FrameworkSectorList;

namespace korvex::framework::transition {

// The class hash of "Framework_Transition", the designer data of a transition node (subclasses
// per kind); the class's identification word is another number (0x46f2f0e1).
constexpr uint32_t kTransitionDataClass = 0x10338dd6;

// Field keys of Framework_Transition.
constexpr uint32_t kTransitionTypeKey = 0x50d3d2a8;              // m_TransitionType
constexpr uint32_t kMinimumDisplayTimeKey = 0xd9598dd3;          // m_MinimumDisplayTime
constexpr uint32_t kStopAtMinimumDisplayTimeKey = 0xbd3100c5;    // m_StopAtMinimumDisplayTime
constexpr uint32_t kExitWhenStoppedKey = 0x4bf717da;             // m_ExitWhenStopped
constexpr uint32_t kMenuPageKey = 0xc9601229;                    // m_MenuPage
constexpr uint32_t kFadeTransitionKey = 0xe0e0d184;              // m_FadeTransition
constexpr uint32_t kFadeSpeedKey = 0xfe3d5014;                   // m_FadeSpeed
constexpr uint32_t kTransitionDelayKey = 0xc9e826b2;             // m_TransitionDelay

// The values a transition runs with: its designer data's, or the class defaults when the node
// has no Framework_Transition record (or a field is missing from it).
struct TransitionSettings {
    int32_t transitionType = 0;
    float minimumDisplayTime = 3.0f;
    bool stopAtMinimumDisplayTime = false;
    bool exitWhenStopped = true;
    int32_t menuPage = 0;
    bool fadeTransition = true;
    float fadeSpeed = 0.5f;
    float transitionDelay = 0.5f;
};

// Reads the record's values over the defaults; a null record gives the defaults.
TransitionSettings ReadTransitionSettings(CQEntityClass* record);

class CTransition : public CQBehaviourRefPoint {
public:
    static constexpr char kClassName[] = "korvex::framework::transition::CTransition";

    // States, in the order a run passes them; 6 is idle.
    static constexpr int32_t kStateStarting = 0;
    static constexpr int32_t kStateCovering = 1;
    static constexpr int32_t kStateCovered = 2;
    static constexpr int32_t kStateExiting = 3;
    static constexpr int32_t kStateLeaving = 4;
    static constexpr int32_t kStateFinishing = 5;
    static constexpr int32_t kStateIdle = 6;

    static constexpr uint16_t kFlagStopPending = 0x001;
    static constexpr uint16_t kFlagStopped = 0x002;
    static constexpr uint16_t kFlagExitPending = 0x004;
    static constexpr uint16_t kFlagExiting = 0x008;
    static constexpr uint16_t kFlagWorkDone = 0x010;
    static constexpr uint16_t kFlagModeChange = 0x020;
    static constexpr uint16_t kFlagShown = 0x040;
    static constexpr uint16_t kFlagNoFadeWait = 0x080;
    static constexpr uint16_t kFlagFading = 0x100;

    // Fade directions of the fade steps.
    static constexpr int32_t kFadeReveal = 0;
    static constexpr int32_t kFadeCover = 1;

    static constexpr uint32_t kFadeListenerHandlers = 5;

    explicit CTransition(CQWorldNode* node);
    // Takes the fade listener off EventSourceFades (when that source still exists) and deletes it.
    ~CTransition() override;

    static uint32_t GetTypeId();
    // A transition is never a node's kind-default behaviour.
    bool AllowsKindBehaviour() override;
    bool IsA(uint32_t typeId) const override;
    // The reference point's handling, then at stage 0 the settings from the designer data; the
    // sector's own update calls are switched off (the transition system runs the transition).
    int Notify(CQMode_World* world, int stage) override;
    // The per-frame update: shown check, automatic stop, pending requests, the delay timer,
    // the state step, then OnUpdate.
    void OnSectorUpdate() override;

    // The kinds' hooks; the base does nothing and is ready at once.
    virtual void Initialise(FrameworkSectorList* sectorList);       // 54
    virtual void OnPackageEvent(int event, void* package);          // 55
    virtual void OnUpdate();                                        // 56
    virtual void OnBegin();                                         // 57
    virtual void OnEnd();                                           // 58
    virtual void OnStopped();                                       // 59
    virtual void OnExit();                                          // 60
    virtual void OnShown();                                         // 61
    virtual void OnFinishing();                                     // 62
    virtual int IsReadyToShow();                                    // 63
    virtual int IsReadyToFinish();                                  // 64

    // Stores both sources and makes the fade listener on EventSourceFades (once; a second Bind
    // only stores the sources).
    void Bind(FrameworkEventSource* transitionEvents, FrameworkEventSource* menuEvents);
    // Ignored while active; otherwise keeps the user and begins.
    void Start(CUser* user);
    void Stop();
    void Exit();
    void MarkWorkDone();
    // In state 5 ends at once; otherwise nothing.
    void FinishNow();
    void MarkModeChange();
    void SkipFadeWait();

    int32_t GetTransitionType() const { return settingsValues.transitionType; }
    int32_t GetPageId() const { return pageId; }
    bool IsIdleOrFinishing() const { return active == 0 || state == kStateFinishing; }
    // The shown stopwatch's seconds (0 before the first show).
    float ShownSeconds() const { return shownStopwatch.GetElapsedSeconds(); }
    const TransitionSettings& Settings() const { return settingsValues; }

    CUser* user = nullptr;
    CMessageDispatcher* fadeListener = nullptr;
    FrameworkEventSource* transitionEvents = nullptr;
    FrameworkEventSource* menuEvents = nullptr;
    int32_t active = 0;
    int32_t state = kStateIdle;
    uint16_t transitionFlags = 0;
    CStopwatch shownStopwatch;
    CStopwatch delayStopwatch;
    int32_t pageId = 0;
    CQEntityClass* settings = nullptr;
    TransitionSettings settingsValues;

private:
    static void OnScreenFadeDone(const Delegate* message, void* context);

    void StepState();
    void FadeStep(int32_t direction);
    void Begin();
    void EnterShown();
    void StopNow();
    void BeginExit();
    void EnterFinishing();
    void End();
    bool HasFlag(uint16_t flag) const { return (transitionFlags & flag) != 0; }
    void SetFlag(uint16_t flag) { transitionFlags = uint16_t(transitionFlags | flag); }
    void ClearFlag(uint16_t flag) { transitionFlags = uint16_t(transitionFlags & ~flag); }
    bool MinimumTimeShown() const { return ShownSeconds() >= settingsValues.minimumDisplayTime; }
    void SendProgress(const Delegate& message);
};

} // namespace korvex::framework::transition
