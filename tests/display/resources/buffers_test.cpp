// Vertex and index buffers and the draws on Wine's Direct3D 9: which copy a lock gives by frame
// parity and copy bits, bounded fills, fills whose second copy cannot be locked, contents over
// a lost device, package records of types 29 and 30, draws from user memory, from
// double-buffered buffers and indexed, read back from the back buffer, and the dynamic
// vertex array's batches.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/resources/dynamic_vertex_array.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_states.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/delayed_free.h"
#include "support/argb_colours.h"
#include "support/clip_colour_vertex.h"
#include "support/display_session.h"
#include "support/message_capture.h"
#include "support/package_writer.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using test_support::ClipVertex;
using test_support::DisplayResourceHandlers;
using test_support::kBlack;
using test_support::kBlue;
using test_support::kClipColourKind;
using test_support::kClipColourShaderKind;
using test_support::kGreen;
using test_support::kRed;

using test_support::Bytes;
using test_support::MessageCapture;
using test_support::ReadBackBuffer;
using test_support::RunWithDisplay;
using test_support::ScriptedDeviceLoss;

constexpr int kBuffersSize = 64;

void OpenBuffersDisplay()
{
    ASSERT_EQ(bdOpenDisplay(kBuffersSize, kBuffersSize, 32, 24, kDisplayFlagWindowed), 1);
    bdSetRenderState(kRsCullMode, 0, 0);
    bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
}

// A strip covering the clip-space rectangle from (left, bottom) to (right, top).
std::vector<ClipVertex> Rect(float left, float bottom, float right, float top, uint32_t colour)
{
    return {{left, top, 0.5f, colour}, {left, bottom, 0.5f, colour}, {right, top, 0.5f, colour},
            {right, bottom, 0.5f, colour}};
}

// Frames until the counter has the parity asked for.
void FrameParity(int odd)
{
    while (int(bkGetFrameCounter() & 1u) != odd)
        bkAdvanceFrameCounter();
}

template <class Draw>
test_support::BackBufferPixels DrawFrame(Draw draw)
{
    bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
    EXPECT_EQ(bdBeginFrame(), 1);
    draw();
    bdEndFrame();
    return ReadBackBuffer();
}

// The pixel at the centre of a quarter: 0 left, 1 right; 0 top, 1 bottom.
uint32_t Quarter(const test_support::BackBufferPixels& p, int column, int row)
{
    if (p.pixels.empty())
        return 0xDEADBEEF;
    return p.At(kBuffersSize / 4 + column * kBuffersSize / 2, kBuffersSize / 4 + row * kBuffersSize / 2) | 0xFF000000;
}

bdVertexBuffer* MakeVertexBuffer(uint32_t count, uint32_t flags, int kind = kClipColourKind)
{
    bdVertexBuffer* buffer = nullptr;
    EXPECT_EQ(bdCreateVertexBuffer(nullptr, &buffer, count, kind, flags, nullptr, 0, 0), 1);
    return buffer;
}

void Release(bdVertexBuffer* buffer)
{
    if (buffer != nullptr)
        bkReleaseResource(&buffer->header);
}

void Release(bdIndexBuffer* buffer)
{
    if (buffer != nullptr)
        bkReleaseResource(&buffer->header);
}

// An index or vertex buffer of the device whose Lock always fails; the rest is the real one's.
template <class Base>
class LockRefusingBuffer : public Base {
public:
    explicit LockRefusingBuffer(Base* real) : real_(real) {}
    HRESULT WINAPI QueryInterface(REFIID riid, void** object) override { return real_->QueryInterface(riid, object); }
    ULONG WINAPI AddRef() override { return ++references_; }
    ULONG WINAPI Release() override { return references_ > 0 ? --references_ : 0; }
    HRESULT WINAPI GetDevice(IDirect3DDevice9** device) override { return real_->GetDevice(device); }
    HRESULT WINAPI SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override
    {
        return real_->SetPrivateData(guid, data, size, flags);
    }
    HRESULT WINAPI GetPrivateData(REFGUID guid, void* data, DWORD* size) override
    {
        return real_->GetPrivateData(guid, data, size);
    }
    HRESULT WINAPI FreePrivateData(REFGUID guid) override { return real_->FreePrivateData(guid); }
    DWORD WINAPI SetPriority(DWORD priority) override { return real_->SetPriority(priority); }
    DWORD WINAPI GetPriority() override { return real_->GetPriority(); }
    void WINAPI PreLoad() override { real_->PreLoad(); }
    D3DRESOURCETYPE WINAPI GetType() override { return real_->GetType(); }
    HRESULT WINAPI Lock(UINT, UINT, void**, DWORD) override
    {
        ++locks;
        return D3DERR_INVALIDCALL;
    }
    HRESULT WINAPI Unlock() override { return D3D_OK; }
    int locks = 0;

protected:
    Base* real_;
    ULONG references_ = 1;
};

