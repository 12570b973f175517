// A graph and its layer written by our writer, packed by the package writer and loaded
// through the package layer (its own callbacks parse the node blobs): the definition reads
// the loaded resource records without further help.

#include "engine/animation/playback/anim_graph_definition.h"

#include "engine/animation/anim_graph_resources.h"
#include "support/anim_graph_writer.h"
#include "support/package_writer.h"

#include "../../resources/resource_fixture.h"
#include "anim_graph_fixture.h"

namespace resource_tests {
namespace {

using test_support::PackedNameHash;

class AnimGraphPackageDefinition : public ResourceTest {
protected:
    // The package record installs the layer's callbacks for the life of the process; the test
    // puts back what it found.
    AnimGraphPackageDefinition() : previous_(bGetAnimGraphCallbacks()) {}
    ~AnimGraphPackageDefinition() override { bSetAnimGraphCallbacks(previous_.fixup, previous_.release); }

    test_support::ScopedDesignerNodeReader reader_;
    anim_graph_test::ScopedGraphTypes types_;

private:
    AnimGraphCallbacks previous_;
};

TEST_F(AnimGraphPackageDefinition, AGraphFromAPackageCompilesAgainstItsLayerResource)
{
    const uint32_t layer = PackedNameHash("mixlayer");
    test_support::AnimGraphDataWriter graph;
    graph.ResourceId(PackedNameHash("graph")).Layer(layer).Instance(1, layer, 100).Instance(2, layer, 200);
    graph.Group(7, 2, 1).Reference(1, 7, 2);
    test_support::PackageWriter writer;
    writer.Add("graph", "ANMG", graph.Bytes());
    writer.Add("mixlayer", "ANMG", anim_graph_test::MixLayer(layer).Bytes());
    loader_->files["anims"] = writer.Build();
    ASSERT_NE(Request("anims"), nullptr);
    Pump();
    const bkResource* resource = bkFindResource(PackedNameHash("graph"), kResourceANMG, 0);
    ASSERT_NE(resource, nullptr);

    AnimGraphDefinition definition;
    ASSERT_EQ(definition.Build(resource, nullptr, "TopLevel", 1, 0, nullptr), 1);
    const AnimGraphLayerDefinition* compiled = definition.LayerOfInstance(0);
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(definition.LayerOfInstance(1), compiled);
    EXPECT_EQ(definition.tables.layers[0].instanceCount, 2);
    ASSERT_EQ(compiled->nodeCount, 5);
    EXPECT_STREQ(compiled->nodeNames[3], "ref");
    EXPECT_EQ(compiled->nodeEntries[0].typeIndex, anim_graph_test::kBlend);
    EXPECT_EQ(compiled->nodeEntries[2].typeIndex, -1);
    EXPECT_EQ(compiled->childRecords[0].childIndex, 1);
    EXPECT_EQ(definition.nodeCount, 10);
    const AnimGraphNodeKey run = definition.FindNodeByName("run");
    EXPECT_EQ(run.nodeId, 0x104u);
    EXPECT_EQ(run.instanceKey, 100u);
    ASSERT_EQ(definition.groupLists.Count(), 1u);
    EXPECT_EQ(definition.groupLists[0].members[0].layerResourceId, layer);
    definition.Release();
}

} // namespace
} // namespace resource_tests
