#pragma once
// The enrolment display: an overlay set for the enrolment of players through the platform's
// HCI input. With the HCI mode "not supported" it switches itself off at load; otherwise it
// stays hidden (its set does not draw) with a dispatcher on two framework sources and its own
// action-list runner, and runs its start list, whose actions show it (display state 0). The
// enrolment messages run the record's four message lists.

#include "engine/overlays/overlay_set.h"
#include "maths/typed_message.h"

#include <cstdint>

class CActionListRunner;
class CMessageDispatcher;
class CQActionListEntry;
class Delegate;

namespace korvex::framework::overlays {

// Designer fields of Framework_EnrolmentDisplay.
constexpr uint32_t kEnrolmentOnValueOtherKey = 0x393fec1b;         // m_onvalueother
constexpr uint32_t kEnrolmentOnValueTwoKey = 0x7a75623b;           // m_onvaluetwo
constexpr uint32_t kEnrolmentOnStartedKey = 0xc5754cea;            // m_onenrolmentstarted
constexpr uint32_t kEnrolmentOnFinishedKey = 0xb84d40ce;           // m_onenrolmentfinished
constexpr uint32_t kEnrolmentOnStartKey = 0xbe7d1465;              // m_onstart
constexpr uint32_t kEnrolmentAllocationHeapKey = 0x777b5a00;       // m_allocationheap
constexpr int32_t kDefaultEnrolmentHeap = 11;

// The sources the display listens on: sign-in requests first, the pads second.
constexpr int32_t kEnrolmentFirstSource = 13;   // EventSourceSignIn
constexpr int32_t kEnrolmentSecondSource = 12;  // EventSourcePads

// An enrolment value: 2 runs m_onvaluetwo, any other m_onvalueother.
class EnrolmentValueMessage : public TypedDelegate<EnrolmentValueMessage> {
public:
    explicit EnrolmentValueMessage(int32_t v) : value(v) {}
    int32_t value;
};

// An enrolment pair: value 1 runs m_onenrolmentstarted, any other m_onenrolmentfinished.
class EnrolmentPairMessage : public TypedDelegate<EnrolmentPairMessage> {
public:
    EnrolmentPairMessage(int32_t v, int32_t s) : value(v), second(s) {}
    int32_t value;
    int32_t second;
};

// The display listens on the second source again (after that source was remade).
class EnrolmentResubscribeMessage : public TypedDelegate<EnrolmentResubscribeMessage> {};

class EnrolmentDisplay : public korvex::overlay::BehaviourOverlaySet {
public:
    static constexpr char kClassName[] = "EnrolmentDisplay";
    static constexpr uint32_t kDispatcherHandlers = 5;
    static constexpr uint8_t kStarted = 0x1;
    // Display states: drawn and updated; updated only (the set does not draw); switched off.
    static constexpr int32_t kStateShown = 0;
    static constexpr int32_t kStateHidden = 1;
    static constexpr int32_t kStateOff = 2;

    explicit EnrolmentDisplay(CQWorldNode* node) : BehaviourOverlaySet(node) {}
    ~EnrolmentDisplay() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // After the set's, at the loaded notification (once: a second one makes nothing again).
    int Notify(CQMode_World* world, int stage) override;

    virtual void OnEnrolmentValue(int32_t value);
    virtual void OnEnrolmentPair(int32_t value, int32_t second);
    // Other states change nothing.
    virtual void SetDisplayState(int32_t state);

    CActionListRunner* actionRunner = nullptr;
    CMessageDispatcher* dispatcher = nullptr;
    uint8_t started = 0;

private:
    static void OnValueMessage(const Delegate* message, void* context);
    static void OnPairMessage(const Delegate* message, void* context);
    static void OnResubscribeMessage(const Delegate* message, void* context);
    // Runs the record's list of the field (nothing without one) on the display's runner.
    void RunList(uint32_t fieldKey);

    int32_t heap_ = kDefaultEnrolmentHeap;
};

class EnrolmentDisplay_GamerImage : public EnrolmentDisplay {
public:
    static constexpr char kClassName[] = "korvex::framework::overlays::EnrolmentDisplay_GamerImage";

    explicit EnrolmentDisplay_GamerImage(CQWorldNode* node) : EnrolmentDisplay(node) {}
    ~EnrolmentDisplay_GamerImage() override = default;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override {}
};

} // namespace korvex::framework::overlays