class LockRefusingVertexBuffer : public LockRefusingBuffer<IDirect3DVertexBuffer9> {
public:
    using LockRefusingBuffer::LockRefusingBuffer;
    HRESULT WINAPI GetDesc(D3DVERTEXBUFFER_DESC* desc) override { return real_->GetDesc(desc); }
};

class LockRefusingIndexBuffer : public LockRefusingBuffer<IDirect3DIndexBuffer9> {
public:
    using LockRefusingBuffer::LockRefusingBuffer;
    HRESULT WINAPI GetDesc(D3DINDEXBUFFER_DESC* desc) override { return real_->GetDesc(desc); }
};

TEST(Buffers, ALockGivesTheCopyOfTheFrameOrOfItsCopyBits)
{
    struct Case {
        const char* what;
        uint32_t creation;
        int oddFrame;
        uint32_t lockFlags;
        int copy;  // -1: none
    };
    const Case cases[] = {
        {"double buffer, even frame", 0, 0, 0, 0},
        {"double buffer, odd frame", 0, 1, 0, 1},
        {"single buffer, odd frame", kVertexBufferSingle, 1, 0, 0},
        {"copy-1 bit on an even frame", 0, 0, kVertexLockCopy1, 1},
        {"copy-0 bit on an odd frame", 0, 1, kVertexLockCopy0, 0},
        {"copy-1 bit on a single buffer", kVertexBufferSingle, 0, kVertexLockCopy1, -1},
    };
    RunWithDisplay([&](HWND) {
        DisplayResourceHandlers handlers;
        OpenBuffersDisplay();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            bdVertexBuffer* buffer = MakeVertexBuffer(4, c.creation);
            ASSERT_NE(buffer, nullptr);
            const uint8_t marks[2] = {0xA0, 0xA1};
            for (int copy = 0; copy < 2; ++copy) {
                auto* bytes = static_cast<uint8_t*>(bdVertexBufferLock(buffer, copy == 0 ? kVertexLockCopy0 : kVertexLockCopy1));
                if (bytes == nullptr)
                    continue;
                bytes[0] = marks[copy];
                bdVertexBufferUnlock(buffer);
            }
            FrameParity(c.oddFrame);
            auto* bytes = static_cast<uint8_t*>(bdVertexBufferLock(buffer, c.lockFlags));
            if (c.copy < 0) {
                EXPECT_EQ(bytes, nullptr);
            } else {
                ASSERT_NE(bytes, nullptr);
                EXPECT_EQ(bytes[0], marks[c.copy]);
                bdVertexBufferUnlock(buffer);
            }
            EXPECT_EQ(buffer->stateFlags & kBufferCopy1Locked, 0u) << "the unlock ends the copy-1 lock";
            Release(buffer);
        }
    });
}

