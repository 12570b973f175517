#include "framework_world_session.h"

#include "engine/core/world_hooks.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/class_registry.h"
#include "engine/startup/engine_main.h"
#include "engine/startup/resource_types.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_schema.h"
#include "framework/base/notification_state.h"
#include "framework/modes/framework_modes.h"
#include "framework/registration/framework_registration.h"

namespace resource_tests {

namespace {

template <FrameworkSystemKind Kind>
FrameworkSystem* CreatePlainSystem(FrameworkMode* owner)
{
    return CreatePlainFrameworkSystem(Kind, owner);
}

constexpr FrameworkSystemCreator kPlainCreators[kFrameworkSystemKindCount] = {
    &CreatePlainSystem<kSystemBoot>,          &CreatePlainSystem<kSystemFlow>,
    &CreatePlainSystem<kSystemStrings>,       &CreatePlainSystem<kSystemDefaultColour>,
    &CreatePlainSystem<kSystemGameSave>,      &CreatePlainSystem<kSystemStateReporter>,
    &CreatePlainSystem<kSystemOnline>,        &CreatePlainSystem<kSystemUser>,
    &CreatePlainSystem<kSystemScreenDialog>,  &CreatePlainSystem<kSystemModeChange>,
    &CreatePlainSystem<kSystemMainMenu>,      &CreatePlainSystem<kSystemFrontEnd>,
    &CreatePlainSystem<kSystemGame>,
};

} // namespace

ScopedPlainSystems::ScopedPlainSystems(std::vector<FrameworkSystemKind> kept)
{
    for (int kind = 0; kind < kFrameworkSystemKindCount; ++kind) {
        bool keep = false;
        for (FrameworkSystemKind k : kept)
            keep = keep || k == kind;
        saved_[kind] = GetFrameworkSystemCreator(FrameworkSystemKind(kind));
        if (!keep)
            SetFrameworkSystemCreator(FrameworkSystemKind(kind), kPlainCreators[kind]);
    }
}

ScopedPlainSystems::~ScopedPlainSystems()
{
    for (int kind = 0; kind < kFrameworkSystemKindCount; ++kind) {
        DeleteHeldSystem(FrameworkSystemKind(kind));
        SetFrameworkSystemCreator(FrameworkSystemKind(kind), saved_[kind]);
    }
}

void FrameworkWorldsTest::SetUp()
{
    ResourceTest::SetUp();
    AllocModeFactoryTable(16);
    AllocRefCountedFactoryTable(16);
    RegisterCoreClasses();
    previousPort_ = SetWorldPort(&worlds_);
    InstallEntityClassResourceHandlers();
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    RegisterFrameworkTypeModule();
}

void FrameworkWorldsTest::TearDown()
{
    // Every mode but the package-event mode goes, top first, in one update.
    for (int i = modeStack_->Count() - 1; i >= 0; --i) {
        CQMode* mode = modeStack_->At(i);
        if (mode != eventMode_)
            modeStack_->QueueRemove(mode, 0);
    }
    modeStack_->Update(nullptr);
    DestroyFrameworkEventSources();
    ResetNotificationState();
    ClearTypeModules();
    RemoveEntityClassResourceHandlers();
    SetWorldPort(previousPort_);
    FreeRefCountedFactoryTable();
    FreeModeFactoryTable();
    ResourceTest::TearDown();
}

void FrameworkWorldsTest::AddWorlds(const std::vector<test_support::FrameworkWorldRecord>& worlds, bool binary)
{
    for (auto& [name, bytes] : test_support::FrameworkWorldPackages(worlds, GetFrameworkWorldPath(), binary))
        loader_->files[name] = bytes;
}

void FrameworkWorldsTest::Frame()
{
    Pump(1);
    modeStack_->Update(nullptr);
}

bool FrameworkWorldsTest::RunUntil(const std::function<bool()>& test, int frames)
{
    for (int frame = 0; frame < frames; ++frame) {
        if (test())
            return true;
        Frame();
    }
    return test();
}

void FrameworkWorldsTest::Push(CQMode* mode)
{
    bool inserted = false;
    modeStack_->Insert(nullptr, mode, kModePushAbove, 0, &inserted);
    ASSERT_TRUE(inserted);
}

void FrameworkWorldsTest::Remove(CQMode* mode)
{
    ASSERT_EQ(modeStack_->QueueRemove(mode, 0), 1);
    modeStack_->Update(nullptr);
}

bool FrameworkWorldsTest::OnStack(const CQMode* mode) const
{
    for (int i = 0; i < modeStack_->Count(); ++i)
        if (modeStack_->At(i) == mode)
            return true;
    return false;
}

std::vector<std::string> FrameworkWorldsTest::StackNames() const
{
    std::vector<std::string> names;
    for (int i = 0; i < modeStack_->Count(); ++i)
        if (modeStack_->At(i) != eventMode_)
            names.push_back(modeStack_->At(i)->Name());
    return names;
}

} // namespace resource_tests
