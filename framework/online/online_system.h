#pragma once
// The Global mode's online system: the framework system that joins the front end to the online
// layer. It owns the session record through which the two exchange session state and
// callbacks, and the small objects that turn online events into framework messages: whether
// online menus are available (the availability), which online page the menus should show (the
// menu watcher), which players joined or left (the player watcher). It tells the rest of the
// front end everything by messages, and ends the return from a session once the front end or
// the game can take it.

#include "engine/online/state/online_state.h"
#include "framework/base/framework_system.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>

class CMessageDispatcher;
class CUser;
class Delegate;

// The record the framework and the online layer share: the online layer's state block. The
// framework writes the session callbacks, their context, the two data callbacks and the
// leaderboard rows per download; it reads the player masks, the slot count, the match list and
// the online-menu fields; every other field is the online layer's.
using OnlineSessionRecord = OnlineStateBlock;

// The packet transport's resend interval and attempts that the session set-up hands on (the
// game's project settings set them before; 3000 ms and 5 attempts unless they do).
void SetTransportRetries(float intervalMs, int32_t attempts);
float GetTransportRetryInterval();
int32_t GetTransportRetryAttempts();

// The user that started the online menus, and the last online page the menu watcher saw.
CUser*& CurrentOnlineUser();

class OnlineMatchList;
class OnlineNoticeComponent;
class OnlineStartListener;
// The running online session system's match list, which the game list page takes on entering
// (null without one).
OnlineMatchList*& CurrentOnlineMatchList();
int32_t& LastOnlinePageId();
// The front end's page that the online menus were last started over (0 before any): they draw
// over it, so a front end entered again while they still run opens it again.
int32_t& OnlineMenusPageId();

// The framework page of an online menu index; 42 (no page) for an index without one.
constexpr int32_t kNoOnlinePage = 42;
int32_t OnlinePageIdForMenu(int32_t menuIndex);

// Dialog keys of a refused online start or leaderboard access.
constexpr int32_t kDialogPlayNotSignedIn = 22;
constexpr int32_t kDialogPlayNotOnline = 16;
constexpr int32_t kDialogPlayNoPrivilege = 25;
constexpr int32_t kDialogBoardsNotSignedIn = 23;
constexpr int32_t kDialogBoardsNotOnline = 18;

// The tests behind starting the online menus and the leaderboard and achievement functions;
// a failed test shows its dialog when show is 1.
bool CanUserPlayOnline(CUser* user, int32_t show);
bool CanUserAccessLeaderboards(CUser* user, int32_t show);
bool CanUserAccessAchievements(CUser* user);

// Whether online menus can be used, and whether a session runs.
class OnlineAvailability {
public:
    explicit OnlineAvailability(OnlineSessionRecord* record) : record_(record) {}
    virtual ~OnlineAvailability() = default;

    // The session state exists and neither of its words is a closed code (24, 220).
    bool IsUsable() const;
    // Follows IsUsable with the active word.
    void Update();
    bool IsInSession() const { return inSession_ == 1; }
    void SetInSession(int32_t value) { inSession_ = value == 1 ? 1 : 0; }
    bool IsHost() const;
    int32_t GetSessionState() const;
    int32_t GetSessionSubState() const;
    void SetActive(int32_t word) { active_ = word; }
    int32_t Active() const { return active_; }

private:
    int32_t active_ = 0;
    OnlineSessionRecord* record_;
    uint8_t inSession_ = 0;
};

// Which online page the main menus should show: it opens the framework page of an online menu
// that opens, and asks the menus to leave the online pages once the online layer has no page
// for them.
class OnlineMenuWatcher {
public:
    static constexpr uint8_t kFlagAnnounced = 0x1;
    static constexpr uint8_t kFlagReady = 0x2;
    static constexpr uint8_t kFlagFrontEndShown = 0x4;

    explicit OnlineMenuWatcher(OnlineSessionRecord* record);
    ~OnlineMenuWatcher();
    OnlineMenuWatcher(const OnlineMenuWatcher&) = delete;
    OnlineMenuWatcher& operator=(const OnlineMenuWatcher&) = delete;

    void Update();
    uint8_t Flags() const { return flags_; }
    CMessageDispatcher* Listener() const { return listener_; }

private:
    static void OnMenuOpened(const Delegate* message, void* context);
    static void OnMenuStarted(const Delegate* message, void* context);
    static void OnStage(const Delegate* message, void* context);
    static void OnFrontEndState(const Delegate* message, void* context);

    CMessageDispatcher* listener_ = nullptr;
    OnlineSessionRecord* record_;
    uint8_t flags_ = 0;
};

// Which players joined or left the session: it follows the record's occupied-slot mask, maps
// each changed slot to a local or an online user and tells the users, the lobby and the screen
// messages.
class OnlinePlayerWatcher {
public:
    static constexpr uint32_t kNameSlots = 10;
    static constexpr uint32_t kNameLength = 64;
    static constexpr float kNameSlotSeconds = 8.0f;
    static constexpr uint32_t kJoinedInFrontEnd = 0x640fbd98;
    static constexpr uint32_t kJoinedInGame = 0x20a1abe8;
    static constexpr uint32_t kLeftInFrontEnd = 0x5d609aaa;
    static constexpr uint32_t kLeftInGame = 0xa4e2cc59;

    struct NameSlot {
        bool inUse = false;
        CStopwatch stopwatch;
        char name[kNameLength] = {};
    };
    // How old a slot's name is, in seconds (tests put their own clock in).
    using SlotAge = float (*)(const CStopwatch& stopwatch);

    explicit OnlinePlayerWatcher(OnlineSessionRecord* record) : record_(record) {}
    virtual ~OnlinePlayerWatcher() = default;