TEST(Buffers, FillsAreBoundedByTheBufferAndWriteEveryCopy)
{
    struct Case {
        const char* what;
        bool index;
        uint32_t creation;
        uint32_t size;
        uint32_t result;
    };
    // Vertex buffers of 4 vertices of 16 bytes; index buffers of 6 indices of 2 or 4 bytes.
    const Case cases[] = {
        {"double vertex buffer, whole", false, 0, 64, 128},
        {"double vertex buffer, part", false, 0, 20, 40},
        {"double vertex buffer, one byte too many", false, 0, 65, 0},
        {"single vertex buffer, whole", false, kVertexBufferSingle, 64, 64},
        {"nothing to fill", false, 0, 0, 0},
        {"double index buffer, whole", true, 0, 12, 24},
        {"single index buffer, one byte too many", true, kIndexBufferSingle, 13, 0},
        {"32-bit index buffer, whole", true, kIndexBufferSingle | kIndexBuffer32Bit, 24, 24},
        {"32-bit index buffer, one byte too many", true, kIndexBufferSingle | kIndexBuffer32Bit, 25, 0},
    };
    RunWithDisplay([&](HWND) {
        DisplayResourceHandlers handlers;
        OpenBuffersDisplay();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<uint8_t> data(c.size + 1);
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = uint8_t(i + 1);
            const int copies = (c.creation & 0x1) != 0 ? 1 : 2;
            if (c.index) {
                bdIndexBuffer* buffer = nullptr;
                ASSERT_EQ(bdCreateIndexBuffer(nullptr, &buffer, 6, c.creation, nullptr), 1);
                for (int copy = 0; copy < copies; ++copy) {
                    auto* bytes = static_cast<uint8_t*>(bdIndexBufferLock(buffer, copy == 0 ? kIndexLockCopy0 : kIndexLockCopy1));
                    ASSERT_NE(bytes, nullptr);
                    std::memset(bytes, 0, 6 * buffer->indexSize);
                    bdIndexBufferUnlock(buffer);
                }
                EXPECT_EQ(bdFillIndexBuffer(buffer, data.data(), c.size), c.result);
                for (int copy = 0; copy < copies; ++copy) {
                    auto* bytes = static_cast<uint8_t*>(bdIndexBufferLock(buffer, copy == 0 ? kIndexLockCopy0 : kIndexLockCopy1));
                    ASSERT_NE(bytes, nullptr);
                    EXPECT_EQ(bytes[0], c.result != 0 ? 1 : 0) << "copy " << copy;
                    bdIndexBufferUnlock(buffer);
                }
                Release(buffer);
            } else {
                bdVertexBuffer* buffer = MakeVertexBuffer(4, c.creation);
                ASSERT_NE(buffer, nullptr);
                for (int copy = 0; copy < copies; ++copy) {
                    auto* bytes = static_cast<uint8_t*>(bdVertexBufferLock(buffer, copy == 0 ? kVertexLockCopy0 : kVertexLockCopy1));
                    ASSERT_NE(bytes, nullptr);
                    std::memset(bytes, 0, 64);
                    bdVertexBufferUnlock(buffer);
                }
                EXPECT_EQ(bdFillVertexBuffer(buffer, data.data(), c.size), c.result);
                for (int copy = 0; copy < copies; ++copy) {
                    auto* bytes = static_cast<uint8_t*>(bdVertexBufferLock(buffer, copy == 0 ? kVertexLockCopy0 : kVertexLockCopy1));
                    ASSERT_NE(bytes, nullptr);
                    const bool written = c.result != 0;
                    EXPECT_EQ(bytes[0], written ? 1 : 0) << "copy " << copy;
                    if (written) {
                        EXPECT_EQ(bytes[c.size - 1], uint8_t(c.size)) << "copy " << copy;
                    }
                    bdVertexBufferUnlock(buffer);
                }
                Release(buffer);
            }
        }
    });
}

TEST(Buffers, AFillWhoseSecondCopyCannotBeLockedFailsWithTheLockMessage)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenBuffersDisplay();
        const uint8_t data[64] = {7};
        bdVertexBuffer* vertices = MakeVertexBuffer(4, 0);
        ASSERT_NE(vertices, nullptr);
        IDirect3DVertexBuffer9* real = vertices->device[1];
        LockRefusingVertexBuffer refusing(real);
        vertices->device[1] = &refusing;
        MessageCapture messages;
        EXPECT_EQ(bdFillVertexBuffer(vertices, data, sizeof data), 0u) << "a copy left unwritten is no success";
        EXPECT_EQ(refusing.locks, 1);
        EXPECT_EQ(messages.CountStartingWith("bdVertexBufferLock : *** ERROR *** Lock failed '"), 1);
        EXPECT_EQ(vertices->stateFlags & kBufferCopy1Locked, 0u);
        vertices->device[1] = real;
        Release(vertices);

        bdIndexBuffer* indices = nullptr;
        ASSERT_EQ(bdCreateIndexBuffer(nullptr, &indices, 8, 0, nullptr), 1);
        IDirect3DIndexBuffer9* realIndices = indices->device[0];
        LockRefusingIndexBuffer refusingIndices(realIndices);
        indices->device[0] = &refusingIndices;
        messages.Clear();
        EXPECT_EQ(bdFillIndexBuffer(indices, data, 16), 0u);
        EXPECT_EQ(messages.CountStartingWith("bdIndexBufferLock : *** ERROR *** Lock failed '"), 1);
        indices->device[0] = realIndices;
        Release(indices);
    });
}

