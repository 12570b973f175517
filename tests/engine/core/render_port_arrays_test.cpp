// The engine's own render port serves the application core's two per-frame vertex arrays:
// start-up sizes them from "verts2d" and "verts3d", each frame empties them.

#include "display/resources/buffers.h"
#include "display/vertex/vertex_format.h"
#include "engine/core/application.h"
#include "engine/core/render_hooks.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

namespace {

// The application core for the test, its arrays freed at the end as its shutdown frees them.
struct ArraysApplication {
    ArraysApplication()
    {
        test_support::EnsureMemorySystem();
        previous = g_application;
        g_application = &app;
    }
    ~ArraysApplication()
    {
        for (DynamicVertexArray& array : app.vertexArrays)
            array.Release();
        g_application = previous;
    }
    CQApplication app;
    CQApplication* previous = nullptr;
};

TEST(RenderPortVertexArrays, StartUpSizesThe2DAnd3DArraysAndEachFrameEmptiesThem)
{
    ArraysApplication a;
    RenderPort render;  // the fallback itself
    render.InitVertexArrays(200, 10000);
    DynamicVertexArray& flat = a.app.vertexArrays[0];
    DynamicVertexArray& deep = a.app.vertexArrays[1];
    EXPECT_EQ(flat.Capacity(), 200u);
    EXPECT_EQ(deep.Capacity(), 10000u);
    // The 2D array holds the 24-byte vertices of format 1, the 3D array the 36-byte of format 0.
    EXPECT_EQ(flat.Stride(), 24u);
    EXPECT_EQ(deep.Stride(), 36u);
    ASSERT_NE(flat.Memory(), nullptr);
    ASSERT_NE(deep.Memory(), nullptr);

    // Without a device a draw still moves past its vertices.
    flat.Draw(5, kPrimitiveTriangles);
    deep.Draw(7, kPrimitiveTriangles);
    ASSERT_NE(flat.Position(), 0u);
    ASSERT_NE(deep.Position(), 0u);
    render.ResetVertexArrays();
    EXPECT_EQ(flat.Position(), 0u);
    EXPECT_EQ(deep.Position(), 0u);
    EXPECT_EQ(flat.Capacity(), 200u) << "emptied, not freed";

    // Start-up again (a second engine start): the arrays take the new sizes.
    render.InitVertexArrays(0, 16);
    EXPECT_EQ(flat.Capacity(), 0u);
    EXPECT_EQ(flat.Memory(), nullptr);
    EXPECT_EQ(deep.Capacity(), 16u);
}

} // namespace
