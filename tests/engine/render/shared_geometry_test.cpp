// Shared geometry: the full-screen shape's sharing and records, quad runs drawn in chunks of
// the quad-list indices, the container layouts, and on Wine's Direct3D 9 the buffers created,
// filled, locked each frame around the present and read back.

#include "render_fixture.h"

#include "display/device/display.h"
#include "display/resources/buffers.h"
#include "display/vertex/vertex_format.h"
#include "engine/core/render_hooks.h"
#include "engine/render/display_output_port.h"
#include "engine/render/record_layout_shorthand.h"
#include "engine/render/shared_geometry.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/memory/delayed_free.h"
#include "support/case_names.h"
#include "support/display_session.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using render_test::L;
using render_test::P;
using test_support::RunWithDisplay;

TEST(FullScreenShape, IsSharedAndFreedByItsLastRelease)
{
    FullScreenShapeProducer* first = FullScreenShapeProducer::Acquire(nullptr);
    ASSERT_NE(first, nullptr);
    FullScreenShapeProducer* second = FullScreenShapeProducer::Acquire(nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(FullScreenShapeProducer::References(), 2);
    FullScreenShapeProducer* none = nullptr;
    FullScreenShapeProducer::Release(&none);
    EXPECT_EQ(FullScreenShapeProducer::References(), 2) << "a null pointer changes nothing";
    FullScreenShapeProducer::Release(&second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(FullScreenShapeProducer::Instance(), first);
    // One triangle of three vertices from vertex 0.
    ASSERT_NE(first->draw, nullptr);
    EXPECT_EQ(RecordOpcode(first->draw), RenderCmd_Draw);
    EXPECT_EQ(RecordU16(first->draw, 2), 1u);
    EXPECT_EQ(RecordU32(first->draw, 4), 0u);
    EXPECT_EQ(RecordU16(first->draw, 8), 3u);
    FullScreenShapeProducer::Release(&first);
    EXPECT_EQ(FullScreenShapeProducer::References(), 0);
    EXPECT_EQ(FullScreenShapeProducer::Instance(), nullptr);
    // The instance is freed a frame later; no frame follows here.
    bkFlushDelayedFrees(1);
}

// Quad runs: the chunks DrawQuads records for a run, as {triangles, base vertex}.
struct QuadCase {
    const char* name;
    bool withBuffer;
    uint32_t created;
    uint16_t vertices;
    uint32_t first;
    std::vector<std::pair<uint16_t, uint16_t>> chunks;
};
void PrintTo(const QuadCase& c, std::ostream* out)
{
    *out << c.name;
}

class DrawQuads : public render_test::RenderFixture,
                  public ::testing::WithParamInterface<QuadCase> {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        saved_ = ImmediateIndexBuffers::Slot(1);
    }
    void TearDown() override
    {
        ImmediateIndexBuffers::Slot(1) = saved_;
        RenderFixture::TearDown();
    }

private:
    ImmediateIndexSlot saved_{};
};

TEST_P(DrawQuads, RecordsChunksAsLongAsTheQuadIndices)
{
    const QuadCase& c = GetParam();
    // Only the quad slot's buffer presence and count are read when recording.
    bdIndexBuffer stand{};
    ImmediateIndexSlot& slot = ImmediateIndexBuffers::Slot(1);
    slot.buffer = c.withBuffer ? &stand : nullptr;
    slot.created = c.created;
    Context().DrawQuads(c.vertices, c.first);
    ASSERT_EQ(Context().writePosition, c.chunks.size() * P) << "one post item a chunk";
    for (size_t i = 0; i < c.chunks.size(); ++i) {
        RenderCommand* r;
        std::memcpy(&r, Context().buffer + i * P, P);
        EXPECT_EQ(RecordOpcode(r), RenderCmd_DrawIndexed) << i;
        EXPECT_EQ(RecordU16(r, 4), c.chunks[i].first) << "triangles of chunk " << i;
        EXPECT_EQ(RecordU16(r, 2), c.chunks[i].second) << "base vertex of chunk " << i;
        EXPECT_EQ(RecordU32(r, 8), 0u) << "every chunk starts at index 0";
        EXPECT_EQ(RecordBytes(r), Context().frameStart + i * L::DrawIndexedLength(P)) << "in the frame area";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DrawQuads,
    ::testing::Values(QuadCase{"TwoThousandFourHundred", true, 3000, 2400, 7, {{1000, 7}, {200, 2007}}},
                      QuadCase{"Forty", true, 3000, 40, 12, {{20, 12}}},
                      QuadCase{"ExactlyOneChunk", true, 3000, 2000, 0, {{1000, 0}}},
                      QuadCase{"ThreeChunks", true, 3000, 6000, 0, {{1000, 0}, {1000, 2000}, {1000, 4000}}},
                      QuadCase{"NoVertices", true, 3000, 0, 0, {}},
                      QuadCase{"NoQuadBuffer", false, 3000, 40, 0, {}},
                      QuadCase{"CountNotAMultipleOfSix", true, 3004, 2400, 0, {{1000, 0}, {200, 2000}}},
                      QuadCase{"CountBelowOneQuad", true, 5, 40, 0, {}}),
    test_support::CaseNameFrom(&QuadCase::name));

uint32_t ElementBytes(const bdVertexElementDesc& e)
{
    switch (e.kind) {
    case kElementPackedColour: return 4;
    case kElementHalfFloats: return 2u * e.count;
    default: return 4u * e.count;
    }
}

TEST(ContainerLayouts, ElementsFitTheirStreamWithoutOverlapAndEndAtItsStride)
{
    for (int slot = 0; slot < kContainerSlots; ++slot) {
        const bdVertexFormatDesc& d = ContainerBuffers::Layout(slot);
        for (int stream = 0; stream < 2; ++stream) {
            std::vector<bool> covered(d.strides[stream], false);
            for (int i = 0; i < d.elementCount; ++i) {
                const bdVertexElementDesc& e = d.elements[i];
                if (e.stream != stream)
                    continue;
                for (uint32_t b = e.offset; b < e.offset + ElementBytes(e); ++b) {
                    ASSERT_LT(b, covered.size()) << "slot " << slot << " element " << i << " runs past its stride";
                    EXPECT_FALSE(covered[b]) << "slot " << slot << " element " << i << " overlaps";
                    covered[b] = true;
                }
            }
            if (!covered.empty()) {
                EXPECT_TRUE(covered.back()) << "slot " << slot << " stream " << stream << " is longer than its elements";
            }
        }
        EXPECT_EQ(d.elements[0].usage, kUsagePosition) << slot;
    }
    EXPECT_EQ(kContainerDefaults[10], 0u) << "the half-float slot never gets a buffer";
}

// Everything below runs on the device and leaves the singletons released.
class SharedGeometryOnDevice : public render_test::RenderFixture {};

TEST_F(SharedGeometryOnDevice, TheShapeBuffersHoldTheTriangleInBothLayouts)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        FullScreenShapeProducer* shape = FullScreenShapeProducer::Acquire(nullptr);
        ASSERT_NE(shape, nullptr);
        ASSERT_NE(shape->position, nullptr);
        ASSERT_NE(shape->position1UV, nullptr);
        EXPECT_EQ(shape->position->stride, 8u);
        EXPECT_EQ(shape->position1UV->stride, 16u);
        const float position[6] = {-1, -3, -1, 1, 3, 1};
        const float withUV[12] = {-1, -3, 0, 2, -1, 1, 0, 0, 3, 1, 2, 0};
        auto* a = static_cast<const float*>(bdVertexBufferLock(shape->position, kVertexLockCopy0 | kBufferLockReadOnly));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(std::vector<float>(a, a + 6), std::vector<float>(position, position + 6));
        bdVertexBufferUnlock(shape->position);
        auto* b = static_cast<const float*>(bdVertexBufferLock(shape->position1UV, kVertexLockCopy0 | kBufferLockReadOnly));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::vector<float>(b, b + 12), std::vector<float>(withUV, withUV + 12));
        bdVertexBufferUnlock(shape->position1UV);
        // The stream records bind one buffer of each layout at stream 0.
        ASSERT_NE(shape->positionStreams, nullptr);
        ASSERT_NE(shape->position1UVStreams, nullptr);
        EXPECT_EQ(RecordOpcode(shape->positionStreams), RenderCmd_SetStreams);
        EXPECT_EQ(RecordPtr(shape->positionStreams, L::StreamsBuffer(P, 0)), shape->position);
        EXPECT_EQ(RecordPtr(shape->positionStreams, L::StreamsFormat(P)), shape->positionFormat);
        EXPECT_EQ(RecordPtr(shape->position1UVStreams, L::StreamsBuffer(P, 0)), shape->position1UV);
        EXPECT_EQ(RecordBytes(shape->position1UVStreams), RecordBytes(shape->positionStreams) + L::StreamsLength(P, 1));
        FullScreenShapeProducer::Release(&shape);
        EXPECT_EQ(FullScreenShapeProducer::Instance(), nullptr);
        bkFlushDelayedFrees(1);  // while the display that made them is open
    });
}

