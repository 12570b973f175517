#pragma once
// Worlds through the real mode stack, mode factory and package handler: world files made by
// the world writer from its text form, put in packages by the package writer under the names
// a world asks for, and frames run until a world gets where a test wants it.

#include "../resources/resource_fixture.h"

#include "engine/core/world_hooks.h"
#include "engine/world/world_system_port.h"

#include <functional>
#include <string>
#include <vector>

class CQMode_World;

namespace resource_tests {

class WorldModesTest : public ResourceTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The world file of that (lower-case) name and an empty reference package.
    void AddWorld(const std::string& name, const std::string& text);
    // The same with the world file's bytes as the world writer made them.
    void AddWorldFile(const std::string& name, const std::vector<uint8_t>& file);
    // A mode stack update with the package handler pumped first; true once the test holds
    // within `frames` updates.
    bool RunUntil(const std::function<bool()>& test, int frames = 80);
    // Takes the world off the stack and runs the update that does it.
    void Remove(CQMode_World* world);
    bool OnStack(const CQMode* mode) const;

    WorldSystemPort worlds_;
    WorldPort* previousPort_ = nullptr;
};

} // namespace resource_tests
