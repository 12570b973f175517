#pragma once
// The halos' half of the GPU-effects frame benchmark: 200 halos and 20 smoke halos drawn as a
// frame draws them, and two yardsticks over the same halos: the halo's whole draw against a
// plain loop that writes the same six vertices and draws them, and the halo's writer against the
// plain writing alone. Needs the display opened, the memory system, the engine's type module
// and the behaviour tables (the tests' fixtures).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "display/resources/buffers.h"
#include "display/vertex/vertex_format.h"
#include "display/views/views.h"
#include "engine/effects/halo_effect.h"
#include "engine/effects/smoke_halo.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/frame_state.h"
#include "support/entity_class_support.h"
#include "support/test_world.h"

namespace halo_bench {

constexpr int kHalos = 200;
constexpr int kSmokeHalos = 20;

struct HaloScene {
    std::vector<CQWorldNode*> nodes;
    std::vector<CQBehaviourHaloEffect*> halos;  // the smoke halos last
};

inline void BuildHalos(HaloScene& scene, CQMode_World& world, CQSector* sector)
{
    for (int i = 0; i < kHalos + kSmokeHalos; ++i) {
        const bool smoke = i >= kHalos;
        CQEntityClass* data = test_support::NewRegisteredInstance(smoke ? "DefaultSmokeHaloEffect" : "DefaultHaloEffect");
        // No package resources: the halo draws untextured without a material.
        for (uint32_t key : {0xd4e916b4u, 0x5ef67ea8u, 0xf5d24edeu, 0xf94cbfffu})
            test_support::PutCatalogueValue(data, key, AssetValue{0, nullptr, 0});
        test_support::PutCatalogueValue(data, 0x1b012820u, uint32_t(kHaloDrawHalo | (i % 4 == 0 ? kHaloSegment : 0u)));
        test_support::PutCatalogueValue(data, 0xcd2c5e7cu, 2.0f);
        // Drawn at any size on screen.
        test_support::PutCatalogueValue(data, 0x5b11e2d7u, 0.0f);
        CQWorldNode* node = test_support::AddPlacedNode(sector);
        node->EntityInstance() = data;
        node->TransformField()->position =
            Vector3{float(i % 20) * 10.0f - 95.0f, float(i / 20) * 8.0f - 40.0f, 200.0f, 1.0f};
        CQBehaviourHaloEffect* halo = smoke ? new CQBehaviourSmokeHaloEffect(node) : new CQBehaviourHaloEffect(node);
        node->AddBehaviour(halo);
        halo->Notify(&world, 0);
        halo->Notify(&world, 9);
        scene.nodes.push_back(node);
        scene.halos.push_back(halo);
    }
}

inline void ReleaseHalos(HaloScene& scene)
{
    for (CQBehaviourHaloEffect* halo : scene.halos)
        halo->OnStageReset(0);
    for (CQWorldNode* node : scene.nodes)
        node->Release();
    scene.halos.clear();
    scene.nodes.clear();
}

// Every halo's draw of one frame.
inline void DrawHalos(const HaloScene& scene)
{
    bkAdvanceFrameCounter();
    for (CQBehaviourHaloEffect* halo : scene.halos)
        halo->DrawStage2(nullptr);
}

// The yardstick: the halo quad's six vertices written in a plain loop from the camera's axes
// (the same positions, colour and table), into the same block.
inline void PlainWriteQuad(uint8_t* out, const Vector3& p, float width, uint32_t colour, const Vector3& right,
                           const Vector3& up)
{
    const float q = width * 1.4142135f;
    const float corners[4][3] = {{p.x + up.x * q, p.y + up.y * q, p.z + up.z * q},
                                 {p.x - right.x * q, p.y - right.y * q, p.z - right.z * q},
                                 {p.x + right.x * q, p.y + right.y * q, p.z + right.z * q},
                                 {p.x - up.x * q, p.y - up.y * q, p.z - up.z * q}};
    for (int k = 0; k < 4; ++k) {
        uint8_t* v = out + (k + 1) * kHaloVertexBytes;
        std::memcpy(v, corners[k], 12);
        std::memcpy(v + 12, &colour, 4);
        std::memcpy(v + 16, kHaloQuadTable[k], 8);
    }
    std::memcpy(out, out + kHaloVertexBytes, kHaloVertexBytes);
    std::memcpy(out + 5 * kHaloVertexBytes, out + 4 * kHaloVertexBytes, kHaloVertexBytes);
}

struct HaloFigures {
    double frameSeconds;     // all 220 halos' draws
    double haloSeconds;      // one halo's draw
    double plainDrawSeconds; // one plain write and draw
    double writerSeconds;    // one halo writer
    double plainWriteSeconds;
};

inline HaloFigures MeasureHalos(const HaloScene& scene, int rounds, int frames)
{
    HaloFigures f{};
    f.frameSeconds = BestSecondsPerRun(rounds, frames, [&] { DrawHalos(scene); });
    f.haloSeconds = f.frameSeconds / double(scene.halos.size());
    HaloRenderRecord& record = SharedHaloRenderRecord();
    Vector4 k;
    bdGetCameraPosition(&k);
    const Matrix44& camera = bdGetCameraOrientation();
    const Vector3 up{camera.m[1][0], camera.m[1][1], camera.m[1][2], 0.0f};
    const Vector3 right{camera.m[0][0], camera.m[0][1], camera.m[0][2], 0.0f};
    const int halos = int(scene.halos.size());
    f.plainDrawSeconds = BestSecondsPerRun(rounds, frames, [&] {
                             bdSetVertexFormat(record.VertexFormat, 0);
                             for (CQBehaviourHaloEffect* halo : scene.halos) {
                                 PlainWriteQuad(record.Vertices, halo->NodePosition(), 2.0f, 0xFFFFFFFFu, right, up);
                                 bdDrawPrimitive(kPrimitiveTriangleStrip, record.Vertices, kHaloQuadSlots,
                                                 int(kHaloVertexKind));
                             }
                         }) /
                         halos;
    const uint32_t colour = 0xFFFFFFFFu;
    f.writerSeconds = BestSecondsPerRun(rounds, frames, [&] {
                          for (CQBehaviourHaloEffect* halo : scene.halos)
                              halo->WriteHaloQuad(record.Vertices, &colour, 1.0f, record);
                      }) /
                      halos;
    f.plainWriteSeconds = BestSecondsPerRun(rounds, frames, [&] {
                              for (CQBehaviourHaloEffect* halo : scene.halos)
                                  PlainWriteQuad(record.Vertices, halo->NodePosition(), 2.0f, colour, right, up);
                          }) /
                          halos;
    return f;
}

} // namespace halo_bench
