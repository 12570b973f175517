#include "world_modes_fixture.h"

#include "engine/registry/class_registry.h"
#include "engine/startup/engine_main.h"
#include "engine/world/world_mode.h"
#include "support/world_writer.h"

#include <vector>

namespace resource_tests {

void WorldModesTest::SetUp()
{
    ResourceTest::SetUp();
    AllocModeFactoryTable(8);
    AllocRefCountedFactoryTable(16);
    RegisterCoreClasses();
    previousPort_ = SetWorldPort(&worlds_);
}

void WorldModesTest::TearDown()
{
    SetWorldPort(previousPort_);
    FreeRefCountedFactoryTable();
    FreeModeFactoryTable();
    ResourceTest::TearDown();
}

void WorldModesTest::AddWorld(const std::string& name, const std::string& text)
{
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(test_support::WriteWorldFromText(text, true, &file, &error)) << error;
    AddWorldFile(name, file);
}

void WorldModesTest::AddWorldFile(const std::string& name, const std::vector<uint8_t>& file)
{
    test_support::PackageWriter world;
    world.Add(test_support::WorldFileName(name), "STRD", file);
    loader_->files[test_support::WorldPackageName("", name)] = world.Build();
    test_support::PackageWriter references;
    references.Add("labels", "STAB", BuildStringTable({{1, u"Label", "label"}}));
    loader_->files[test_support::WorldReferencePackageName("", name)] = references.Build();
}

bool WorldModesTest::RunUntil(const std::function<bool()>& test, int frames)
{
    for (int frame = 0; frame < frames; ++frame) {
        if (test())
            return true;
        Pump(1);
        modeStack_->Update(nullptr);
    }
    return test();
}

void WorldModesTest::Remove(CQMode_World* world)
{
    ASSERT_EQ(modeStack_->QueueRemove(world, 0), 1);
    modeStack_->Update(nullptr);
}

bool WorldModesTest::OnStack(const CQMode* mode) const
{
    for (int i = 0; i < modeStack_->Count(); ++i)
        if (modeStack_->At(i) == mode)
            return true;
    return false;
}

} // namespace resource_tests
