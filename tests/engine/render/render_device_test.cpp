// A recorded frame played by a render view on Wine's Direct3D 9: a clear, a triangle from a
// vertex buffer with a built-in shader pair, drawn into two viewport rectangles, and the back
// buffer read back pixel by pixel.

#include "render_fixture.h"

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/resources/buffers.h"
#include "display/shaders/builtin_shaders.h"
#include "display/states/render_state_names.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"

#include <cstdlib>

namespace {

using test_support::RunWithDisplay;

constexpr int kWindowWidth = 64;
constexpr int kWindowHeight = 48;
constexpr uint32_t kBackgroundBlue = 0xFF0000FF;

bool Near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8)
            return false;
    return true;
}

// Kind 0 vertices: position, normal, colour, one texture coordinate set.
struct Vertex {
    float position[3];
    float normal[3];
    uint32_t colour;
    float uv[2];
};

class RenderOnDevice : public render_test::RenderFixture {};

TEST_F(RenderOnDevice, AFrameClearsAndDrawsATriangleIntoTwoViewportRectangles)
{
    RunWithDisplay([this](HWND) {
        ASSERT_EQ(bdOpenDisplay(kWindowWidth, kWindowHeight, 32, 24, kDisplayFlagWindowed), 1);
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        bdVertexBuffer* buffer = nullptr;
        ASSERT_NE(bdCreateVertexBuffer("render test triangle", &buffer, 3, 0, 0, nullptr, 0, 0), 0);
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->stride, sizeof(Vertex));
        auto* vertices = static_cast<Vertex*>(bdVertexBufferLock(buffer, 0));
        ASSERT_NE(vertices, nullptr);
        // One triangle over the whole of clip space, clockwise on screen.
        const float corners[3][2] = {{-1.0f, -1.0f}, {-1.0f, 3.0f}, {3.0f, -1.0f}};
        for (int v = 0; v < 3; ++v)
            vertices[v] = Vertex{{corners[v][0], corners[v][1], 0.5f}, {0.0f, 0.0f, -1.0f}, 0xFFFF0000, {0.0f, 0.0f}};
        bdVertexBufferUnlock(buffer);

        // Kind 0: positions through registers 0-3, the white texture times the vertex colour.
        bdShader* vs = bdGetBuiltInVertexShader(0);
        bdShader* ps = bdGetBuiltInPixelShader(0);
        ASSERT_NE(vs, nullptr);
        ASSERT_NE(ps, nullptr);
        const RenderStatePair states[2] = {{D3DCULL_NONE, kSlotCull}, {D3DCMP_ALWAYS, kSlotDepthCompare}};
        RenderCommand* block = Make([&](RenderCommand* out, uint32_t room) {
            return WriteStateBlockCommand(nullptr, 0, nullptr, nullptr, states, 2, out, room);
        });
        RenderCommand* shaders = Make([&](RenderCommand* out, uint32_t room) { return WriteSetShadersCommand(vs, ps, out, room); });
        void* streams[1] = {buffer};
        RenderCommand* stream = Make([&](RenderCommand* out, uint32_t room) {
            return WriteSetStreamsCommand(streams, 0, 1, buffer->format, out, room);
        });
        RenderCommand* draw = Make([](RenderCommand* out, uint32_t room) { return WriteDrawCommand(3, 0, 1, out, room); });

        render_test::TargetSetOf set({bdGetBackBufferTarget()});
        ASSERT_NE(set.targets[0], nullptr);
        Begin(4096, 1024);
        Context().SetTargetsAndClear(&set.set, kClearColourBits | kClearDepthBit, kBackgroundBlue, 1.0f, 0, nullptr);
        Context().AddItem(shaders);
        Context().AddItem(stream);
        Context().AddItem(block);
        Context().AddPostItem(draw);
        // The left half and the bottom-right quarter.
        const ViewportRect rects[2] = {{0.0f, 0.0f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.5f}};
        view->viewportRects = rects;
        view->viewportRectCount = 2;

        test_support::DeviceCallRecorder& rec = Calls();
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        view->Render();
        device->EndScene();
        Context().SetTargetsAndClear(nullptr, 0, 0, 1.0f, 0, nullptr);

        const test_support::BackBufferPixels pixels = test_support::ReadBackBuffer();
        ASSERT_EQ(pixels.width, kWindowWidth);
        ASSERT_EQ(pixels.height, kWindowHeight);
        int wrong = 0;
        for (int y = 0; y < kWindowHeight; ++y) {
            for (int x = 0; x < kWindowWidth; ++x) {
                const bool inside = x < kWindowWidth / 2 || y >= kWindowHeight / 2;
                const uint32_t expected = inside ? 0xFFFF0000 : kBackgroundBlue;
                if (!Near(pixels.At(x, y), expected) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << pixels.At(x, y)
                                  << ", expected " << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
        if (wrong != 0)
            for (const auto& c : rec.calls)
                std::printf("%s\n", ::testing::PrintToString(c).c_str());
        bdReleaseVertexBufferResource(&buffer->header);
    });
}

} // namespace

