#include "model_fixture.h"
#include "model_placement.h"

#include "engine/startup/resource_types.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/package_writer.h"

namespace model_tests {

Transform* MakeTransform(float x, float y, float z)
{
    auto* transform = new Transform(0);
    transform->SetPositionXYZ(x, y, z);
    return transform;
}

void PlaceInstance(CQActorInstance& instance, float x, float y, float z)
{
    Transform* transform = MakeTransform(x, y, z);
    instance.SetTransform(transform);
    transform->Release(0);
}

void ModelTest::SetUp()
{
    baselineBlocks_ = packageHeap_.LiveBlocks();
    bkInitResources();
    bkSetLanguage(1);
    shelf_.emplace();
    manager_ = new ResourceManager();
    g_resourceManager = manager_;
}

void ModelTest::TearDown()
{
    delete manager_;
    g_resourceManager = nullptr;
    shelf_.reset();
    bkReleaseAllResources();
    bkShutdownResources();
    EXPECT_EQ(packageHeap_.LiveBlocks(), baselineBlocks_) << "model records leaked";
}

int ModelTest::Bind(CQActorInstance& instance)
{
    const int result = instance.Fixup(nullptr);
    if (result != 0)
        instance.flags |= kResBound;
    return result;
}

const TestModel* ModelTest::AddModel(const std::string& name, uint32_t flags, float radius)
{
    ModelDescription description;
    description.name = name;
    description.flags = flags;
    description.radius = radius;
    return AddModel(description);
}

const TestModel* ModelTest::AddModel(const ModelDescription& description)
{
    const TestModel* model = shelf_->Add(description);
    EXPECT_NE(model, nullptr) << description.name;
    return model;
}

void PackageModelTest::SetUp()
{
    ResourceTest::SetUp();
    test_support::InstallModelHandlers();
}

void PackageModelTest::TearDown()
{
    test_support::RemoveModelHandlers();
    ResourceTest::TearDown();
}

test_support::Bytes PackageModelTest::ModelPackage(const std::vector<ModelDescription>& models)
{
    test_support::PackageWriter writer;
    for (const ModelDescription& model : models)
        writer.Add(model.name, "ACTR", test_support::BuildModelRecord(model));
    return writer.Build();
}

} // namespace model_tests
