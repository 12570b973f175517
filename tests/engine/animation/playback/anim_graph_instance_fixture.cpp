#include "anim_graph_instance_fixture.h"

#include "support/actor_data_writer.h"

namespace anim_graph_instance_test {

void AnimGraphInstanceFixture::SetUp()
{
    test_support::EnsureMemorySystem();
    heap_ = std::make_unique<test_support::ScopedHeap>(8u << 20);
    params_ = MemoryCategoryTable[kMemCategoryDefault];
    params_.heap = heap_->get();
    bkInitResources();
    resources_ = std::make_unique<test_support::AnimGraphResourceSet>();
    types_ = std::make_unique<ScopedValueNodeTypes>();
    data_ = std::make_unique<animation_test::FixedActorData>(test_support::ChainActorDesc(kActorNodes, 0));
    ASSERT_NE(data_->get(), nullptr);
    actor_ = bCreateActor(nullptr, data_->get(), 1, 0, 0, 0);
    ASSERT_NE(actor_, nullptr);
    resources_->Add(kLayerHash, ValueLayer(kLayerHash));
    graph_ = resources_->Add(kGraphHash, ValueGraph(kLayerHash));
    ASSERT_NE(graph_, nullptr);
}

void AnimGraphInstanceFixture::TearDown()
{
    instance_.reset();
    if (actor_ != nullptr)
        bDeleteActor(actor_);
    data_.reset();
    types_.reset();
    resources_.reset();
    bkShutdownResources();
    heap_.reset();
}

CQAnimGraphInstance& AnimGraphInstanceFixture::Instance()
{
    if (instance_ == nullptr) {
        instance_ = std::make_unique<CQAnimGraphInstance>(&params_);
        instance_->Bind(actor_, &flags_, nullptr, nullptr, 0);
    }
    return *instance_;
}

} // namespace anim_graph_instance_test