    void Update(const OnlineAvailability* availability);
    uint32_t LastMask() const { return lastMask_; }
    const NameSlot& Slot(uint32_t index) const { return slots_[index]; }
    void SetSlotAge(SlotAge age) { slotAge_ = age != nullptr ? age : &StopwatchAge; }

private:
    static float StopwatchAge(const CStopwatch& stopwatch) { return stopwatch.GetElapsedSeconds(); }
    void ProcessChanges();
    void Joined(CUser* user, const OnlineUserRecord* record);
    void Left(CUser* user, const OnlineUserRecord* record);
    // The name copied into a free or old slot; null when all ten are young.
    const char* StoreName(const OnlineUserRecord* record);
    CUser* MapSlot(uint32_t slot, const OnlineUserRecord* record, int32_t transportIndex);

    OnlineSessionRecord* record_;
    NameSlot slots_[kNameSlots];
    uint32_t lastMask_ = 0;
    SlotAge slotAge_ = &StopwatchAge;
    // The user each slot was mapped to when it joined, so that its leave reaches the same one.
    CUser* slotUsers_[kOnlineUserRecords] = {};
};

// The search results as the online menu nodes and the online actions read them: only the
// record's address. A count beyond the record's 20 entries is taken as 20 (said once per list
// in the debug log).
class OnlineMatchList {
public:
    static constexpr uint32_t kMatchPending = 1;
    static constexpr uint32_t kMatchReady = 3;
    static constexpr uint32_t kLineLength = 64;
    static constexpr uint32_t kReadingTextString = 0x0470bdf1;
    static constexpr char kUnknownMatch[] = "Unknown match index";
    static constexpr char kReadingText[] = "Reading Game Information...";

    explicit OnlineMatchList(const OnlineSessionRecord* record) : record_(record) {}
    const OnlineSessionRecord* Record() const { return record_; }

    // The record's match count (0 without a record).
    int32_t GetCount() const;
    // Entry i's state is 1.
    bool IsPending(int32_t i) const;
    // The entries in state 3, and the list index of the n-th of them (-1 none).
    int32_t GetReadyCount() const;
    int32_t GetReadyIndex(int32_t n) const;
    // The n-th ready entry's line: its own once filled in, else the reading text; the
    // unknown-match text beyond the ready entries. One shared buffer, overwritten by each call.
    const char* GetReadyLine(int32_t n) const;
    int32_t Refresh() { return 1; }

private:
    // The entries that may be read: the count bounded by the list.
    int32_t Entries() const;
    const OnlineMatchEntry* Entry(int32_t i) const;

    const OnlineSessionRecord* record_;
    mutable bool countTold_ = false;
};

class OnlineSystem : public FrameworkSystem {
public:
    static constexpr uint32_t kListenerHandlers = 5;
    static constexpr uint8_t kFlagEndPending = 0x1;
    static constexpr uint8_t kFlagPausePassed = 0x2;
    // The online-menu event the online layer raises.
    static constexpr int32_t kEventSignIn = 0;
    static constexpr int32_t kEventUser1 = 1;
    static constexpr int32_t kEventUser2 = 2;
    static constexpr int32_t kEventUser3 = 3;
    static constexpr int32_t kEventMenu = 4;

    explicit OnlineSystem(FrameworkMode* owner);
    // Online events stop first, so nothing is delivered to a system that is ending.
    ~OnlineSystem() override;

    void Initialise(CQSector* mainSector, FrameworkSectorList* sectorList) override;
    void Update() override;

    void SetInSession(int32_t value);
    // The body of the online-menus action: 0 when the user may not play online, else the new
    // active word.
    int32_t StartOnlineMenus(CUser* user);

    // While the online layer's session is active or the system counts one in progress.
    bool IsSessionInProgress() const;
    // The session key of the record (0 without one).
    uint32_t SessionIdentity() const;

    OnlineSessionRecord* Record() const { return record_; }
    CMessageDispatcher* Listener() const { return listener_; }
    OnlineMenuWatcher* MenuWatcher() const { return menuWatcher_; }
    OnlinePlayerWatcher* PlayerWatcher() const { return playerWatcher_; }
    OnlineMatchList* MatchList() const { return matchList_; }
    OnlineAvailability* Availability() const { return availability_; }
    OnlineNoticeComponent* NoticeComponent() const { return noticeComponent_; }
    OnlineStartListener* StartListener() const { return startListener_; }
    uint8_t SessionFlags() const { return sessionFlags_; }

    // The online layer's calls, public for the layer's callers in the tests.
    static void OnSessionStarted(uintptr_t context);
    static void OnSessionEnded(uintptr_t context);
    static void OnHostData(NetContext* context, int type, uint8_t* packet, uintptr_t argument);
    static void OnClientData(NetContext* context, int type, uint8_t* packet, uintptr_t argument);
    static void OnOnlineEvent(int32_t event, int32_t value, int32_t extra, void* context);

private:
    static void OnLeaveGame(const Delegate* message, void* context);
    void EndSessionStep();

    OnlineSessionRecord* record_ = nullptr;
    CMessageDispatcher* listener_ = nullptr;
    OnlineMenuWatcher* menuWatcher_ = nullptr;
    OnlinePlayerWatcher* playerWatcher_ = nullptr;
    OnlineMatchList* matchList_ = nullptr;
    OnlineAvailability* availability_ = nullptr;
    OnlineNoticeComponent* noticeComponent_ = nullptr;
    OnlineStartListener* startListener_ = nullptr;
    uint8_t sessionFlags_ = 0;
    bool subscribedAll_ = false;
};
