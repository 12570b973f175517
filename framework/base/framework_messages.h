#pragma once
// The framework's messages between its systems and modes: system lifecycle, mode push, pop and
// notify, the boot's and the mode changes' steps, and the transition request and cover. Each is
// a typed message whose members are the payload at full width (a system, mode or list is a
// pointer, not a 32-bit word).

#include "maths/array.h"
#include "maths/typed_message.h"

#include <cstdint>

class CUser;
class FrameworkMode;
class FrameworkSystem;

namespace korvex::framework::transition {
class CTransition;
}

// The modes a mode-change step waits for (or, in the first removal phase, removes); listeners
// of ModeListMessage may add to it.
using FrameworkModeList = CQArray<FrameworkMode*>;

// Change targets: the first word of the step messages.
constexpr int32_t kChangeTargetFrontEnd = 1;
constexpr int32_t kChangeTargetGame = 2;
constexpr int32_t kChangeTargetGameLevel = 3;
constexpr int32_t kChangeTargetBoot = 4;
constexpr int32_t kChangeTargetNone = 5;

// On EventSourceSystems when a framework system has been constructed.
class SystemCreatedMessage : public TypedDelegate<SystemCreatedMessage> {
public:
    explicit SystemCreatedMessage(FrameworkSystem* s) : system(s) {}
    FrameworkSystem* system;
};

// On EventSourceSystems when a framework system starts to go.
class SystemDestroyedMessage : public TypedDelegate<SystemDestroyedMessage> {
public:
    explicit SystemDestroyedMessage(FrameworkSystem* s) : system(s) {}
    FrameworkSystem* system;
};

// On EventSourceFlow when a framework mode has been pushed (after its world started).
class ModePushedMessage : public TypedDelegate<ModePushedMessage> {
public:
    ModePushedMessage(FrameworkMode* m, int32_t a) : mode(m), argument(a) {}
    FrameworkMode* mode;
    int32_t argument;
};

// On EventSourceFlow when a framework mode has been popped (after its world's teardown).
class ModePoppedMessage : public TypedDelegate<ModePoppedMessage> {
public:
    ModePoppedMessage(FrameworkMode* m, int32_t a) : mode(m), argument(a) {}
    FrameworkMode* mode;
    int32_t argument;
};

// On EventSourceFlow when a framework mode is notified with a value.
class ModeNotifyMessage : public TypedDelegate<ModeNotifyMessage> {
public:
    ModeNotifyMessage(FrameworkMode* m, int32_t v) : mode(m), value(v) {}
    FrameworkMode* mode;
    int32_t value;
};

// On EventSourceModeChanges when a step of the boot's stack build or of a mode change is done.
class ModeStepMessage : public TypedDelegate<ModeStepMessage> {
public:
    ModeStepMessage(int32_t t, int32_t s) : target(t), step(s) {}
    int32_t target;
    int32_t step;
};

// On EventSourceModeChanges at the steps whose listeners may add modes to the list.
class ModeListMessage : public TypedDelegate<ModeListMessage> {
public:
    ModeListMessage(int32_t t, int32_t s, FrameworkModeList* l) : target(t), step(s), list(l) {}
    int32_t target;
    int32_t step;
    FrameworkModeList* list;
};

// On EventSourceModeChanges when the boot's stack build or a mode change is complete.
class ModeChangeFinishedMessage : public TypedDelegate<ModeChangeFinishedMessage> {
public:
    explicit ModeChangeFinishedMessage(int32_t t) : target(t) {}
    int32_t target;
};

// On EventSourceTransitions when a mode change that ran under a transition is complete.
class ModeChangeDoneMessage : public TypedDelegate<ModeChangeDoneMessage> {
public:
    ModeChangeDoneMessage() = default;
};

// On EventSourceTransitions or EventSourceModeChanges: 1 holds the mode change where it stands,
// any other value lets it go on.
class ModeChangeHoldRequest : public TypedDelegate<ModeChangeHoldRequest> {
public:
    explicit ModeChangeHoldRequest(int32_t h) : hold(h) {}
    int32_t hold;
};

// On EventSourceTransitions: asks the transition system for a transition of the kind, for the
// user (or none); the last word is carried but not used.
class TransitionRequestMessage : public TypedDelegate<TransitionRequestMessage> {
public:
    TransitionRequestMessage(int32_t k, CUser* u, int32_t v2) : kind(k), user(u), value2(v2) {}
    int32_t kind;
    CUser* user;
    int32_t value2;
};

