// The application core's quad index buffer on Wine's Direct3D 9: its triangles, made on the
// device at start-up and given back at shutdown.

#include "display/device/display.h"
#include "display/resources/buffers.h"
#include "display/startup/resource_handlers.h"
#include "engine/core/application.h"
#include "engine/core/quad_index_buffer.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/heap_backend.h"
#include "platform/kernel/memory/memory.h"
#include "support/display_session.h"

#include <gtest/gtest.h>

namespace {

using test_support::RunWithDisplay;

using test_support::DisplayResourceHandlers;

uint32_t DefaultHeapBlocks()
{
    bkFlushDelayedFrees(1);
    return bkGetDefaultHeap()->blocksUsed;
}

TEST(QuadIndexBuffer, HoldsTwoTrianglesPerQuadOnTheDevice)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(32, 32, 32, 24, kDisplayFlagWindowed), 1);
        CQApplication application;
        // A first buffer made and given back: what is made once on a first use is not counted
        // against the second.
        application.CreateQuadIndexBuffer(1);
        ASSERT_NE(application.QuadIndices()->Buffer(), nullptr);
        application.ReleaseQuadIndexBuffer();
        const uint32_t before = DefaultHeapBlocks();
        application.CreateQuadIndexBuffer(500);
        CQQuadIndexBuffer* quads = application.QuadIndices();
        ASSERT_NE(quads, nullptr);
        EXPECT_EQ(quads->QuadCount(), 500);
        EXPECT_EQ(quads->IndexCount(), 3000);
        bdIndexBuffer* buffer = quads->Buffer();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->count, 3000u);
        EXPECT_EQ(buffer->indexSize, 2u);
        EXPECT_STREQ(buffer->name, "_quadRendering");
        const auto* indices = static_cast<const uint16_t*>(bdIndexBufferLock(buffer, kBufferLockReadOnly));
        ASSERT_NE(indices, nullptr);
        for (int q : {0, 1, 250, 499}) {
            const uint16_t v = uint16_t(4 * q);
            const uint16_t expected[6] = {v, uint16_t(v + 1), uint16_t(v + 2), v, uint16_t(v + 2), uint16_t(v + 3)};
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(indices[6 * q + i], expected[i]) << "quad " << q << " index " << i;
        }
        bdIndexBufferUnlock(buffer);
        EXPECT_GT(DefaultHeapBlocks(), before);
        application.ReleaseQuadIndexBuffer();
        EXPECT_EQ(application.QuadIndices(), nullptr);
        EXPECT_EQ(DefaultHeapBlocks(), before) << "the buffer and its object are given back";
    });
}

TEST(QuadIndexBuffer, StaysWithoutABufferWhenNoneCanBeMade)
{
    // No device: the object keeps its counts and no buffer.
    CQQuadIndexBuffer quads(10);
    EXPECT_EQ(quads.QuadCount(), 10);
    EXPECT_EQ(quads.IndexCount(), 60);
    EXPECT_EQ(quads.Buffer(), nullptr);
    CQQuadIndexBuffer tooMany(20000);
    EXPECT_EQ(tooMany.Buffer(), nullptr) << "indices past 65535 cannot be 16-bit";
}

} // namespace

// <windows.h> maps these names to their ANSI functions; sources compiled after this one in
// the same unit call the engine's members of the same names.
#undef FindResource
#undef RegisterClass