TEST(Buffers, ContentsSurviveALostDeviceExceptThoseOfStaticDefaultBuffers)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenBuffersDisplay();
        const std::vector<uint8_t> before(64, 0x11);
        const std::vector<uint8_t> during(64, 0x5A);
        bdVertexBuffer* managed = MakeVertexBuffer(4, 0);
        bdVertexBuffer* dynamic = MakeVertexBuffer(4, kVertexBufferDynamic | kVertexBufferSingle);
        bdVertexBuffer* lost = MakeVertexBuffer(4, kVertexBufferStaticDefault | kVertexBufferSingle);
        bdIndexBuffer* indices = nullptr;
        ASSERT_EQ(bdCreateIndexBuffer(nullptr, &indices, 32, 0, nullptr), 1);
        ASSERT_NE(managed, nullptr);
        ASSERT_NE(dynamic, nullptr);
        ASSERT_NE(lost, nullptr);
        for (bdVertexBuffer* b : {managed, dynamic, lost})
            ASSERT_NE(bdFillVertexBuffer(b, before.data(), 64), 0u);
        ASSERT_EQ(bdFillIndexBuffer(indices, before.data(), 64), 128u);

        {
            // The reset fails once: the resources stay suspended until the next present.
            ScriptedDeviceLoss loss;
            loss.levels = {D3DERR_DEVICENOTRESET};
            loss.failResets = 1;
            bdPresentFrame(0, 0, 0, 0, 0);
            ASSERT_EQ(managed->device[0], nullptr) << "the device buffers are released while the device is lost";
            for (bdVertexBuffer* b : {managed, dynamic}) {
                auto* bytes = static_cast<uint8_t*>(bdVertexBufferLock(b, 0));
                ASSERT_NE(bytes, nullptr) << "a kept buffer locks its memory copy";
                EXPECT_EQ(bytes[63], 0x11);
                bdVertexBufferUnlock(b);
                EXPECT_EQ(bdFillVertexBuffer(b, during.data(), 64), b == managed ? 128u : 64u);
            }
            EXPECT_EQ(bdVertexBufferLock(lost, 0), nullptr) << "a static default-pool buffer keeps nothing";
            EXPECT_EQ(bdFillVertexBuffer(lost, during.data(), 64), 0u);
            EXPECT_EQ(bdFillIndexBuffer(indices, during.data(), 64), 128u);
            bdPresentFrame(0, 0, 0, 0, 0);
            ASSERT_NE(managed->device[0], nullptr) << "the second present resets and resumes";
        }
        for (bdVertexBuffer* b : {managed, dynamic}) {
            for (uint32_t copy : {kVertexLockCopy0, kVertexLockCopy1}) {
                if (copy == kVertexLockCopy1 && b == dynamic)
                    continue;
                auto* bytes = static_cast<uint8_t*>(bdVertexBufferLock(b, copy | kBufferLockReadOnly));
                ASSERT_NE(bytes, nullptr);
                EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 64), during) << "what was written during the loss";
                bdVertexBufferUnlock(b);
            }
            EXPECT_EQ(b->memory[0], nullptr) << "the memory copies go once refilled";
        }
        EXPECT_NE(lost->device[0], nullptr) << "made again, empty";
        auto* bytes = static_cast<uint8_t*>(bdIndexBufferLock(indices, kIndexLockCopy1 | kBufferLockReadOnly));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 64), during);
        bdIndexBufferUnlock(indices);
        for (bdVertexBuffer* b : {managed, dynamic, lost})
            Release(b);
        Release(indices);
    });
}

