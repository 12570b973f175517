#pragma once
// Class tables, feature registries, type modules and framework switches of a test's own,
// made for its scope: the earlier tables and switches are put back afterwards, and the type
// index holds only the engine's module while the scope lasts and nothing after it.

#include "engine/registry/class_registry.h"
#include "framework/base/framework_settings.h"

namespace test_support {

class OwnRegistrationState {
public:
    OwnRegistrationState();
    ~OwnRegistrationState();
    OwnRegistrationState(const OwnRegistrationState&) = delete;
    OwnRegistrationState& operator=(const OwnRegistrationState&) = delete;

private:
    ClassFactoryTable behaviours_, modes_, refCounted_;
    FrameworkDebugSettings switches_;
    FrameworkProjectValues project_;
    bool ownsRegistries_ = false;
};

} // namespace test_support
