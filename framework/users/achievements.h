#pragma once
// Achievements on the framework's side: the game's hooks and count, the listener that decides
// when an achievement is due for a user, and the handler that unlocks it through the online
// layer, announces what the online layer reports and asks the user to confirm the achievements
// the online layer holds back.

#include "framework/base/framework_messages.h"
#include "framework/menu/achievement_display.h"
#include "framework/modes/flow_system.h"
#include "maths/array.h"
#include "maths/fixed_array.h"
#include "maths/typed_message.h"

#include <cstdint>

class CMessageDispatcher;
class CUser;
class Delegate;

// Dialog kinds the handler follows: the achievement confirmation it asks for, and the other
// dialog whose closing also settles the pending achievements.
constexpr int32_t kDialogAchievementPending = 32;
constexpr int32_t kDialogAchievementOther = 7;
// The result of a dialog the user confirmed.
constexpr int32_t kDialogResultConfirmed = 8;
// The online layer's achievement event kinds the handler acts on.
constexpr int32_t kAchievementEventReported = 4;
constexpr int32_t kAchievementEventPending = 5;

// On EventSourceSuspend: 1 suspends the achievement listener, 0 lets it go on.
class SuspendMessage : public TypedDelegate<SuspendMessage> {
public:
    explicit SuspendMessage(int32_t s) : suspended(s) {}
    int32_t suspended;
};

// From the game: the user earned the achievement with the index.
class AchievementEventMessage : public TypedDelegate<AchievementEventMessage> {
public:
    AchievementEventMessage(int32_t i, CUser* u) : index(i), user(u) {}
    int32_t index;
    CUser* user;
};

// On EventSourceOnline: the online layer reported the achievement for the user.
class AchievementNoticeMessage : public TypedDelegate<AchievementNoticeMessage> {
public:
    AchievementNoticeMessage(int32_t i, CUser* u) : index(i), user(u) {}
    int32_t index;
    CUser* user;
};

class AchievementHandler;

// ---- The game's hooks ----

using AchievementBootHook = void (*)(const ModeStepMessage* message);
using AchievementReleaseHook = void (*)(AchievementHandler* handler);

void SetAchievementCount(int32_t count);
// The count while the online layer offers achievements, else 0.
int32_t GetAchievementCount();
void SetAchievementHooks(AchievementBootHook bootHook, AchievementReleaseHook releaseHook);
// True only with achievements offered, the user's session record available to the online
// layer, the achievement known, and the online layer reporting it unlocked.
bool IsAchievementUnlocked(int32_t index, CUser* user);

// ---- The achievement list ----

class AchievementList {
public:
    // Eight bytes per achievement, no pointer: nothing here reads them yet.
    struct Entry {
        uint32_t words[2];
    };
    static_assert(sizeof(Entry) == 8);

    // One zeroed entry per achievement of GetAchievementCount.
    explicit AchievementList(CMessageDispatcher* dispatcher);
    virtual ~AchievementList();
    AchievementList(const AchievementList&) = delete;
    AchievementList& operator=(const AchievementList&) = delete;

    virtual bool IsUnlocked(int32_t index, CUser* user);
    virtual void Notify(int32_t /*a*/, CUser* /*b*/) {}
    virtual void Hook(int32_t /*value*/) {}

    CMessageDispatcher* Dispatcher() const { return dispatcher_; }
    const CQArray<Entry>& Entries() const { return entries_; }

private:
    CMessageDispatcher* dispatcher_;
    CQArray<Entry> entries_;
};

// ---- The listener ----

class AchievementListenerBase {
public:
    static constexpr uint8_t kSuspended = 0x1;
    static constexpr int32_t kBootStep = 3;

    // Joins the dispatcher to the online, flow, dialogs, suspend, mode-change and sign-in
    // sources (each when it exists) with the achievement event, suspend and mode step
    // handlers; makes the list.
    explicit AchievementListenerBase(CMessageDispatcher* dispatcher);
    // The release hook with this listener, then the sources left and the handlers taken off
    // the dispatcher (which outlives the listener); the list goes last.
    virtual ~AchievementListenerBase();
    AchievementListenerBase(const AchievementListenerBase&) = delete;
    AchievementListenerBase& operator=(const AchievementListenerBase&) = delete;

    virtual void Start(int32_t /*projectFlag*/) {}
    virtual int IsReady() = 0;
    virtual void Unlock(int32_t index, CUser* user) = 0;

    // The list's Notify, then AchievementNoticeMessage on EventSourceOnline.
    void Notify(int32_t index, CUser* user);

    bool IsSuspended() const { return (suspended_ & kSuspended) != 0; }
    AchievementList* List() const { return list_; }
    CMessageDispatcher* Dispatcher() const { return dispatcher_; }

private:
    static void OnAchievementEvent(const Delegate* message, void* context);
    static void OnSuspend(const Delegate* message, void* context);
    static void OnModeStep(const Delegate* message, void* context);

    CMessageDispatcher* dispatcher_;
    AchievementList* list_ = nullptr;
    uint8_t suspended_ = 0;
};

// ---- The handler ----

class AchievementHandler : public AchievementListenerBase {
public:
    static constexpr uint32_t kListCapacity = 10;
    static constexpr uint8_t kFlagDialogRequested = 0x2;

    struct Pending {
        int32_t index;
        CUser* user;
    };
    using PendingList = CQFixedArray<Pending, kListCapacity>;

    // Handles the dialog closings on the dispatcher and becomes the online layer's achievement
    // callback.
    explicit AchievementHandler(CMessageDispatcher* dispatcher);
    // Lets go of the online layer's callback when it is still this handler's.
    ~AchievementHandler() override;

    int IsReady() override { return 1; }
    // Unlocks through the online layer for the pad of the user's profile; a user without a
    // profile or pad key is skipped with a message.
    void Unlock(int32_t index, CUser* user) override;

    // The online layer's achievement event for the pad.
    static void OnOnlineEvent(void* context, int32_t padKey, int32_t value, int32_t kind);
    // The confirmation dialog's text: the template with the text user's profile name.
    static uint32_t DialogText(char16_t* out, uint32_t capacity, uint32_t property, const char16_t* textTemplate,
                               void* textUser);

    const PendingList& PendingAchievements() const { return pending_; }
    uint8_t Flags() const { return flags_; }

    // The answer to an achievement display's request: one record per achievement (at most
    // kAnswerCapacity), its title and description from the online layer cut to kTextLength
    // characters, flag bit 1 while it is unlocked for the menus' user.
    static constexpr uint32_t kAnswerCapacity = 32;
    static constexpr uint32_t kTextLength = 64;
    const korvex::framework::menu::AchievementDisplayRecord* AnswerRecords() const { return answer_.records; }

private:
    static void OnUsersSignedOut(const Delegate* message, void* context);
    static void OnDialogClosed(const Delegate* message, void* context);
    static void OnAchievementsRequest(const Delegate* message, void* context);
    void Answer();

    struct AnswerTexts {
        korvex::framework::menu::AchievementDisplayRecord records[kAnswerCapacity];
        char16_t titles[kAnswerCapacity][kTextLength + 1];
        char16_t bodies[kAnswerCapacity][kTextLength + 1];
    };
    AnswerTexts answer_{};

    PendingList reserved0_;
    PendingList pending_;
    PendingList reserved2_;
    uint8_t flags_ = 0;
};

// The flow system's hooks that make this handler when achievements are offered (for
// SetAchievementHandlerHooks).
AchievementHandlerHooks GetAchievementHandlerHooks();
