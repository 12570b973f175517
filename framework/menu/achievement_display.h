#pragma once
// A menu component that asks for the player's achievements a second after its page opened,
// runs its designer lists as the list arrives and as it closes, and tells the achievements'
// source when it no longer shows them. The messages travel on EventSourceOnline; whoever holds
// the achievements answers the request with the list.

#include "framework/menu/menu_component.h"
#include "maths/typed_message.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>
#include <memory>

class CMessageDispatcher;
class Delegate;
struct bdTexture;

namespace korvex::framework::menu {

// One achievement as the display shows it; texts and picture may be missing.
struct AchievementDisplayRecord {
    static constexpr uint32_t kUnlocked = 0x2;
    uint32_t flags;
    uint32_t word;
    bdTexture* picture;
    const char16_t* title;
    const char16_t* body;
};

// The display asks for the list, and tells that it closed.
class AchievementsRequestMessage : public TypedDelegate<AchievementsRequestMessage> {};
class AchievementsClosedMessage : public TypedDelegate<AchievementsClosedMessage> {};
// The answer: the records (count of them; the sender keeps them while it is sent) or their
// removal.
class AchievementsMessage : public TypedDelegate<AchievementsMessage> {
public:
    AchievementsMessage(const AchievementDisplayRecord* r, uint32_t c) : records(r), count(c) {}
    const AchievementDisplayRecord* records;
    uint32_t count;
};
class AchievementsClearedMessage : public TypedDelegate<AchievementsClearedMessage> {};

// Designer fields of Framework_MenuComponent_AchievementDisplay.
constexpr uint32_t kAchievementIdleListKey = 0xeac0df63;
constexpr uint32_t kAchievementOpenListKey = 0xf0f94cd9;
constexpr uint32_t kAchievementReadyListKey = 0x2902555c;
constexpr uint32_t kAchievementCloseDelayKey = 0x3f2eab71;
constexpr float kAchievementCloseDelayDefault = 0.7f;
constexpr float kAchievementRequestDelaySeconds = 1.0f;

class MenuComponent_AchievementDisplay : public MenuComponent {
public:
    static constexpr uint8_t kRequestPending = 0x01;
    static constexpr uint8_t kListReceived = 0x02;
    static constexpr uint8_t kClosing = 0x04;
    static constexpr uint8_t kOpening = 0x08;

    explicit MenuComponent_AchievementDisplay(CQWorldNode* node);
    ~MenuComponent_AchievementDisplay() override;

    // The request a second after opening; the idle list, the closed message and OnClosed once
    // the closing delay has passed.
    void OnSectorUpdate() override;
    // The listener on EventSourceOnline, then the idle list.
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    void Shutdown() override;
    // Unless flags bit 0: opening starts (its stopwatch and the open list).
    void Activate(uint8_t flags) override;
    // Unless flags bit 0: closing starts; opening and the received list are forgotten.
    void Deactivate(uint8_t flags) override;
    void StopActionLists(CActionListRunner* releaser) override;

    // The ready list; the list counts as received.
    virtual void OnAchievements(const AchievementsMessage& list);
    virtual void OnAchievementsCleared() {}
    virtual void OnClosed();

    uint8_t DisplayState() const { return displayState_; }

protected:
    // The designer list of the field run with the component's node only.
    void RunFieldList(uint32_t key);

private:
    static void OnListMessage(const Delegate* message, void* context);
    static void OnClearedMessage(const Delegate* message, void* context);

    uint8_t displayState_ = 0;
    CStopwatch closing_;
    CStopwatch opening_;
    std::unique_ptr<CMessageDispatcher> listener_;
};

} // namespace korvex::framework::menu
