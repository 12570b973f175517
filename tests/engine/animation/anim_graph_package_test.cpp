// AnimTree and AnimGraph records loaded through the package layer: its own callbacks parse the
// graphs' node blobs, a damaged record is refused alone, and everything goes with the package.

#include "../resources/resource_fixture.h"

#include "engine/animation/anim_graph_resources.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/anim_graph_writer.h"
#include "support/anim_tree_writer.h"
#include "support/message_capture.h"

namespace resource_tests {
namespace {

using test_support::PackedNameHash;

class AnimGraphPackage : public ResourceTest {
protected:
    // The package record installs the layer's callbacks for the life of the process; the test
    // puts back what it found.
    AnimGraphPackage() : previous_(bGetAnimGraphCallbacks()) {}
    ~AnimGraphPackage() override { bSetAnimGraphCallbacks(previous_.fixup, previous_.release); }

    static std::vector<uint8_t> Graph()
    {
        test_support::AnimGraphDesc desc;
        test_support::AnimGraphPrimaryDesc root;
        root.id = 1;
        root.blob = test_support::NodeBlob(0x5151, "Root");
        test_support::AnimGraphSubDesc child;
        child.child = 1;
        root.subs = {child};
        test_support::AnimGraphPrimaryDesc run;
        run.id = 2;
        run.blob = test_support::NodeBlob(0x6262, "Run");
        desc.primaries = {root, run};
        desc.actionListTable = true;
        test_support::AnimGraphActionListDesc list;
        list.blob = test_support::NodeBlob(0x7373, "OnEnter");
        desc.actionLists = {list};
        return test_support::WriteAnimGraph(desc);
    }

    test_support::ScopedDesignerNodeReader reader_;

private:
    AnimGraphCallbacks previous_;
};

TEST_F(AnimGraphPackage, GraphsAreParsedByThePackageLayerAndGoWithTheirPackage)
{
    test_support::AnimTreeDesc treeDesc;
    treeDesc.counts[0] = 2;
    treeDesc.counts[3] = 1;
    std::vector<uint8_t> damaged = Graph();
    damaged.resize(damaged.size() - 10);
    test_support::PackageWriter writer;
    writer.Add("walk", "ANMG", Graph());
    writer.Add("broken", "ANMG", damaged);
    writer.Add("gait", "ANMT", test_support::WriteAnimTree(treeDesc));
    loader_->files["anims"] = writer.Build();

    test_support::MessageCapture messages;
    ASSERT_NE(Request("anims"), nullptr);
    Pump();
    const AnimGraphResource* graph = AnimGraphOf(bkFindResource(PackedNameHash("walk"), kResourceANMG, 0));
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->primaryCount, 2u);
    EXPECT_EQ(test_support::DesignerNodeHashOf(graph->primaries[0].blob.result), 0x5151u);
    EXPECT_STREQ(test_support::DesignerNodeNameOf(graph->primaries[0].blob.result), "Root");
    EXPECT_STREQ(test_support::DesignerNodeNameOf(graph->primaries[1].blob.result), "Run");
    EXPECT_STREQ(test_support::DesignerNodeNameOf(graph->actionLists[0].blob.result), "OnEnter");
    EXPECT_EQ(AnimGraphPrimaryIndexOf(graph, graph->primaries[0].subs[0].record), 1);
    // The stored result words stay 0: the parsed data lives beside the payload.
    EXPECT_EQ(bkReadU32(graph->primaries[0].blob.chunks, kActionListChunkResult), 0u);

    const AnimTreeResource* tree = AnimTreeOf(bkFindResource(PackedNameHash("gait"), kResourceANMT, 0));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->blocks[0].count, 2u);
    EXPECT_EQ(tree->blocks[1].entries, nullptr);
    EXPECT_EQ(tree->blocks[3].count, 1u);

    EXPECT_EQ(bkFindResource(PackedNameHash("broken"), kResourceANMG, 0), nullptr);
    EXPECT_EQ(messages.CountStartingWith("bFixupAnimGraph:"), 1);
    EXPECT_EQ(test_support::ScopedDesignerNodeReader::Alive(), 3);

    // The package goes: its graphs release their parsed nodes and the tree says so.
    ASSERT_NE(handler_->RequestPackage("anims", 0, nullptr, 1, 0, nullptr), nullptr);
    Pump();
    EXPECT_EQ(bkFindResource(PackedNameHash("walk"), kResourceANMG, 0), nullptr);
    EXPECT_EQ(bkFindResource(PackedNameHash("gait"), kResourceANMT, 0), nullptr);
    EXPECT_EQ(test_support::ScopedDesignerNodeReader::Alive(), 0);
    EXPECT_EQ(messages.CountStartingWith("In bDeleteAnimTree"), 1);
}

} // namespace
} // namespace resource_tests