TEST_F(SharedGeometryOnDevice, QuadIndicesAreFilledAgainAfterALastReleaseAndANewAcquire)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        for (int round = 0; round < 2; ++round) {
            ImmediateIndexBuffers::Acquire();
            ASSERT_EQ(ImmediateIndexBuffers::References(), 1);
            EXPECT_FALSE(ImmediateIndexBuffers::Dirty());
            const ImmediateIndexSlot& dynamic = ImmediateIndexBuffers::Slot(0);
            const ImmediateIndexSlot& quads = ImmediateIndexBuffers::Slot(1);
            EXPECT_EQ(dynamic.created, 1000u) << round;
            ASSERT_EQ(quads.created, 3000u) << round;
            ASSERT_NE(quads.buffer, nullptr);
            auto* indices = static_cast<const uint16_t*>(bdIndexBufferLock(quads.buffer, kIndexLockCopy0 | kBufferLockReadOnly));
            ASSERT_NE(indices, nullptr);
            int wrong = 0;
            for (uint32_t q = 0; q < 500; ++q) {
                const uint16_t expected[6] = {uint16_t(4 * q), uint16_t(4 * q + 1), uint16_t(4 * q + 2),
                                              uint16_t(4 * q), uint16_t(4 * q + 2), uint16_t(4 * q + 3)};
                for (int k = 0; k < 6; ++k)
                    if (indices[6 * q + k] != expected[k] && ++wrong < 4)
                        ADD_FAILURE() << "quad " << q << " index " << k << " is " << indices[6 * q + k];
            }
            bdIndexBufferUnlock(quads.buffer);
            EXPECT_EQ(wrong, 0);
            ImmediateIndexBuffers::Release();
            EXPECT_EQ(ImmediateIndexBuffers::Slot(1).buffer, nullptr);
            EXPECT_EQ(ImmediateIndexBuffers::Slot(1).requested, 3000u) << "the requested count is kept";
            bkFlushDelayedFrees(1);
        }
    });
}

