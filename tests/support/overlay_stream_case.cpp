#include "support/overlay_stream_case.h"

#include "engine/overlays/overlay_set.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/designer_data_writer.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/test_world.h"
#include "support/world_writer.h"

#include <cmath>
#include <vector>

namespace test_support {
namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourTextureOverlay;
using korvex::overlay::OverlayCreationRecord;

// Values a damaged field takes: ordinary, out of range, huge and not numbers.
float OddFloat(std::mt19937& random)
{
    static const float values[] = {0.0f, 1.0f, -1.0f, 0.5f, 64.0f, -3000.0f, 1e30f, -1e-30f, INFINITY, NAN};
    return random() % 3 == 0 ? values[random() % (sizeof values / sizeof values[0])]
                             : float(int32_t(random() % 2001) - 1000) * 0.25f;
}

int32_t OddInt(std::mt19937& random, int32_t ordinaryRange)
{
    static const int32_t values[] = {-1, 0x7FFFFFFF, int32_t(0x80000000u), 1000000, 255, 256};
    return random() % 4 == 0 ? values[random() % (sizeof values / sizeof values[0])]
                             : int32_t(random() % uint32_t(ordinaryRange + 2)) - 1;
}

std::vector<std::pair<uint32_t, int32_t>> MaterialList(std::mt19937& random)
{
    std::vector<std::pair<uint32_t, int32_t>> list(random() % 7);
    for (auto& entry : list)
        entry = {random() % 4 == 0 ? 0u : uint32_t(random()), OddInt(random, 3)};
    return list;
}

std::vector<uint8_t> DamagedStream(std::mt19937& random, int kind)
{
    OverlayRecord o;
    o.ownPriority = random() % 2 == 0;
    o.renderPriority = OddInt(random, 255);
    o.displayFlags = random() % 2 == 0 ? uint32_t(random()) : uint32_t(random() % 0x1000);
    o.animationSpeed = OddFloat(random);
    o.width = OddFloat(random);
    o.height = OddFloat(random);
    o.pivotX = OddFloat(random);
    o.pivotY = OddFloat(random);
    o.clipMode = OddInt(random, 2);
    o.anchored = OddInt(random, 1);
    o.anchorKind = OddInt(random, 10);
    o.spaceMode = OddInt(random, 3);
    o.materialLists = true;
    o.materials3D = MaterialList(random);
    o.materials2D = MaterialList(random);
    DesignerDataWriter w(true);
    if (kind == 2) {
        WriteOverlaySetData(w, o);
    } else if (kind == 1) {
        TextureOverlayRecord t;
        t.texture = random() % 4 == 0 ? "" : "panel";
        t.texturePackage = OddInt(random, 3);
        t.material = random() % 3 == 0 ? 0u : uint32_t(random());
        t.layers.resize(random() % 12);
        for (uint32_t& layer : t.layers)
            layer = uint32_t(random());
        for (int32_t& c : t.colour)
            c = OddInt(random, 300);
        t.blendMode = OddInt(random, 12);
        for (float& uv : t.uv)
            uv = OddFloat(random);
        WriteTextureOverlayData(w, o, t);
    } else {
        WriteOverlayData(w, o);
    }
    std::vector<uint8_t> bytes = w.Bytes();
    const int flips = int(random() % 6);
    for (int f = 0; f < flips && !bytes.empty(); ++f)
        bytes[random() % bytes.size()] = uint8_t(random());
    if (random() % 2 == 0)
        bytes.resize(random() % (bytes.size() + 1));
    return bytes;
}

void FillEntityRecord(std::mt19937& random, OverlayCreationRecord* r)
{
    r->renderPriority = int8_t(random());
    r->width = OddFloat(random);
    r->height = OddFloat(random);
    r->pivotX = OddFloat(random);
    r->pivotY = OddFloat(random);
    for (uint8_t& c : r->colour)
        c = uint8_t(random());
    r->clipMode = uint8_t(random());
    r->displayFlags = uint32_t(random());
    r->spaceMode = OddInt(random, 3);
}

bool FiniteMatrix(const Matrix44& m)
{
    for (const auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

} // namespace

struct OverlayStreamCases::State {
    ScopedInterpolatorPool pool{64};
    ScopedTimeDelta step{0.1f};
    BehaviourFixture fixture{64};
    MessageCapture quiet;
    TestWorld world{"OverlayFuzz"};
    CQSector* sector = world.MakeSector("World", 7);
};

OverlayStreamCases::OverlayStreamCases() : state_(std::make_unique<State>())
{
    state_->world.worldFlags |= kWorldRendersThroughCommands;
}

OverlayStreamCases::~OverlayStreamCases() = default;

OverlayStreamCaseResult OverlayStreamCases::Run(std::mt19937& random)
{
    OverlayStreamCaseResult result;
    result.kind = int(random() % 3);
    result.entityRecord = random() % 4 == 0;
    CQMode_World& world = state_->world;

    CQWorldNode* node = AddTopLevelNode(state_->sector, kNodeShown | kNodeEnabled, 1);
    auto* transform = new Transform(0);
    transform->AddRef(0);
    node->TransformField() = transform;
    CQBehaviour* made = nullptr;
    BehaviourOverlay* overlay = nullptr;
    if (result.kind == 2) {
        auto* set = new BehaviourOverlaySet(node);
        made = set;
        overlay = set->rootOverlay;
    } else if (result.kind == 1) {
        overlay = new BehaviourTextureOverlay(node);
        made = overlay;
    } else {
        overlay = new BehaviourOverlay(node);
        made = overlay;
    }
    node->AddBehaviour(made);

    if (result.entityRecord) {
        korvex::overlay::TextureOverlayCreationRecord record;
        FillEntityRecord(random, &record);
        record.u0 = OddFloat(random);
        record.u1 = OddFloat(random);
        record.v0 = OddFloat(random);
        record.v1 = OddFloat(random);
        record.textureHash = uint32_t(random());
        record.materialHash = uint32_t(random());
        record.blendMode = OddInt(random, 12);
        // Each class reads the record of its own kind.
        made->ReadEntityData(&record, 0);
    } else {
        // The reader is handed exactly the damaged bytes: anything past them is out of reach.
        std::vector<uint8_t> held = DamagedStream(random, result.kind);
        world.reader.StartStream(held.data(), held.size());
        const char* const end = reinterpret_cast<const char*>(held.data()) + held.size();
        made->ReadData(&world);
        if (world.reader.cursor > end)
            result.fault = "the reader ran past the stream";
    }
    if (result.fault.empty() &&
        (overlay->materialCount2D > korvex::overlay::kOverlayMaterialSlots ||
         overlay->materialCount3D > korvex::overlay::kOverlayMaterialSlots))
        result.fault = "a material list keeps more than its slots";
    if (result.fault.empty() && result.kind == 1 &&
        static_cast<BehaviourTextureOverlay*>(overlay)->layerCount > korvex::overlay::kTextureOverlayLayers)
        result.fault = "the layer list keeps more than it holds";
    made->Notify(&world, 0);
    made->Notify(&world, 9);
    if (result.kind == 2) {
        auto* set = static_cast<BehaviourOverlaySet*>(made);
        made->Notify(&world, 2);
        set->OnSectorRefresh();
    } else {
        overlay->Refresh();
        overlay->UpdateNodeTransform();
    }
    overlay->UpdateColour();
    (void)overlay->IsOnScreen();
    if (result.fault.empty() && !FiniteMatrix(overlay->matrix))
        result.fault = "the overlay's placement is not finite";
    node->Release();
    return result;
}

} // namespace test_support
