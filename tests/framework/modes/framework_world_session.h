#pragma once
// Framework modes on the real mode stack, mode factory and package handler, loading the
// framework's worlds made by the framework world writer (support/framework_worlds.h). The
// engine's and the framework's designer-data classes are registered, so sectors and nodes carry
// Framework_* instances. Every mode a test leaves on the stack is taken off at the end, and the
// framework's event sources and notification state are cleared.

#include "engine/resources/resource_fixture.h"

#include "engine/world/world_system_port.h"
#include "support/framework_worlds.h"

#include <functional>
#include <string>
#include <vector>

class CQMode;
class CQMode_World;
class WorldPort;

#include "framework/modes/mode_systems.h"

namespace resource_tests {

// Installs plain systems as the creators of every framework system kind but the ones kept,
// restoring the previous creators and deleting the held systems when it goes.
class ScopedPlainSystems {
public:
    explicit ScopedPlainSystems(std::vector<FrameworkSystemKind> kept = {});
    ~ScopedPlainSystems();
    ScopedPlainSystems(const ScopedPlainSystems&) = delete;
    ScopedPlainSystems& operator=(const ScopedPlainSystems&) = delete;

private:
    FrameworkSystemCreator saved_[kFrameworkSystemKindCount] = {};
};

class FrameworkWorldsTest : public ResourceTest {
protected:
    explicit FrameworkWorldsTest(std::vector<std::string> settings = {}) : ResourceTest(std::move(settings)) {}
    void SetUp() override;
    void TearDown() override;

    // The worlds' packages, under the framework world path as the settings give it.
    void AddWorlds(const std::vector<test_support::FrameworkWorldRecord>& worlds, bool binary = true);
    // Package handler pumped, then one mode stack update.
    void Frame();
    // Frames until the test holds; false when it still fails after `frames` frames.
    bool RunUntil(const std::function<bool()>& test, int frames = 200);
    // Pushes the mode on top of the stack at once.
    void Push(CQMode* mode);
    // Takes the mode off the stack and runs the update that does it.
    void Remove(CQMode* mode);
    bool OnStack(const CQMode* mode) const;
    // The names of the modes on the stack from the bottom up, the package-event mode left out.
    std::vector<std::string> StackNames() const;

    WorldSystemPort worlds_;
    WorldPort* previousPort_ = nullptr;
};

} // namespace resource_tests