TEST_F(SharedGeometryOnDevice, ContainerBuffersAreMadePerLayoutAndLockedAroundThePresent)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        ContainerBuffers::Acquire();
        ImmediateIndexBuffers::Acquire();
        for (int slot = 0; slot < kContainerSlots; ++slot) {
            const ContainerSlot& s = ContainerBuffers::Slot(slot);
            const bdVertexFormatDesc& layout = ContainerBuffers::Layout(slot);
            EXPECT_EQ(s.created, kContainerDefaults[slot]) << slot;
            ASSERT_NE(ContainerBuffers::Format(slot), nullptr) << slot;
            for (int stream = 0; stream < 2; ++stream) {
                const bool expected = kContainerDefaults[slot] != 0 && layout.strides[stream] != 0;
                ASSERT_EQ(s.streams[stream] != nullptr, expected) << "slot " << slot << " stream " << stream;
                if (expected) {
                    EXPECT_EQ(s.streams[stream]->stride, layout.strides[stream]);
                    EXPECT_EQ(s.streams[stream]->count, kContainerDefaults[slot]);
                }
            }
        }
        // The frame's end through the back end's own render hooks, which the engine installs.
        DisplayOutputPort backEnd;
        RenderPort& render = backEnd;
        render.LockRecordingBuffers();
        ContainerSlot& sprites = ContainerBuffers::Slot(5);
        ASSERT_NE(sprites.locked[0], nullptr);
        ASSERT_NE(ImmediateIndexBuffers::Slot(0).locked, nullptr);
        EXPECT_EQ(ImmediateIndexBuffers::Slot(1).locked, nullptr) << "the quad indices are never locked per frame";
        EXPECT_NE(ContainerBuffers::Slot(8).locked[1], nullptr) << "both streams of a two-stream layout";
        // A producer's vertices reach the buffer.
        const float vertex[6] = {1, 2, 3, 0, 0.5f, 0.25f};
        std::memcpy(sprites.locked[0], vertex, sizeof vertex);
        sprites.used = 1;
        render.UnlockRecordingBuffers();
        EXPECT_EQ(sprites.locked[0], nullptr);
        EXPECT_EQ(sprites.used, 0u);
        EXPECT_EQ(ImmediateIndexBuffers::Slot(0).locked, nullptr);
        auto* back = static_cast<const float*>(bdVertexBufferLock(sprites.streams[0], kVertexLockCopy0 | kBufferLockReadOnly));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::vector<float>(back, back + 6), std::vector<float>(vertex, vertex + 6));
        bdVertexBufferUnlock(sprites.streams[0]);

        // A requested count takes effect at the next lock.
        EXPECT_TRUE(ContainerBuffers::Request(0, 100));
        EXPECT_FALSE(ContainerBuffers::Request(0, 100));
        render.LockRecordingBuffers();
        EXPECT_FALSE(ContainerBuffers::Dirty());
        EXPECT_EQ(ContainerBuffers::Slot(0).created, 100u);
        EXPECT_NE(ContainerBuffers::Slot(0).locked[0], nullptr);
        render.UnlockRecordingBuffers();

        ContainerBuffers::Release();
        ImmediateIndexBuffers::Release();
        EXPECT_EQ(ContainerBuffers::Slot(0).streams[0], nullptr);
        EXPECT_EQ(ContainerBuffers::Slot(0).requested, 100u) << "requested counts outlive the buffers";
        EXPECT_EQ(ContainerBuffers::Format(0), nullptr);
        ContainerBuffers::Request(0, kContainerDefaults[0]);
        render.LockRecordingBuffers();  // nobody holds them: nothing happens
        EXPECT_EQ(ContainerBuffers::Slot(0).streams[0], nullptr);
        bkFlushDelayedFrees(1);
    });
}