TEST(Buffers, ChangedMarksFollowTheFrameOrBothCopies)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenBuffersDisplay();
        bdVertexBuffer* doubled = MakeVertexBuffer(4, 0);
        bdVertexBuffer* both = MakeVertexBuffer(4, kVertexBufferBothMarks);
        ASSERT_NE(doubled, nullptr);
        ASSERT_NE(both, nullptr);
        EXPECT_EQ(doubled->stateFlags & (kBufferChanged0 | kBufferChanged1), kBufferChanged0 | kBufferChanged1);
        FrameParity(0);
        bdClearVertexBufferDirty(doubled, 0);
        EXPECT_EQ(bdIsVertexBufferDirty(doubled, 0), 0) << "the even frame's mark is cleared";
        EXPECT_EQ(bdIsVertexBufferDirty(doubled, 1), 1) << "the odd frame's mark stays";
        FrameParity(1);
        EXPECT_EQ(bdIsVertexBufferDirty(doubled, 0), 1);
        bdClearVertexBufferDirty(doubled, 0);
        EXPECT_EQ(bdIsVertexBufferDirty(doubled, 1), 0);
        bdMarkVertexBufferDirty(both, 0);
        bdClearVertexBufferDirty(both, 0);
        EXPECT_EQ(both->stateFlags & (kBufferChanged0 | kBufferChanged1), 0u) << "flag 0x8 acts on both marks";
        Release(doubled);
        Release(both);
    });
}

TEST(BufferDraws, DoubleBufferedBuffersDrawTheFramesCopy)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenBuffersDisplay();
        bdVertexBuffer* buffer = MakeVertexBuffer(4, 0);
        ASSERT_NE(buffer, nullptr);
        const std::vector<ClipVertex> left = Rect(-1.0f, -1.0f, 0.0f, 1.0f, kRed);
        const std::vector<ClipVertex> right = Rect(0.0f, -1.0f, 1.0f, 1.0f, kGreen);
        for (int copy = 0; copy < 2; ++copy) {
            void* to = bdVertexBufferLock(buffer, copy == 0 ? kVertexLockCopy0 : kVertexLockCopy1);
            ASSERT_NE(to, nullptr);
            std::memcpy(to, (copy == 0 ? left : right).data(), 4 * sizeof(ClipVertex));
            bdVertexBufferUnlock(buffer);
        }
        FrameParity(0);
        auto even = DrawFrame([&] { bdDrawVertexBuffer(kPrimitiveTriangleStrip, buffer, 0, 4); });
        EXPECT_EQ(Quarter(even, 0, 0), kRed);
        EXPECT_EQ(Quarter(even, 1, 0), kBlack);
        FrameParity(1);
        auto odd = DrawFrame([&] { bdDrawVertexBuffer(kPrimitiveTriangleStrip, buffer, 0, 4); });
        EXPECT_EQ(Quarter(odd, 0, 0), kBlack) << "the odd frame binds copy 1, though the buffer stayed current";
        EXPECT_EQ(Quarter(odd, 1, 0), kGreen);
        Release(buffer);
    });
}

TEST(BufferDraws, UserMemoryDrawsCountTheirPrimitivesAndQuadsByFours)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenBuffersDisplay();
        // Two quads as strips: top left and bottom right.
        std::vector<ClipVertex> quads = Rect(-1.0f, 0.0f, 0.0f, 1.0f, kRed);
        const std::vector<ClipVertex> second = Rect(0.0f, -1.0f, 1.0f, 0.0f, kBlue);
        quads.insert(quads.end(), second.begin(), second.end());
        int result = -1;
        auto p = DrawFrame([&] { result = bdDrawPrimitive(kPrimitiveQuadStrips, quads.data(), 8, kClipColourKind); });
        EXPECT_EQ(result, 8) << "4 x the number of quad draws";
        EXPECT_EQ(Quarter(p, 0, 0), kRed);
        EXPECT_EQ(Quarter(p, 1, 1), kBlue);
        EXPECT_EQ(Quarter(p, 1, 0), kBlack);

        // Seven vertices as a list: two triangles (the top half), the seventh unused.
        const ClipVertex t[7] = {{-1, 1, 0.5f, kGreen}, {1, 1, 0.5f, kGreen},  {-1, 0, 0.5f, kGreen},
                                 {1, 1, 0.5f, kGreen},  {1, 0, 0.5f, kGreen},  {-1, 0, 0.5f, kGreen},
                                 {-1, -1, 0.5f, kGreen}};
        p = DrawFrame([&] { result = bdDrawPrimitive(kPrimitiveTriangles, t, 7, kClipColourKind); });
        EXPECT_EQ(result, D3D_OK);
        EXPECT_EQ(Quarter(p, 0, 0), kGreen);
        EXPECT_EQ(Quarter(p, 1, 0), kGreen);
        EXPECT_EQ(Quarter(p, 0, 1), kBlack) << "no third triangle from a seventh vertex";
        EXPECT_EQ(bdDrawPrimitive(9, t, 3, kClipColourKind), 0) << "types above 8 are refused";
        EXPECT_EQ(bdDrawPrimitive(kPrimitiveNothing, t, 3, kClipColourKind), 0);
    });
}

