#include "support/registration_state.h"

#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/feature_registry.h"

namespace test_support {

namespace {

// Room for every class the engine, the framework and the game register.
constexpr uint32_t kBehaviourClasses = 600;
constexpr uint32_t kModeClasses = 64;
constexpr uint32_t kRefCountedClasses = 64;

} // namespace

OwnRegistrationState::OwnRegistrationState()
    : behaviours_(g_behaviourFactories), modes_(g_modeFactories), refCounted_(g_refCountedFactories),
      switches_(*GetFrameworkDebugSettings()), project_(GetFrameworkProjectValues())
{
    g_behaviourFactories = g_modeFactories = g_refCountedFactories = ClassFactoryTable{nullptr, 0, 0, 0};
    AllocBehaviourFactoryTable(kBehaviourClasses);
    AllocModeFactoryTable(kModeClasses);
    AllocRefCountedFactoryTable(kRefCountedClasses);
    ownsRegistries_ = FeatureActionRegistry() == nullptr;
    if (ownsRegistries_)
        CreateFeatureRegistries();
    *GetFrameworkDebugSettings() = FrameworkDebugSettings{};
    GetFrameworkProjectValues() = FrameworkProjectValues{};
    ClearTypeModules();
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
}

OwnRegistrationState::~OwnRegistrationState()
{
    ClearTypeModules();
    if (ownsRegistries_)
        DeleteFeatureRegistries();
    FreeBehaviourFactoryTable();
    FreeModeFactoryTable();
    FreeRefCountedFactoryTable();
    g_behaviourFactories = behaviours_;
    g_modeFactories = modes_;
    g_refCountedFactories = refCounted_;
    *GetFrameworkDebugSettings() = switches_;
    GetFrameworkProjectValues() = project_;
}

} // namespace test_support
