#pragma once
// The controllers of the four pads and of the universal controller schemes: controller A of
// each pad reads the main controller behaviour, controller B one of the universal controller
// behaviours (its map row), and every universal controller node below the controller
// properties gets a controller of its own that no pad owns. The messages that drive them come
// on the controller system's dispatcher.

#include "maths/array.h"
#include "maths/typed_message.h"

#include <cstdint>

class CMessageDispatcher;
class CQBehaviourController;
class CQWorldNode;
struct CQNodeReference;

namespace korvex::framework::controller {
class CController;
}

// On EventSourcePads, from the pad monitor: the pad's state (0 no pad, 1 a standard pad, any
// other value a special device kind).
class PadStatusMessage : public TypedDelegate<PadStatusMessage> {
public:
    PadStatusMessage(int32_t p, int32_t s) : pad(p), state(s) {}
    int32_t pad;
    int32_t state;
};

// On EventSourcePads: an extension device of the kind was attached (1) or taken away (0).
class ExtensionDeviceMessage : public TypedDelegate<ExtensionDeviceMessage> {
public:
    ExtensionDeviceMessage(int32_t k, int32_t a) : kind(k), attached(a) {}
    int32_t kind;
    int32_t attached;
};

// On EventSourcePads when a pad's controller A changed its device kind.
class ControllerKindChangedMessage : public TypedDelegate<ControllerKindChangedMessage> {
public:
    explicit ControllerKindChangedMessage(int32_t p) : pad(p) {}
    int32_t pad;
};

// On EventSourceSuspend: value 1 pauses pad vibration, any other value resumes it.
class RumblePauseMessage : public TypedDelegate<RumblePauseMessage> {
public:
    explicit RumblePauseMessage(int32_t v) : value(v) {}
    int32_t value;
};

// On EventSourceSuspend: every pad's vibration queue is cleared.
class RumbleStopMessage : public TypedDelegate<RumbleStopMessage> {
public:
    RumbleStopMessage() = default;
};

// On EventSourcePads: the pad's controller B reads the universal controller behaviour of the
// row; pad -1 names no pad.
class SetControllerMapMessage : public TypedDelegate<SetControllerMapMessage> {
public:
    SetControllerMapMessage(int32_t p, int32_t r) : pad(p), row(r) {}
    int32_t pad;
    int32_t row;
};

// On the controller system's dispatcher: the controller of that index (its pad) plays for the
// player slot. The index of no controller (-1) and one outside the pads are ignored.
class ControllerAssignMessage : public TypedDelegate<ControllerAssignMessage> {
public:
    ControllerAssignMessage(int32_t c, int32_t s) : controllerIndex(c), slot(s) {}
    int32_t controllerIndex;
    int32_t slot;
};

class ControllerSet {
public:
    using CController = korvex::framework::controller::CController;

    static constexpr int32_t kPadCount = 4;
    static constexpr int32_t kUniversalReferenceCount = 4;

    struct Pair {
        CController* a;
        CController* b;
    };
    // A universal controller with the kind value of its designer data.
    struct Universal {
        int32_t kind;
        CController* controller;
    };

    // Makes the eight pad controllers (A then B for pads 0 to 3) and handles PadStatusMessage
    // and ExtensionDeviceMessage on the dispatcher (which may be null: nothing is handled then).
    explicit ControllerSet(CMessageDispatcher* dispatcher);
    // Lets go of the pad controllers and the universal controllers it made.
    ~ControllerSet();
    ControllerSet(const ControllerSet&) = delete;
    ControllerSet& operator=(const ControllerSet&) = delete;

    // Binds every pad's controller A to the main behaviour and controller B to universal row
    // 0. Universal reference k gives row k; a reference that gives no behaviour leaves its row
    // empty.
    void BindMaps(CQNodeReference* main, CQNodeReference* universals, int32_t count, CQWorldNode* context);
    // Controller B of the pad reads universal row `row`; a pad outside 0-3, a row past the
    // table or an empty row is ignored.
    void AssignMap(int32_t pad, int32_t row);
    // One universal controller per child of the node whose data is a
    // Framework_UniversalController and which carries a controller behaviour.
    void ReadAllUniversalControllers(CQWorldNode* node);

    void OnPadStatus(int32_t pad, int32_t state);
    // Routes the pad's controllers to the player slot; a pad outside 0-3 is ignored.
    void AssignSlot(int32_t pad, int32_t slot);
    // The player slot the pad's controllers play for, -1 while none was assigned.
    int32_t AssignedSlot(int32_t pad) const;
    void OnExtensionDevice(int32_t kind, int32_t attached);

    // The pad's pair; both null for a pad outside 0-3.
    const Pair& GetPair(int32_t pad) const;
    uint32_t UniversalBehaviourCount() const { return universalBehaviours_.Count(); }
    CQBehaviourController* UniversalBehaviour(uint32_t row) const;
    CQBehaviourController* MainBehaviour() const { return main_; }
    uint32_t UniversalControllerCount() const { return universals_.Count(); }
    const Universal& UniversalController(uint32_t index) const { return universals_[index]; }
    CMessageDispatcher* Dispatcher() const { return dispatcher_; }

private:
    static void HandlePadStatus(const Delegate* message, void* context);
    static void HandleExtensionDevice(const Delegate* message, void* context);
    static void HandleControllerAssign(const Delegate* message, void* context);

    CMessageDispatcher* dispatcher_;
    CQArray<CQBehaviourController*> universalBehaviours_;
    CQArray<Universal> universals_;
    CQBehaviourController* main_ = nullptr;
    Pair pairs_[kPadCount] = {};
    Pair spare_ = {};
    int32_t slots_[kPadCount] = {-1, -1, -1, -1};
};
