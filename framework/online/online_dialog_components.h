#pragma once
// The small pieces that connect online events to the dialogs and the flows: the notice
// component (online errors become screen dialogs; when the player must leave online play it
// takes the menus or the game back), the start listener (an online game's start waits until no
// peer is still loading), the request relay with the user picture cache, and the session
// record utilities (a profile's player entry and its mask tests). The online session system
// owns the notice component and the start listener while online play is enabled.

#include "engine/online/state/online_state.h"
#include "maths/typed_message.h"

#include <cstdint>

class CMessageDispatcher;
class CUser;
class Delegate;
struct bdTexture;

// ---- Session record utilities ----

// The online layer's record of a player in a session.
class OnlinePlayerRecord {
public:
    int32_t id = 0;
};

// A profile's player entry: the serial of the online session it was made in and the player's
// record (null: no entry).
struct OnlinePlayerEntry {
    uint32_t serial = 0;
    OnlinePlayerRecord* player = nullptr;

    void Set(uint32_t sessionSerial, OnlinePlayerRecord* data)
    {
        serial = sessionSerial;
        player = data;
    }
    // The player's bit in the record's first (headset) or second (speaking) player mask; false
    // without an entry, a record or a player id that names a slot bit.
    bool InFirstMask(const OnlineStateBlock* record) const { return MaskBit(record, 0); }
    bool InSecondMask(const OnlineStateBlock* record) const { return MaskBit(record, 1); }

private:
    bool MaskBit(const OnlineStateBlock* record, int mask) const;
};

// Stores the callback only while none is held, so the first one given stays.
template <class Callback>
void KeepFirstCallback(Callback& slot, Callback callback)
{
    if (slot == nullptr)
        slot = callback;
}

// Sets both values of a pair together.
template <class A, class B>
void SetValuePair(A& first, B& second, A firstValue, B secondValue)
{
    first = firstValue;
    second = secondValue;
}

// ---- Notice component ----

class OnlineNoticeComponent {
public:
    static constexpr uint32_t kHandlers = 5;
    static constexpr int32_t kListenerPriority = 1;

    static constexpr uint16_t kFlagNoticePending = 0x1;
    static constexpr uint16_t kFlagLeave = 0x2;
    static constexpr uint16_t kFlagLeaveNow = 0x4;
    static constexpr uint16_t kFlagChoseLeave = 0x8;
    static constexpr uint16_t kFlagConfirming = 0x20;
    static constexpr uint16_t kFlagAlternative = 0x80;
    static constexpr uint16_t kFlagErrorPending = 0x100;
    static constexpr uint16_t kFlagError1 = 0x200;
    static constexpr uint16_t kFlagError2 = 0x400;
    static constexpr uint16_t kFlagError3 = 0x800;
    static constexpr uint16_t kFlagProfilesChanging = 0x1000;
    static constexpr uint16_t kFlagClosingMenus = 0x2000;
    static constexpr uint16_t kErrorBits = kFlagErrorPending | kFlagError1 | kFlagError2 | kFlagError3;

    // The dialogs: the profiles changing, then the three errors in bit order.
    static constexpr int32_t kDialogProfilesChanging = 31;
    static constexpr int32_t kDialogError1 = 28;
    static constexpr int32_t kDialogError2 = 27;
    static constexpr int32_t kDialogError3 = 29;
    // The leave confirmations: the alternative one, and the ordinary one.
    static constexpr int32_t kConfirmLeaveAlternative = 4;
    static constexpr int32_t kConfirmLeave = 5;

    // Listens on the users', dialogs', online and online-traffic sources, and switches the
    // online layer's notice handling on.
    OnlineNoticeComponent();
    ~OnlineNoticeComponent();
    OnlineNoticeComponent(const OnlineNoticeComponent&) = delete;
    OnlineNoticeComponent& operator=(const OnlineNoticeComponent&) = delete;

    // Each frame: a pending notice is shown, else a leave that is due goes on.
    void Update();