TEST(BufferDraws, IndexedDrawsReadTheIndexBuffersFrameCopy)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenBuffersDisplay();
        bdVertexBuffer* vertices = MakeVertexBuffer(4, kVertexBufferSingle);
        ASSERT_NE(vertices, nullptr);
        const std::vector<ClipVertex> whole = Rect(-1.0f, -1.0f, 1.0f, 1.0f, kBlue);
        // Corners: 0 top left, 1 bottom left, 2 top right, 3 bottom right.
        ASSERT_EQ(bdFillVertexBuffer(vertices, whole.data(), 64), 64u);
        bdIndexBuffer* indices = nullptr;
        ASSERT_EQ(bdCreateIndexBuffer(nullptr, &indices, 3, 0, nullptr), 1);
        const uint16_t topLeft[3] = {0, 2, 1};
        const uint16_t bottomRight[3] = {2, 3, 1};
        for (int copy = 0; copy < 2; ++copy) {
            void* to = bdIndexBufferLock(indices, copy == 0 ? kIndexLockCopy0 : kIndexLockCopy1);
            ASSERT_NE(to, nullptr);
            std::memcpy(to, copy == 0 ? topLeft : bottomRight, sizeof topLeft);
            bdIndexBufferUnlock(indices);
        }
        for (int odd = 0; odd < 2; ++odd) {
            SCOPED_TRACE(odd != 0 ? "odd frame" : "even frame");
            FrameParity(odd);
            // The indexed draw leaves the shaders of kind 40 as they are: the test sets them.
            auto p = DrawFrame([&] {
                bdSetVertexShader(bdGetBuiltInVertexShader(kClipColourShaderKind), 0);
                bdSetPixelShader(bdGetBuiltInPixelShader(kClipColourShaderKind), 0);
                bdDrawIndexedVertexBuffer(kPrimitiveTriangles, indices, 0, 3, vertices);
            });
            // The diagonal splits the screen: each triangle covers one corner quarter wholly.
            EXPECT_EQ(Quarter(p, 0, 0), odd != 0 ? kBlack : kBlue);
            EXPECT_EQ(Quarter(p, 1, 1), odd != 0 ? kBlue : kBlack);
        }
        Release(vertices);
        Release(indices);
    });
}