// On EventSourceTransitions when the transition covers the screen.
class TransitionCoveredMessage : public TypedDelegate<TransitionCoveredMessage> {
public:
    explicit TransitionCoveredMessage(korvex::framework::transition::CTransition* t) : transition(t) {}
    korvex::framework::transition::CTransition* transition;
};

// ---- Screen fade and the platform overlay (the state reporter system's service) ----

// Fade directions of ScreenFadeRequestMessage.
constexpr int32_t kScreenFadeReveal = 0;
constexpr int32_t kScreenFadeCover = 1;
// The layer selector that puts the fade node on the high render layer.
constexpr int32_t kScreenFadeLayerHigh = 1;

// On EventSourceFades: asks the framework's full-screen fade to run in the direction (0 reveal,
// 1 cover) for the duration in seconds, on the ordinary or (selector 1) the high layer.
class ScreenFadeRequestMessage : public TypedDelegate<ScreenFadeRequestMessage> {
public:
    ScreenFadeRequestMessage(int32_t d, float s, int32_t l) : direction(d), duration(s), selector(l) {}
    int32_t direction;
    float duration;
    int32_t selector;
};

// On EventSourceFades when the last fade of a burst of requests has ended.
class ScreenFadeDoneMessage : public TypedDelegate<ScreenFadeDoneMessage> {
public:
    ScreenFadeDoneMessage() = default;
};

// Values of PlatformOverlayMessage.
constexpr int32_t kPlatformOverlayOpened = 0;
constexpr int32_t kPlatformOverlayClosed = 1;

// On EventSourceOnline when the online service's overlay opens (0) or closes (1).
class PlatformOverlayMessage : public TypedDelegate<PlatformOverlayMessage> {
public:
    explicit PlatformOverlayMessage(int32_t v) : value(v) {}
    int32_t value;
};

// --- Transition progress, exit and page requests ---------------------------------------------

// On EventSourceTransitions: whoever sees the transition screen may let the transition go (a
// loading page left by the player, a designer's action).
class TransitionExitMessage : public TypedDelegate<TransitionExitMessage> {
public:
    TransitionExitMessage() = default;
};

// On EventSourceTransitions when the transition system starts a transition with none running
// before.
class TransitionStartingMessage : public TypedDelegate<TransitionStartingMessage> {
public:
    TransitionStartingMessage() = default;
};

// On EventSourceTransitions when a transition starts its final reveal with no request waiting.
class TransitionIdleMessage : public TypedDelegate<TransitionIdleMessage> {
public:
    TransitionIdleMessage() = default;
};

// The progress of one transition on EventSourceTransitions, each naming the transition.
class TransitionBeganMessage : public TypedDelegate<TransitionBeganMessage> {
public:
    explicit TransitionBeganMessage(korvex::framework::transition::CTransition* t) : transition(t) {}
    korvex::framework::transition::CTransition* transition;
};

class TransitionStoppedMessage : public TypedDelegate<TransitionStoppedMessage> {
public:
    explicit TransitionStoppedMessage(korvex::framework::transition::CTransition* t) : transition(t) {}
    korvex::framework::transition::CTransition* transition;
};

class TransitionExitingMessage : public TypedDelegate<TransitionExitingMessage> {
public:
    explicit TransitionExitingMessage(korvex::framework::transition::CTransition* t) : transition(t) {}
    korvex::framework::transition::CTransition* transition;
};

class TransitionFinishingMessage : public TypedDelegate<TransitionFinishingMessage> {
public:
    explicit TransitionFinishingMessage(korvex::framework::transition::CTransition* t) : transition(t) {}
    korvex::framework::transition::CTransition* transition;
};

class TransitionEndedMessage : public TypedDelegate<TransitionEndedMessage> {
public:
    explicit TransitionEndedMessage(korvex::framework::transition::CTransition* t) : transition(t) {}
    korvex::framework::transition::CTransition* transition;
};

// On a menu set's event source: show the page with the id to the user (or to nobody).
class MoveToPageMessage : public TypedDelegate<MoveToPageMessage> {
public:
    MoveToPageMessage(int32_t p, CUser* u, int32_t w) : page(p), user(u), word(w) {}
    int32_t page;
    CUser* user;
    int32_t word;
};

// On EventSourceUsers when a user has been taken out of play.
class UserKickedMessage : public TypedDelegate<UserKickedMessage> {
public:
    explicit UserKickedMessage(CUser* u) : user(u) {}
    CUser* user;
};

// On EventSourceSuspend when the game is asked to end (value 1 from the menus).
class ExitGameMessage : public TypedDelegate<ExitGameMessage> {
public:
    explicit ExitGameMessage(int32_t v) : value(v) {}
    int32_t value;
};

