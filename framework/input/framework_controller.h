#pragma once
// The framework's controller behaviour: registered under the engine's name
// "CQBehaviourController" only with the debug switch ControlAllUsersFromOnePad, so that every
// user's controller listens to every pad. It answers the "AllPadsInOne" type test and gives
// the device of a controller that listens to every pad.

#include "engine/behaviours/control_behaviours.h"

#include <cstdint>

class FrameworkBehaviourController : public CQBehaviourController {
public:
    static constexpr char kAllPadsInOne[] = "AllPadsInOne";

    explicit FrameworkBehaviourController(CQWorldNode* node) : CQBehaviourController(node) {}

    // "AllPadsInOne", the engine controller's type and the behaviour base's type.
    bool IsA(uint32_t typeId) const override;
    // Every pad: the any-pad device, whatever the stored pad.
    int32_t MapPad(int32_t pad) override;
    // The stored all-pads value is not needed: 0.
    int32_t MapAllPads(int32_t value) override;
};
