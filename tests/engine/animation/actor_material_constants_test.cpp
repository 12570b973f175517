// The actor material loop's repeats on Wine's Direct3D 9, read at the device-call seam: a pass
// asking for repeats draws the group's batches once a repeat with the pass-index constants
// (pass, repeat, count, 1 / (count - 1)) sent before each round.

#include "engine/animation/actor_mesh_draw.h"

#include "display/resources/buffers.h"
#include "display/shaders/shader_constants.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "engine/render/material_fixture.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_names.h"
#include "support/state_cache_calls.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <vector>

namespace {

using material_fixture::MaterialFixture;
using material_fixture::PassShape;
using material_fixture::Shaders;
using material_fixture::WithShaders;
using test_support::CallKind;
using test_support::DeviceCallRecorder;

// One skinned group of `batches` one-triangle batches under `material`, its bones sent once
// by the data (so only the loop's own constants reach the device).
struct MaterialPart {
    std::vector<uint8_t> bytes;
    ActorMeshGroup group{};
    ActorMeshPart part{};
    ActorData data{};
    Actor actor{};

    MaterialPart(bdMaterial* material, int batches)
    {
        bytes.assign(size_t(batches) * kSkinBatchSize, 0);
        for (int i = 0; i < batches; ++i) {
            uint8_t* b = bytes.data() + size_t(i) * kSkinBatchSize;
            b[0] = uint8_t(D3DPT_TRIANGLELIST);
            bkWriteU16(b, 2, 3);
            bkWriteU16(b, 6, 1);
            bkWriteU32(b, 68, uint32_t(3 * i));
        }
        group.batchCount = uint16_t(batches);
        group.batches = bytes.data();
        group.material = material;
        part.skinned = 1;
        part.groupCount = 1;
        part.groups = &group;
        part.batches = bytes.data();
        part.batchCount = uint32_t(batches);
        data.flags = kDrawDataBonesOnce | kActorDataSoftSkin;
        actor.data = &data;
    }
};

// What reached the device in order: a pass-index value (the four floats) or a draw.
struct Sent {
    bool draw;
    std::array<float, 4> value;
    bool operator==(const Sent& o) const { return draw == o.draw && (draw || value == o.value); }
};

void PrintTo(const Sent& s, std::ostream* os)
{
    if (s.draw)
        *os << "draw";
    else
        *os << "(" << s.value[0] << ", " << s.value[1] << ", " << s.value[2] << ", " << s.value[3] << ")";
}

struct RepeatCase {
    const char* name;
    bool passIndexShaders;  // both shaders read the pass index
    uint16_t repeat;
    int batches;
    std::vector<Sent> expected;  // pixel pass-index uploads and draws, in order
};

void PrintTo(const RepeatCase& c, std::ostream* os)
{
    *os << c.name;
}

Sent D()
{
    return Sent{true, {}};
}
Sent V(float pass, float r, float n)
{
    return Sent{false, {pass, r, n, 1.0f / (n - 1.0f)}};
}

class ActorMaterialRepeats : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(ActorMaterialRepeats, EachRepeatSendsItsPassIndexValuesThenDrawsTheGroup)
{
    const RepeatCase& c = GetParam();
    WithShaders([&](const Shaders& s) {
        bdVertexBuffer* vb = nullptr;
        bdIndexBuffer* ib = nullptr;
        ASSERT_EQ(bdCreateVertexBuffer(nullptr, &vb, 16, 9, 0, nullptr, 0, 0), 1);
        ASSERT_EQ(bdCreateIndexBuffer(nullptr, &ib, 32, 0, nullptr), 1);
        {
            PassShape pass{c.passIndexShaders ? s.vertex : s.plainVertex, c.passIndexShaders ? s.repeatPixel : s.pixel};
            pass.repeat = c.repeat;
            MaterialFixture m({{pass}});
            MaterialPart mp(&m.material, c.batches);
            mp.part.vertexBuffer = vb;
            mp.part.indexBuffer = ib;
            bdSetVertexBuffer(vb);
            bdSetIndexBuffer(ib);
            std::vector<Sent> sent;
            DeviceCallRecorder recorder;
            recorder.onConstants = [&](bool vertex, uint32_t first, const float* data, uint32_t) {
                // The repeat pixel shader's only register is its pass index; the loop's values
                // carry the repeat count (the material's own stored value does not).
                if (!vertex && first == 0 && c.passIndexShaders && data[2] == float(c.repeat))
                    sent.push_back(Sent{false, {data[0], data[1], data[2], data[3]}});
            };
            recorder.onDraw = [&](IDirect3DDevice9*) { sent.push_back(D()); };
            EXPECT_NE(bDrawActorMaterialGroups(&mp.actor, &mp.part, 0, 1, 0, nullptr), 0);
            EXPECT_EQ(recorder.Count(CallKind::DrawIndexed), c.expected.size() - size_t(std::count_if(
                                                                 c.expected.begin(), c.expected.end(),
                                                                 [](const Sent& e) { return !e.draw; })));
            EXPECT_EQ(sent, c.expected);
            bdSetVertexBuffer(nullptr);
            bdSetIndexBuffer(nullptr);
        }
        bkReleaseResource(&vb->header);
        bkReleaseResource(&ib->header);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActorMaterialRepeats,
    ::testing::Values(RepeatCase{"ThreeRepeatsOfTwoBatches", true, 3, 2,
                                 {V(0, 0, 3), D(), D(), V(0, 1, 3), D(), D(), V(0, 2, 3), D(), D()}},
                      RepeatCase{"TwoRepeatsStepByOne", true, 2, 1, {V(0, 0, 2), D(), V(0, 1, 2), D()}},
                      RepeatCase{"ShadersWithoutAPassIndexDrawOnce", false, 3, 2, {D(), D()}}),
    test_support::CaseNameFrom(&RepeatCase::name));

} // namespace
