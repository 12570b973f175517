#pragma once
// What the device state cache and the render back end send, recorded through the display's
// device-call seam: every texture, sampler state, render state, shader, constant upload,
// stream, index buffer and declaration call, and the back end's targets, clears, resolves,
// viewports, scissor rectangles and draws, passed on to the real device when there is one (a
// null device, or a recorder told not to forward, records only).

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace test_support {

enum class CallKind { Texture, Sampler, RenderState, VertexShader, PixelShader, VertexConstants, PixelConstants,
                      Stream, Indices, Declaration, Clear, RenderTarget, DepthSurface, StretchRect, Viewport,
                      ScissorRect, Draw, DrawIndexed };

struct DeviceCall {
    CallKind kind;
    uint32_t index;  // stage, sampler, stream, render state, first register, clear flags, target
                     // index, stretch filter or primitive type
    uint32_t type;   // sampler state type, register count, stride, clear stencil or primitive count
    uintptr_t value; // state value, object address, clear colour, start vertex or start index
    // Clear and scissor rectangles (left, top, right, bottom), viewports (x, y, width, height),
    // indexed draws (base vertex, minimum index, vertex count, 0).
    int32_t rect[4] = {0, 0, 0, 0};
    float depth = 0.0f;   // clear depth, viewport MaxZ
    uintptr_t other = 0;  // the source surface of a stretch
    bool operator==(const DeviceCall& o) const
    {
        return kind == o.kind && index == o.index && type == o.type && value == o.value && rect[0] == o.rect[0] &&
               rect[1] == o.rect[1] && rect[2] == o.rect[2] && rect[3] == o.rect[3] && depth == o.depth &&
               other == o.other;
    }
};
void PrintTo(const DeviceCall& call, std::ostream* out);

// Records while it lives; the seam is back to the real calls afterwards.
class DeviceCallRecorder {
public:
    DeviceCallRecorder();
    ~DeviceCallRecorder();
    DeviceCallRecorder(const DeviceCallRecorder&) = delete;
    DeviceCallRecorder& operator=(const DeviceCallRecorder&) = delete;

    std::vector<DeviceCall> calls;
    // Clear: the calls are only recorded, even where a device is given (to measure the callers
    // alone).
    bool forward = true;
    // Called at each draw before it reaches the device (to read what it draws with).
    std::function<void(IDirect3DDevice9* device)> onDraw;
    // Called with the values of each shader-constant call (the recorded address may not outlive it).
    std::function<void(bool vertex, uint32_t first, const float* data, uint32_t count)> onConstants;
    size_t Count(CallKind kind) const;
    void Clear() { calls.clear(); }
};

inline DeviceCall SamplerCall(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value)
{
    return {CallKind::Sampler, sampler, uint32_t(type), value};
}
inline DeviceCall StateCall(D3DRENDERSTATETYPE state, uint32_t value)
{
    return {CallKind::RenderState, uint32_t(state), 0, value};
}

inline DeviceCall ClearCall(uint32_t flags, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour,
                            float depth, uint32_t stencil)
{
    DeviceCall c{CallKind::Clear, flags, stencil, colour};
    c.rect[0] = left, c.rect[1] = top, c.rect[2] = right, c.rect[3] = bottom;
    c.depth = depth;
    return c;
}
inline DeviceCall TargetCall(uint32_t index, const void* surface)
{
    return {CallKind::RenderTarget, index, 0, reinterpret_cast<uintptr_t>(surface)};
}
inline DeviceCall DepthSurfaceCall(const void* surface)
{
    return {CallKind::DepthSurface, 0, 0, reinterpret_cast<uintptr_t>(surface)};
}
inline DeviceCall StretchCall(const void* source, const void* destination)
{
    DeviceCall c{CallKind::StretchRect, uint32_t(D3DTEXF_LINEAR), 0, reinterpret_cast<uintptr_t>(destination)};
    c.other = reinterpret_cast<uintptr_t>(source);
    return c;
}
inline DeviceCall ViewportCall(int32_t x, int32_t y, int32_t width, int32_t height)
{
    DeviceCall c{CallKind::Viewport, 0, 0, 0};
    c.rect[0] = x, c.rect[1] = y, c.rect[2] = width, c.rect[3] = height;
    c.depth = 1.0f;
    return c;
}
inline DeviceCall ScissorCall(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    DeviceCall c{CallKind::ScissorRect, 0, 0, 0};
    c.rect[0] = left, c.rect[1] = top, c.rect[2] = right, c.rect[3] = bottom;
    return c;
}
inline DeviceCall DrawCall(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t count)
{
    return {CallKind::Draw, uint32_t(type), count, startVertex};
}
inline DeviceCall DrawIndexedCall(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t vertexCount,
                                  uint32_t startIndex, uint32_t count)
{
    DeviceCall c{CallKind::DrawIndexed, uint32_t(type), count, startIndex};
    c.rect[0] = baseVertex, c.rect[2] = int32_t(vertexCount);
    return c;
}

} // namespace test_support