// On EventSourcePads: the pad monitor's eight state words (the four pads' states first).
class PadStatesMessage : public TypedDelegate<PadStatesMessage> {
public:
    explicit PadStatesMessage(const int32_t* s) : states(s) {}
    const int32_t* states;
};

// On EventSourceUsers: the user mode (1 to 7) the user lock monitor applies.
class UserModeMessage : public TypedDelegate<UserModeMessage> {
public:
    explicit UserModeMessage(int32_t m) : mode(m) {}
    int32_t mode;
};

// ---- Screen dialogs (the screen dialog system's messages on EventSourceDialogs) ----

// Fills the text of the dialog's property (by name hash) from its template for the text user:
// writes at most `capacity` characters including the terminator into `out`; answers the
// characters written before it.
using ScreenDialogTextProvider = uint32_t (*)(char16_t* out, uint32_t capacity, uint32_t property,
                                              const char16_t* textTemplate, void* textUser);

// Asks the screen dialog for a dialog of the kind for the user.
class ScreenDialogRequestMessage : public TypedDelegate<ScreenDialogRequestMessage> {
public:
    ScreenDialogRequestMessage(CUser* u, int32_t k, ScreenDialogTextProvider p, void* tu, void* s, int32_t v)
        : user(u), kind(k), textProvider(p), textUser(tu), sender(s), value(v)
    {
    }
    CUser* user;
    int32_t kind;
    ScreenDialogTextProvider textProvider;
    void* textUser;
    void* sender;
    int32_t value;
};

// Broadcast when a dialog closes, naming its user and the one who asked for it.
class ScreenDialogClosedMessage : public TypedDelegate<ScreenDialogClosedMessage> {
public:
    ScreenDialogClosedMessage(int32_t k, CUser* u, int32_t r, void* s, int32_t v)
        : kind(k), user(u), result(r), sender(s), value(v)
    {
    }
    int32_t kind;
    CUser* user;
    int32_t result;
    void* sender;
    int32_t value;
};

// On EventSourceDialogs: a button of the shown dialog was picked (index 0 to 3).
class DialogButtonSelected : public TypedDelegate<DialogButtonSelected> {
public:
    explicit DialogButtonSelected(int32_t i = 0) : index(i) {}
    int32_t index;
};

// On EventSourceDialogs: the screen dialog drops its queued dialogs of the kind.
class CancelScreenDialogMessage : public TypedDelegate<CancelScreenDialogMessage> {
public:
    explicit CancelScreenDialogMessage(int32_t k) : kind(k) {}
    int32_t kind;
};

// On EventSourceSuspend: opens (1) or closes (0) the in-game pause handling for the menu code.
class PauseMenuRequestMessage : public TypedDelegate<PauseMenuRequestMessage> {
public:
    PauseMenuRequestMessage(int32_t o, CUser* u, int32_t c, uint32_t b) : open(o), user(u), menuCode(c), options(b) {}
    int32_t open;
    CUser* user;
    int32_t menuCode;
    uint32_t options;
};

// ---- Save data (the save system's messages to the game) ----

// Save operation kinds of the two messages below.
constexpr int32_t kSaveOperationSave = 1;
constexpr int32_t kSaveOperationLoad = 2;
// Outcomes of a finished operation.
constexpr int32_t kSaveOutcomeDone = 0;
constexpr int32_t kSaveOutcomeFailed = 1;
constexpr int32_t kSaveOutcomeRejected = 2;

// Before each save or load: asks the game for the buffer the operation saves from or loads
// into. The game's handler writes the buffer's address; none answered, the save system uses
// its own.
class GetSaveBuffer : public TypedDelegate<GetSaveBuffer> {
public:
    explicit GetSaveBuffer(int32_t k) : kind(k) {}
    int32_t kind;
    // The answer, at full width.
    mutable void* buffer = nullptr;
};

// What a finished or rejected save, load or storage change reports. platformState is the save
// layer's last state (kSaveState... of platform/save/save_game.h); kSaveStateIdle when no
// platform operation ran, as for a rejection. Only a load ending in kSaveStateNoSave says that
// no save exists.
struct SaveOperationReport {
    int32_t kind = kSaveOperationSave;  // 1 for a save, 2 otherwise
    void* buffer = nullptr;
    int32_t outcome = kSaveOutcomeDone;
    int32_t firstArgument = 0;
    int32_t platformState = 0;
};

// A save, load or storage change has finished or was rejected.
class SaveOperationDone : public TypedDelegate<SaveOperationDone> {
public:
    explicit SaveOperationDone(const SaveOperationReport* r) : report(r) {}
    const SaveOperationReport* report;
};
