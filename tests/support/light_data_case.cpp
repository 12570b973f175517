#include "support/light_data_case.h"

#include "display/draw/image_resources.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/shadow_map_behaviours.h"
#include "engine/behaviours/shadow_map_projector.h"
#include "engine/core/camera_context.h"
#include "engine/core/lighting_context.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/render/render_state_block.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/designer_data_writer.h"
#include "support/entity_class_support.h"
#include "support/light_stream.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/test_world.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace test_support {

namespace {

constexpr int kMostFlips = 8;
constexpr int kSamples = 16;

float OddFloat(std::mt19937& random)
{
    static const float odd[] = {0.0f, -0.0f, 1e-30f, -1e-30f, 3e38f, -3e38f,
                                std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    std::uniform_int_distribution<int> pick(0, 15);
    const int i = pick(random);
    if (i < 8)
        return odd[i];
    std::uniform_real_distribution<float> any(-1000.0f, 1000.0f);
    return any(random);
}

void Damage(std::vector<uint8_t>& bytes, std::mt19937& random)
{
    std::uniform_int_distribution<int> flips(0, kMostFlips);
    const int n = flips(random);
    for (int f = 0; f < n && !bytes.empty(); ++f)
        bytes[random() % bytes.size()] = uint8_t(random());
    if (random() % 4 == 0 && !bytes.empty())
        bytes.resize(random() % bytes.size());
}

CQWorldNode* PlacedNode(CQSector* sector, std::mt19937& random)
{
    CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 0);
    auto* t = new Transform(0);
    t->SetPosition({OddFloat(random), OddFloat(random), OddFloat(random), 1.0f});
    node->SetTransform(t, 0);
    t->Release(0);
    return node;
}

std::string LightStreamCase(TestWorld& world, CQSector* sector, std::mt19937& random)
{
    StreamLight light;
    light.kind = int32_t(random() % 5);  // 0 and 4 are no light
    light.flags = uint32_t(random() & 0x1F);
    for (uint8_t& c : light.rgb)
        c = uint8_t(random());
    light.parameters.clear();
    for (int i = 0; i < 4; ++i)
        light.parameters.push_back(OddFloat(random));
    std::vector<uint8_t> bytes = LightStream(light);
    Damage(bytes, random);
    CQWorldNode* node = PlacedNode(sector, random);
    auto* dynamic = new DynamicLight(node);
    node->AddBehaviour(dynamic);
    world.reader = CQDataReader();
    world.reader.StartStream(bytes.data(), bytes.size());
    dynamic->ReadData(&world);
    std::string fault;
    if (dynamic->lightKind > kLightKindSpot)
        fault = "a light of kind " + std::to_string(dynamic->lightKind) + " was built";
    else if (!std::isfinite(node->Radius()))
        fault = "the light's radius is not finite";
    for (int i = 0; i < 3 && fault.empty(); ++i)
        if (!std::isfinite(node->Bounds().min[i]) || !std::isfinite(node->Bounds().max[i]))
            fault = "the light's bounds are not finite";
    if (fault.empty() && dynamic->light != nullptr)
        dynamic->FillLight(&dynamic->light->record, int32_t(random() % 300) - 20);
    dynamic->Notify(&world, 2);
    node->RemoveBehaviour(dynamic, 0, 1);
    node->Release();
    return fault;
}

std::string LightMatrixCase(TestWorld& world, CQSector* sector, std::mt19937& random)
{
    DesignerDataWriter data(true);
    data.Hash(uint32_t(random()));
    const float low[3] = {OddFloat(random), OddFloat(random), OddFloat(random)};
    for (float f : low)
        data.Float(f);
    for (float f : low)
        data.Float(std::isfinite(f) && random() % 3 != 0 ? f + float(random() % 100) : OddFloat(random));
    std::vector<uint8_t> bytes = data.Bytes();
    Damage(bytes, random);
    CQWorldNode* node = PlacedNode(sector, random);
    auto* matrix = new BakedLightMatrix(node);
    node->AddBehaviour(matrix);
    world.reader = CQDataReader();
    world.reader.StartStream(bytes.data(), bytes.size());
    matrix->ReadData(&world);
    // The grid's record as a package holds it, damaged, then fixed up as the display does on
    // its arrival: of any kind, of small dimensions (0 among them) or of ones its cells do not
    // fill; a refused record leaves the matrix without a grid.
    static const uint32_t kinds[] = {kLightMatrixDense, kLightMatrixDense | kLightMatrix565, kLightMatrixOctree,
                                     kLightMatrixOneTexture, kLightMatrixThreeTextures, 0};
    StoredLightMatrix stored;
    stored.kind = random() % 8 == 0 ? uint32_t(random()) : kinds[random() % std::size(kinds)];
    int32_t* sizes[] = {&stored.sizeX, &stored.sizeY, &stored.sizeZ};
    for (int32_t* size : sizes)
        *size = random() % 10 == 0 ? int32_t(random()) : int32_t(random() % 4);
    stored.data.resize(random() % (27 * 4 + 1));
    for (uint8_t& c : stored.data)
        c = uint8_t(random());
    std::vector<uint8_t> record = LightMatrixRecord(stored);
    Damage(record, random);
    bkResource* fixed = random() % 5 == 0 ? nullptr
                                          : bdFixupLightMatrixResource(nullptr, "", 0x7a11u, nullptr, record.data(),
                                                                       uint32_t(record.size()));
    const auto* grid = reinterpret_cast<const bdLightMatrix*>(fixed);
    matrix->grid = grid;
    const bool cellsThere = grid != nullptr && grid->sizeX > 0 && grid->sizeY > 0 && grid->sizeZ > 0;
    std::string fault;
    for (int s = 0; s < kSamples && fault.empty(); ++s) {
        const Vector3 at = {OddFloat(random), OddFloat(random), OddFloat(random), 1.0f};
        uint8_t out[3] = {1, 2, 3};
        const int inside = matrix->SampleColour(at, out);
        if (inside != 0 && (!matrix->BoxUsable() || !cellsThere))
            fault = "a sample inside a refused box or a grid without cells";
        else if (!cellsThere && (out[0] != 127 || out[1] != 127 || out[2] != 127))
            fault = "a matrix without cells did not answer mid-grey";
    }
    matrix->grid = nullptr;
    if (fixed != nullptr)
        bdReleaseLightMatrixResource(fixed);
    node->RemoveBehaviour(matrix, 0, 1);
    node->Release();
    return fault;
}

// A light asking for a projector with odd bias and far values, casters of random bits and
// receivers naming random nodes (the light's among them), notified and drawn without a render
// buffer: the projector keeps finite values and draws nothing, and a receiver finds the node
// its hash names or none.
std::string ShadowMarkersCase(TestWorld& world, CQSector* sector, std::mt19937& random)
{
    StreamLight l;
    l.kind = int32_t(random() % 4);
    l.parameters = {OddFloat(random), OddFloat(random), OddFloat(random)};
    // As many as the reader takes for the kind (none for kind 0).
    l.parameters.resize(size_t(l.kind == 3 ? 3 : l.kind == 1 ? 2 : l.kind == 2 ? 1 : 0));
    l.projector = true;
    l.bias = OddFloat(random);
    l.farDistance = OddFloat(random);
    CQWorldNode* lightNode = PlacedNode(sector, random);
    const uint32_t lightHash = 0x5EED0000u | uint32_t(random() & 0xFFFF);
    world.Name(lightNode, lightHash);
    auto* light = new DynamicLight(lightNode);
    lightNode->AddBehaviour(light);
    std::vector<uint8_t> bytes = LightStream(l);
    world.reader = CQDataReader();
    world.reader.StartStream(bytes.data(), bytes.size());
    light->ReadData(&world);
    std::vector<CQWorldNode*> nodes{lightNode};
    std::vector<ShadowMapReceiver*> receivers;
    std::vector<uint32_t> asked;
    for (int i = 0; i < 4; ++i) {
        CQWorldNode* node = PlacedNode(sector, random);
        node->StateFlags() |= uint32_t(random());
        auto* caster = new ShadowMapCaster(node);
        caster->casterFlags = uint32_t(random());
        node->AddBehaviour(caster);
        auto* receiver = new ShadowMapReceiver(node);
        receiver->nodeNameHash = random() % 2 == 0 ? lightHash : uint32_t(random());
        node->AddBehaviour(receiver);
        receivers.push_back(receiver);
        asked.push_back(receiver->nodeNameHash);
        nodes.push_back(node);
    }
    sector->sectorFlags |= kSectorVisible;
    for (CQWorldNode* node : nodes)
        for (int stage : {0, 2})
            EachBehaviour(node, [&](CQBehaviour* b) { b->Notify(&world, stage); });
    std::string fault;
    ShadowMapProjector* projector = nullptr;
    EachBehaviour(lightNode, [&](CQBehaviour* b) {
        if (projector == nullptr)
            projector = dynamic_cast<ShadowMapProjector*>(b);
    });
    if (projector == nullptr) {
        fault = "a light that asked for a projector has none";
    } else {
        CQCamera* saved = g_currentCamera;
        CQCamera viewer;
        g_currentCamera = &viewer;
        projector->DrawShadowMap(&world);
        g_currentCamera = saved;
        if (!std::isfinite(projector->bias) || !std::isfinite(projector->farDistance) ||
            projector->farDistance <= ShadowMapProjector::kNear)
            fault = "the projector's bias or far distance is not usable";
        else if (projector->projectionSet && (!std::isfinite(projector->projection[0]) ||
                                              !std::isfinite(projector->projection[1])))
            fault = "the projector's projection is not finite";
        else if (projector->drawnCasters != 0)
            fault = "a projector without a render buffer drew";
    }
    for (size_t i = 0; i < receivers.size() && fault.empty(); ++i)
        if (receivers[i]->lightNode != nullptr && receivers[i]->lightNode->NameHash() != asked[i])
            fault = "a receiver took a node its hash does not name";
        else if (asked[i] == lightHash && receivers[i]->lightNode != lightNode)
            fault = "a receiver did not find the light it names";
    for (CQWorldNode* node : nodes)
        node->Release();
    return fault;
}

// A render-state block of one of the engine's block classes with its 48 bytes damaged (odd
// floats for the depth bias among them), read, applied and restored: the projection offset
// stays finite and the restored states stay in their ranges.
std::string RenderStateBlockCase(std::mt19937& random)
{
    static const char* const classes[] = {"BaseRenderStateBlock",       "CustomRenderStateBlock",
                                          "PropRenderStateBlock",       "SkyboxRenderStateBlock",
                                          "SpriteBatchRenderStateBlock", "EffectRenderStateBlock",
                                          "OverlayRenderStateBlock",    "HaloEffectRenderStateBlock"};
    constexpr size_t kBlockBytes = 48;
    constexpr size_t kDepthBiasAt = 44;
    CQEntityClass* instance = NewRegisteredInstance(classes[random() % std::size(classes)]);
    if (instance == nullptr)
        return "a render-state block class is not registered";
    const int32_t maskAt =
        EngineCatalogueFieldOffset(instance->typeHash, kRenderStateEnableFlagsHash, uint32_t(sizeof(void*)));
    if (maskAt < 0) {
        instance->Release();
        return "a render-state block class has no enable mask";
    }
    uint8_t* block = instance->Attributes() + maskAt;
    for (size_t i = 0; i < kBlockBytes; ++i)
        block[i] = uint8_t(random());
    if (random() % 2 == 0) {
        const float bias = OddFloat(random);
        std::memcpy(block + kDepthBiasAt, &bias, sizeof bias);
    }
    const bdViewState savedView = bdView();
    bdResetRenderStates();
    std::string fault;
    const RenderStateBlock values = RenderStateBlock::Read(instance);
    values.Apply();
    if (!std::isfinite(bdGetProjectionOffset()))
        fault = "an applied block left a projection offset that is not finite";
    values.Restore();
    if (fault.empty() && (bdGetRenderState(kRsCullMode) >= 3 || bdGetRenderState(kRsDepthCompare) >= 8))
        fault = "a restored block left a cull mode or depth test out of range";
    bdResetRenderStates();
    bdResetTextureStageStates();
    bdView() = savedView;
    instance->Release();
    return fault;
}

} // namespace

LightDataCaseResult RunLightDataCase(std::mt19937& random)
{
    LightDataCaseResult result;
    MessageCapture quiet;
    BehaviourFixture fixture(16);
    bInitLights();
    {
        TestWorld world("LightDataCase");
        CQSector* sector = world.MakeSector("Lights", 1);
        const uint32_t pick = random() % 4;
        if (pick == 3) {
            result.kind = "render-state block";
            result.fault = RenderStateBlockCase(random);
        } else if (pick == 0) {
            result.kind = "light stream";
            result.fault = LightStreamCase(world, sector, random);
        } else if (pick == 2) {
            result.kind = "shadow markers";
            result.fault = ShadowMarkersCase(world, sector, random);
        } else {
            result.kind = "light matrix";
            result.fault = LightMatrixCase(world, sector, random);
        }
    }
    bInitLights();
    return result;
}

} // namespace test_support
