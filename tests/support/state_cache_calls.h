#pragma once
// What the device state cache sends, recorded through the display's device-call seam: every
// texture, sampler state, render state, shader, constant upload, stream, index buffer,
// declaration and indexed draw call, passed on to the real device when there is one (a null
// device records only).

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace test_support {

enum class CallKind { Texture, Sampler, RenderState, VertexShader, PixelShader, VertexConstants, PixelConstants,
                      Stream, Indices, Declaration, Draw };

struct DeviceCall {
    CallKind kind;
    uint32_t index;  // stage, sampler, stream, render state, first register or draw's start index
    uint32_t type;   // sampler state type, register count, stride or draw's primitive count
    uintptr_t value; // state value or object address
    bool operator==(const DeviceCall& other) const
    {
        return kind == other.kind && index == other.index && type == other.type && value == other.value;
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
    // Called at each indexed draw before it reaches the device (to read what it draws with).
    std::function<void(IDirect3DDevice9* device)> onDraw;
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

} // namespace test_support
