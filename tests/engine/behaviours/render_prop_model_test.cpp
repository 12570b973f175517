// Render props of a loaded model on Wine's Direct3D 9: with nothing filed for the model, the
// props build their lists from the model's own render mesh when its link reports it bound, share
// that mesh, and the last prop to let go of its lists frees it.

#include "display/device/display.h"
#include "engine/animation/actor_instance.h"
#include "engine/behaviours/render_prop.h"
#include "engine/render/model_render_meshes.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/rigid_model_scope.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace test_support;

const DrawList* LoadedModelList(const RenderPropBase& prop, int pass)
{
    return static_cast<const DrawList*>(prop.partLists[0].entries[pass].drawList);
}

TEST(RenderPropOfLoadedModel, PropsBuildFromTheModelsOwnRenderMeshAndTheLastToGoFreesIt)
{
    EnsureMemorySystem();
    BehaviourFixture fixture(16);
    TestWorld world;
    CQSector* sector = world.MakeSector("World", 7);
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed), 1);
        DisplayResourceHandlers handlers;
        ActorMeshDesc meshes;
        NodeMeshDesc mesh;
        mesh.parts = {BoxMeshPart({-1, -1, -1}, {1, 1, 1}, 0xFFFF8000)};
        meshes.meshes = {mesh};
        RigidModelScope model(SingleMeshActor({-1, 1, -1, 1, -1, 1}), meshes);
        ASSERT_NE(model.Instance(), nullptr);
        ASSERT_EQ(FindModelDrawSource(model.Instance()), nullptr) << "nothing is filed for the model";
        const uint32_t liveBefore = LiveModelDrawSources();

        CQWorldNode* nodes[2] = {AddTopLevelNode(sector, kNodeEnabled | kNodeShown),
                                 AddTopLevelNode(sector, kNodeEnabled | kNodeShown)};
        RenderProp* props[2] = {};
        for (int i = 0; i < 2; ++i) {
            auto* transform = new Transform(0);
            transform->SetPosition({float(3 * i), 0, 0, 1});
            nodes[i]->SetTransform(transform, 0);
            transform->Release(0);
            props[i] = new RenderProp(nodes[i]);
            props[i]->model = model.Instance();
            // The model is bound: registering the link reports it at once.
            props[i]->RegisterModelLink();
        }
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE("prop " + std::to_string(i));
            ASSERT_EQ(props[i]->builtCount, 1u);
            for (int pass = 0; pass < kPropDrawLists; ++pass)
                ASSERT_NE(LoadedModelList(*props[i], pass), nullptr) << "pass " << pass;
            // The caster list of technique 0 leaves out stage slot 2: a batch of its own.
            EXPECT_EQ(LoadedModelList(*props[i], kDrawListColour)->batch,
                      LoadedModelList(*props[i], kDrawListPrePass)->batch);
            EXPECT_NE(LoadedModelList(*props[i], kDrawListCaster)->batch,
                      LoadedModelList(*props[i], kDrawListColour)->batch);
        }
        EXPECT_EQ(props[0]->drawSource, props[1]->drawSource);
        EXPECT_EQ(LiveModelDrawSources(), liveBefore + 1) << "one render mesh for both props";
        EXPECT_EQ(LoadedModelList(*props[0], kDrawListColour)->batch, LoadedModelList(*props[1], kDrawListColour)->batch)
            << "the plain lists share the mesh's cached batch";

        // The model unbinding reaches the first prop through its link.
        props[0]->DropModelLink();
        EXPECT_EQ(props[0]->builtCount, 0u);
        EXPECT_EQ(LiveModelDrawSources(), liveBefore + 1) << "the second prop still draws it";
        EXPECT_NE(FindModelDrawSource(model.Instance()), nullptr);
        for (RenderProp*& prop : props) {
            prop->DropModelLink();
            prop->model = nullptr;
            delete prop;
            prop = nullptr;
        }
        EXPECT_EQ(LiveModelDrawSources(), liveBefore);
        EXPECT_EQ(FindModelDrawSource(model.Instance()), nullptr);
        for (CQWorldNode* node : nodes)
            node->Release();
    });
}

} // namespace