TEST(PackageBuffers, AreMadeFromTheirRecordsAndRefusedWhenTheyLie)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenBuffersDisplay();
        // A double-buffered vertex buffer: copy 0 is a red quad on the left, copy 1 a green one
        // on the right.
        std::vector<ClipVertex> both = Rect(-1.0f, -1.0f, 0.0f, 1.0f, kRed);
        const std::vector<ClipVertex> copy1 = Rect(0.0f, -1.0f, 1.0f, 1.0f, kGreen);
        both.insert(both.end(), copy1.begin(), copy1.end());
        test_support::StoredVertexBuffer stored;
        stored.count = 4;
        stored.stride = sizeof(ClipVertex);
        stored.kind = kClipColourKind;
        stored.data.resize(both.size() * sizeof(ClipVertex));
        std::memcpy(stored.data.data(), both.data(), stored.data.size());
        Bytes record = test_support::VertexBufferRecord(stored);
        bkResource* made = bdFixupVertexBufferResource(nullptr, "", 0x1234, nullptr, record.data(), uint32_t(record.size()));
        ASSERT_NE(made, nullptr);
        auto* buffer = reinterpret_cast<bdVertexBuffer*>(made);
        EXPECT_EQ(buffer->count, 4u);
        EXPECT_EQ(buffer->stride, 16u);
        EXPECT_NE(buffer->device[1], nullptr);
        FrameParity(1);
        auto p = DrawFrame([&] { bdDrawVertexBuffer(kPrimitiveTriangleStrip, buffer, 0, 4); });
        EXPECT_EQ(Quarter(p, 1, 0), kGreen) << "copy 1 was read from behind copy 0";
        bdReleaseVertexBufferResource(made);

        test_support::StoredIndexBuffer storedIndices;
        storedIndices.count = 3;
        storedIndices.flags = kIndexBufferSingle;
        storedIndices.data = {0, 0, 2, 0, 1, 0};
        record = test_support::IndexBufferRecord(storedIndices);
        made = bdFixupIndexBufferResource(nullptr, "", 0x5678, nullptr, record.data(), uint32_t(record.size()));
        ASSERT_NE(made, nullptr);
        auto* indices = reinterpret_cast<bdIndexBuffer*>(made);
        EXPECT_EQ(indices->indexSize, 2u);
        auto* read = static_cast<uint8_t*>(bdIndexBufferLock(indices, kBufferLockReadOnly));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(Bytes(read, read + 6), storedIndices.data);
        bdIndexBufferUnlock(indices);
        bdReleaseIndexBufferResource(made);

        struct Bad {
            const char* what;
            uint32_t count, stride, flags, kind;
            size_t dataBytes;
            size_t cut;  // bytes taken off the record's end
        };
        const Bad bad[] = {
            {"no vertices", 0, 16, 0, kClipColourKind, 0, 0},
            {"no stride", 4, 0, kVertexBufferSingle, kClipColourKind, 64, 0},
            {"copy 1 past the end", 4, 16, 0, kClipColourKind, 64, 0},
            {"copy 0 cut short", 4, 16, kVertexBufferSingle, kClipColourKind, 64, 1},
            {"a kind that does not exist", 4, 16, kVertexBufferSingle, 60, 64, 0},
            {"a record cut into its header", 4, 16, kVertexBufferSingle, kClipColourKind, 0, 20},
            {"sizes that overflow", 0x10000, 0x10000, kVertexBufferSingle, kClipColourKind, 64, 0},
        };
        for (const Bad& b : bad) {
            SCOPED_TRACE(b.what);
            test_support::StoredVertexBuffer s;
            s.count = b.count;
            s.stride = b.stride;
            s.flags = b.flags;
            s.kind = b.kind;
            s.data.assign(b.dataBytes, 0x33);
            Bytes bytes = test_support::VertexBufferRecord(s);
            if (b.dataBytes == 0 && b.count != 0)
                test_support::PutU32(bytes, 88, 108);  // data said to follow, but none does
            bytes.resize(bytes.size() - b.cut);
            MessageCapture messages;
            EXPECT_EQ(bdFixupVertexBufferResource(nullptr, "", 0x9ABC, nullptr, bytes.data(), uint32_t(bytes.size())),
                      nullptr);
            EXPECT_TRUE(messages.Has("bdFixupVertexBufferResource: "));
        }
        test_support::StoredIndexBuffer badIndices;
        badIndices.count = 4;
        badIndices.data = {1, 2, 3, 4, 5, 6, 7, 8};  // one copy where two are due
        record = test_support::IndexBufferRecord(badIndices);
        EXPECT_EQ(bdFixupIndexBufferResource(nullptr, "", 1, nullptr, record.data(), uint32_t(record.size())), nullptr);
    });
}