TEST_F(SharedGeometryOnDevice, ApplyingTheCapacitiesRebuildsOnlyTheSlotsWhoseCountsWereChanged)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        ContainerBuffers::Acquire();
        ImmediateIndexBuffers::Acquire();
        DisplayOutputPort backEnd;
        RenderPort& render = backEnd;
        ContainerBuffers::Request(2, 64);
        ImmediateIndexBuffers::Request(0, 30);
        render.LockRecordingBuffers();
        render.UnlockRecordingBuffers();
        ASSERT_EQ(ContainerBuffers::Slot(2).created, 64u);
        ASSERT_EQ(ImmediateIndexBuffers::Slot(0).created, 30u);
        const bdVertexBuffer* untouched = ContainerBuffers::Slot(4).streams[0];
        ASSERT_NE(untouched, nullptr);

        ContainerBuffers::ApplyCapacities();
        EXPECT_TRUE(ContainerBuffers::Dirty());
        EXPECT_TRUE(ImmediateIndexBuffers::Dirty());
        render.LockRecordingBuffers();
        for (int slot = 0; slot < kContainerSlots; ++slot)
            EXPECT_EQ(ContainerBuffers::Slot(slot).created, kContainerDefaults[slot]) << slot;
        for (int slot = 0; slot < kImmediateIndexSlots; ++slot)
            EXPECT_EQ(ImmediateIndexBuffers::Slot(slot).created, kImmediateIndexDefaults[slot]) << slot;
        EXPECT_EQ(ContainerBuffers::Slot(4).streams[0], untouched) << "a slot at its count keeps its buffer";
        render.UnlockRecordingBuffers();

        // Nothing changed since: nothing is marked.
        ContainerBuffers::ApplyCapacities();
        EXPECT_FALSE(ContainerBuffers::Dirty());
        EXPECT_FALSE(ImmediateIndexBuffers::Dirty());
        ContainerBuffers::Release();
        ImmediateIndexBuffers::Release();
        bkFlushDelayedFrees(1);
    });
}

} // namespace
