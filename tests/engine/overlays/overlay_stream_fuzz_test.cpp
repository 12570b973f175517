// Damaged overlay streams, as a world file might carry them: counts, kinds, modes and flags
// changed, bytes flipped and the stream cut short, for the base, texture and set readers, in a
// world that renders through command buffers (so the material lists are read). No read runs
// past the stream, no list keeps more than three slots, and the overlay places and refreshes.

#include "engine/overlays/overlay_set.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/case_random.h"
#include "support/designer_data_writer.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/test_world.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourTextureOverlay;

constexpr uint32_t kFuzzSeed = 0x0117;
constexpr int kFuzzCases = 300;

std::vector<uint8_t> SourceStream(int which)
{
    test_support::DesignerDataWriter w(true);
    test_support::OverlayRecord o;
    o.ownPriority = true;
    o.renderPriority = 20;
    o.displayFlags = 0x38F;
    o.width = 64.0f;
    o.height = 32.0f;
    o.anchored = 1;
    o.anchorKind = 8;
    o.spaceMode = which == 1 ? 1 : 0;
    o.materialLists = true;
    o.materials3D = {{0x1111, 0}, {0x2222, 1}};
    o.materials2D = {{0x3333, 0}, {0x4444, 0}, {0x5555, 0}, {0x6666, 2}};
    if (which == 2) {
        test_support::WriteOverlaySetData(w, o);
    } else if (which == 1) {
        test_support::TextureOverlayRecord t;
        t.texture = "panel";
        t.material = 0x7777;
        t.layers = {1, 2, 3};
        test_support::WriteTextureOverlayData(w, o, t);
    } else {
        test_support::WriteOverlayData(w, o);
    }
    return w.Bytes();
}

TEST(OverlayStreamFuzz, DamagedStreamsReadWithinThemselvesAndPlaceTheOverlay)
{
    test_support::ScopedInterpolatorPool pool(64);
    test_support::ScopedTimeDelta step(0.1f);
    test_support::BehaviourFixture fixture(64);
    test_support::MessageCapture quiet;
    test_support::TestWorld world("OverlayFuzz");
    world.worldFlags |= kWorldRendersThroughCommands;
    CQSector* sector = world.MakeSector("World", 7);
    for (int index = 0; index < kFuzzCases; ++index) {
        SCOPED_TRACE(index);
        std::mt19937 random = test_support::CaseRandom(kFuzzSeed, uint64_t(index));
        const int which = index % 3;
        std::vector<uint8_t> bytes = SourceStream(which);
        const int flips = int(random() % 6);
        for (int f = 0; f < flips && !bytes.empty(); ++f)
            bytes[random() % bytes.size()] = uint8_t(random());
        if (random() % 2 == 0)
            bytes.resize(random() % (bytes.size() + 1));
        // The reader is handed exactly the damaged bytes: anything past them is out of reach.
        std::vector<uint8_t> held(bytes);
        world.reader.StartStream(held.data(), held.size());
        const char* const end = reinterpret_cast<const char*>(held.data()) + held.size();

        CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeShown | kNodeEnabled, 1);
        auto* transform = new Transform(0);
        transform->AddRef(0);
        node->TransformField() = transform;
        CQBehaviour* made = nullptr;
        BehaviourOverlay* overlay = nullptr;
        if (which == 2) {
            auto* set = new BehaviourOverlaySet(node);
            made = set;
            overlay = set->rootOverlay;
        } else if (which == 1) {
            overlay = new BehaviourTextureOverlay(node);
            made = overlay;
        } else {
            overlay = new BehaviourOverlay(node);
            made = overlay;
        }
        node->AddBehaviour(made);
        made->ReadData(&world);
        EXPECT_LE(world.reader.cursor, end);
        ASSERT_NE(overlay, nullptr);
        EXPECT_LE(overlay->materialCount2D, 3);
        EXPECT_LE(overlay->materialCount3D, 3);
        if (which == 1)
            EXPECT_LE(static_cast<BehaviourTextureOverlay*>(overlay)->layerCount, korvex::overlay::kTextureOverlayLayers);
        made->Notify(&world, 0);
        made->Notify(&world, 9);
        overlay->Refresh();
        overlay->UpdateNodeTransform();
        overlay->UpdateColour();
        (void)overlay->IsOnScreen();
        node->Release();
    }
}

} // namespace
