#include "program/program.h"

#include <gtest/gtest.h>

#include "display/device/display.h"
#include "engine/core/game_hooks.h"
#include "engine/registry/engine_type_module.h"
#include "engine/registry/entity_class.h"
#include "platform/app/platform_startup.h"
#include "platform/kernel/base/name_hash.h"
#include "support/memory_system.h"

namespace {

// The engine's start-up registers its classes, then calls the game's registration step: the
// wired program's brings in the framework's schema there.
TEST(ProgramWiring, TheGameRegistrationStepRegistersTheFrameworkSchema)
{
    test_support::EnsureMemorySystem();
    GameHooks* const previous = SetGameHooks(nullptr);
    ClearTypeModules();
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    EXPECT_EQ(FindTypeDescriptor(HashName("Framework_MenuItem"), nullptr), nullptr);

    WireProgram();
    GetGameHooks().RegisterClasses();
    const TypeDescriptor* item = FindTypeDescriptor(HashName("Framework_MenuItem"), nullptr);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->fieldCount, 183);
    EXPECT_NE(FindTypeDescriptor(HashName("OnlineMenuBase"), nullptr), nullptr);

    ClearTypeModules();
    SetGameHooks(previous);
    bSetPlatformSubsystems(nullptr);
    bdSetVideoLayer(nullptr);
}

} // namespace