// Fix-up records that were never registered, released through the registry: the registry
// frees each once, and the release handler leaves the record to it.
TEST(PackageBuffers, UnregisteredRecordsReleasedThroughTheRegistryAreFreedOnce)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenBuffersDisplay();
        test_support::StoredVertexBuffer vertices;
        vertices.count = 4;
        vertices.stride = sizeof(ClipVertex);
        vertices.flags = kVertexBufferSingle;
        vertices.kind = kClipColourKind;
        vertices.data.assign(4 * sizeof(ClipVertex), 0x11);
        test_support::StoredIndexBuffer indices;
        indices.count = 3;
        indices.flags = kIndexBufferSingle;
        indices.data = {0, 0, 1, 0, 2, 0};
        struct Made {
            const char* what;
            bkResource* record;
        };
        Bytes vertexRecord = test_support::VertexBufferRecord(vertices);
        Bytes indexRecord = test_support::IndexBufferRecord(indices);
        const Made made[] = {
            {"vertex buffer", bdFixupVertexBufferResource(nullptr, "", 0x71, nullptr, vertexRecord.data(),
                                                          uint32_t(vertexRecord.size()))},
            {"index buffer", bdFixupIndexBufferResource(nullptr, "", 0x72, nullptr, indexRecord.data(),
                                                        uint32_t(indexRecord.size()))},
        };
        for (const Made& m : made) {
            SCOPED_TRACE(m.what);
            ASSERT_NE(m.record, nullptr);
            MessageCapture messages;
            bkReleaseResource(m.record);
            bkFlushDelayedFrees(1);
            EXPECT_FALSE(messages.Has("bkFree:")) << "the record was freed more than once";
        }
    });
}

TEST(DynamicVertexArrays, BatchesStartOn64ByteBoundariesAndNeverPassTheEnd)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenBuffersDisplay();
        DynamicVertexArray array;
        ASSERT_EQ(array.Init(0, 20), 1);  // kind 0: 36 bytes a vertex
        ASSERT_EQ(array.Stride(), 36u);
        uint32_t room = 0;
        void* space = array.GetSpace(&room, 3);
        ASSERT_EQ(space, array.Memory());
        EXPECT_EQ(room, 20u);
        std::memset(space, 0, 3 * 36);
        EXPECT_EQ(bdBeginFrame(), 1);
        array.Draw(3, kPrimitiveTriangles);
        EXPECT_EQ(array.Position(), 16u) << "16 x 36 = 576 is the first multiple of 64 from 108";
        EXPECT_EQ(array.HighWater(), 16u);
        EXPECT_EQ(array.GetSpace(&room, 5), nullptr);
        EXPECT_EQ(room, 0u) << "4 left, 5 asked";
        space = array.GetSpace(&room, 4);
        ASSERT_NE(space, nullptr);
        EXPECT_EQ(room, 4u);
        EXPECT_EQ((static_cast<uint8_t*>(space) - array.Memory()) % 64, 0);
        std::memset(space, 0, 4 * 36);
        array.Draw(4, kPrimitiveTriangleStrip);
        EXPECT_EQ(array.Position(), 20u) << "the padding stops at the end";
        EXPECT_EQ(array.GetSpace(&room, 1), nullptr);
        EXPECT_EQ(room, 0u) << "a full array has no room, not a wrapped-around count";
        array.Draw(4, kPrimitiveTriangleStrip);
        EXPECT_EQ(array.Position(), 20u) << "a draw past the end draws nothing";
        bdEndFrame();
        array.Reset();
        EXPECT_EQ(array.Position(), 0u);
        EXPECT_EQ(array.HighWater(), 20u);
        array.Release();
        EXPECT_EQ(array.Capacity(), 0u);
        EXPECT_EQ(array.Memory(), nullptr);
    });
}

TEST(DynamicVertexArrays, WhatIsWrittenIntoTheSpaceIsDrawn)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenBuffersDisplay();
        DynamicVertexArray array;
        ASSERT_EQ(array.Init(kClipColourKind, 64), 1);
        auto p = DrawFrame([&] {
            const std::vector<ClipVertex> top = Rect(-1.0f, 0.0f, 1.0f, 1.0f, kRed);
            const std::vector<ClipVertex> bottom = Rect(-1.0f, -1.0f, 1.0f, 0.0f, kBlue);
            for (const std::vector<ClipVertex>* quad : {&top, &bottom}) {
                uint32_t room = 0;
                void* space = array.GetSpace(&room, 4);
                ASSERT_NE(space, nullptr);
                std::memcpy(space, quad->data(), 4 * sizeof(ClipVertex));
                array.Draw(4, kPrimitiveTriangleStrip);
            }
        });
        EXPECT_EQ(Quarter(p, 0, 0), kRed);
        EXPECT_EQ(Quarter(p, 1, 1), kBlue);
        EXPECT_EQ(array.Position(), 8u) << "16-byte vertices: four make one 64-byte batch";
        array.Release();
    });
}

} // namespace
