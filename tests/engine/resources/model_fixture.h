#pragma once
// What the tests of model instances share: a fixture with the resource registry, a resource
// manager, the recording actor library and engine services, and a shelf of models built in
// memory; instances are bound there as the resource manager binds them (their fix-up, then
// the bound flag). Animated instances and animation data, whose dependencies bind through
// packages, use PackageModelTest: the package fixture with the model record handlers.

#include <gtest/gtest.h>

#include <optional>

#include "engine/animation/actor_instance.h"
#include "engine/animation/render_pass.h"
#include "engine/resources/resource_manager.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "resource_fixture.h"
#include "support/actor_library_recorder.h"
#include "support/memory_system.h"
#include "support/model_services.h"
#include "support/model_writer.h"

namespace model_tests {

using test_support::FakeWorldNode;
using test_support::ModelDescription;
using test_support::TestModel;

// Restores the globals that instances read, around each test.
class ModelGlobals {
public:
    ModelGlobals()
        : seed_(bkRandomSeed), fade_(g_modelFade), pass_(g_renderPassMode), selection_(g_perPassSelection)
    {
        g_modelFade = ModelFadeSettings{};
        g_renderPassMode = 0;
        g_perPassSelection = 0;
    }
    ~ModelGlobals()
    {
        bkRandomSeed = seed_;
        g_modelFade = fade_;
        g_renderPassMode = pass_;
        g_perPassSelection = selection_;
    }
    ModelGlobals(const ModelGlobals&) = delete;
    ModelGlobals& operator=(const ModelGlobals&) = delete;

private:
    uint32_t seed_;
    ModelFadeSettings fade_;
    int pass_;
    int selection_;
};

// A transform of the test's own at a position; the instance that takes it adds a reference.
Transform* MakeTransform(float x, float y, float z);

class ModelTest : public ::testing::Test {
protected:
    explicit ModelTest(std::vector<std::string> settings = {}) : store_(std::move(settings)) {}
    void SetUp() override;
    void TearDown() override;

    // Binds as the resource manager does: 1 when the fix-up found the model.
    static int Bind(CQActorInstance& instance);
    // A one-node model with the given flags and radius, drawn in the first set.
    const TestModel* AddModel(const std::string& name, uint32_t flags = kModelDrawable | kModelFirstSet,
                              float radius = 1.0f);
    const TestModel* AddModel(const ModelDescription& description);

    test_support::PackageTestHeap packageHeap_;
    test_support::ScopedSettingsStore store_;
    ModelGlobals globals_;
    test_support::RecordingActorLibrary actors_;
    test_support::ModelInstanceServices services_;
    std::optional<test_support::ModelShelf> shelf_;
    ResourceManager* manager_ = nullptr;
    int64_t baselineBlocks_ = 0;
};

// The package fixture with model records: ACTR records of the package writer become models.
class PackageModelTest : public resource_tests::ResourceTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A package of the given models; each becomes an ACTR record of its name.
    static test_support::Bytes ModelPackage(const std::vector<ModelDescription>& models);

    ModelGlobals globals_;
    test_support::RecordingActorLibrary actors_;
};

} // namespace model_tests