    uint16_t Flags() const { return flags_; }
    // What the online session system tells it: notice bits, and the pad of the user concerned.
    void SetFlags(uint16_t bits) { flags_ = uint16_t(flags_ | bits); }
    void ClearFlags(uint16_t bits) { flags_ = uint16_t(flags_ & ~bits); }
    int32_t Controller() const { return controller_; }
    void SetController(int32_t controller) { controller_ = controller; }
    CMessageDispatcher* Listener() const { return listener_; }

private:
    static void OnConfirmationAnswered(const Delegate* message, void* context);
    static void OnBlockSaving(const Delegate* message, void* context);
    void ShowPendingNotice();
    void LeaveOnlinePlay();

    CMessageDispatcher* listener_ = nullptr;
    uint16_t flags_ = 0;
    int32_t controller_ = -1;
    // The confirmation on screen, so that another confirmation's answer is not taken as its.
    int32_t shownConfirmation_ = 0;
};

// ---- Start listener ----

class OnlineStartListener {
public:
    static constexpr uint8_t kFlagStarting = 0x1;
    static constexpr uint8_t kFlagWaitingForPeers = 0x2;
    // The screen was covered after the start, so the game's change is under way: its end is
    // still to come.
    static constexpr uint8_t kFlagLoading = 0x4;

    // Listens on the menu pages', mode changes' and transitions' sources.
    OnlineStartListener();
    ~OnlineStartListener();
    OnlineStartListener(const OnlineStartListener&) = delete;
    OnlineStartListener& operator=(const OnlineStartListener&) = delete;

    // Once no peer is loading, lets the transition go on into the game.
    void Update();
    uint8_t Flags() const { return flags_; }

private:
    static void OnGameStarting(const Delegate* message, void* context);
    static void OnCovered(const Delegate* message, void* context);
    static void OnModeChangeFinished(const Delegate* message, void* context);
    static void OnTransitionIdle(const Delegate* message, void* context);

    CMessageDispatcher* listener_ = nullptr;
    uint8_t flags_ = 0;
};

// ---- Request relay and picture cache ----

class UserPictureCache;

// On EventSourceSignIn: a picture cache asks for its picture of the index.
class UserPictureRequestMessage : public TypedDelegate<UserPictureRequestMessage> {
public:
    UserPictureRequestMessage(UserPictureCache* c, int32_t i, uint32_t s) : cache(c), index(i), serial(s) {}
    UserPictureCache* cache;
    int32_t index;
    uint32_t serial;
};

// Passes the online requests heard on EventSourceSignIn to its operations: a user picture's
// request and the leaderboards' request notice. The operations do nothing here: this
// platform's online layer has no pictures to fetch and no leaderboard session to hold.
class OnlineRequestRelay {
public:
    static constexpr uint32_t kHandlers = 20;

    OnlineRequestRelay();
    virtual ~OnlineRequestRelay();
    OnlineRequestRelay(const OnlineRequestRelay&) = delete;
    OnlineRequestRelay& operator=(const OnlineRequestRelay&) = delete;

    CMessageDispatcher* Listener() const { return listener_; }

protected:
    virtual void RequestPicture(UserPictureCache* /*cache*/, int32_t /*index*/, uint32_t /*serial*/) {}
    virtual void LeaderboardRequest() {}

private:
    static void OnPictureRequest(const Delegate* message, void* context);
    static void OnLeaderboardRequest(const Delegate* message, void* context);

    CMessageDispatcher* listener_ = nullptr;
};

// A user's pictures (ordinary and active): two cached entries of one online session, each
// asked for once; until an answer is stored the fallback picture is answered.
class UserPictureCache {
public:
    static constexpr int32_t kEntries = 2;

    // The entry of the index while it is valid for the session; otherwise it is asked for
    // (once until stored or reset) and the fallback is answered.
    bdTexture* Picture(int32_t index, uint32_t sessionSerial, bdTexture* fallback);
    // The answer to a request; an answer for another session than the one asked is dropped.
    void Store(int32_t index, bdTexture* picture, uint32_t sessionSerial);
    // Forgets the pictures (the profile's pad or user changed).
    void Reset();

    bool IsValid(int32_t index) const { return InRange(index) && entries_[index].valid; }
    bool IsRequested(int32_t index) const { return InRange(index) && entries_[index].requested; }
    uint32_t Serial() const { return serial_; }

private:
    static bool InRange(int32_t index) { return index >= 0 && index < kEntries; }
    struct Entry {
        bdTexture* picture = nullptr;
        bool valid = false;
        bool requested = false;
    };
    Entry entries_[kEntries];
    uint32_t serial_ = 0;
};
