#pragma once
// The dynamic light's designer-data stream as our writer lays it down: the five option words,
// the area-of-effect hash, the colour, the kind and its parameters, the shadow projector word
// (with its bias and far distance when set) and a sentinel the reader must stop before.

#include "support/designer_data_writer.h"

#include <cstdint>
#include <vector>

namespace test_support {

constexpr int32_t kLightStreamSentinel = 0x11A7;

struct StreamLight {
    uint32_t flags = 0;
    uint8_t rgb[3] = {127, 127, 127};
    int32_t kind = 2;  // point
    std::vector<float> parameters = {0.5f};
    // A shadow projector asked for, with its bias and far distance.
    bool projector = false;
    float bias = 0.0f;
    float farDistance = 0.0f;
};

// Writes the stream's values into a designer-data writer (a node's behaviour data).
inline void WriteLightStream(DesignerDataWriter& data, const StreamLight& l, bool sentinel)
{
    for (uint32_t bit : {0x1u, 0x2u, 0x4u, 0x8u, 0x10u})
        data.Int((l.flags & bit) != 0 ? 3 : 0);
    data.Hash(0).Int(l.rgb[0]).Int(l.rgb[1]).Int(l.rgb[2]).Int(l.kind);
    for (float p : l.parameters)
        data.Float(p);
    data.Int(l.projector ? 1 : 0);
    if (l.projector)
        data.Float(l.bias).Float(l.farDistance);
    if (sentinel)
        data.Int(kLightStreamSentinel);
}

inline std::vector<uint8_t> LightStream(const StreamLight& l)
{
    DesignerDataWriter data(true);
    WriteLightStream(data, l, true);
    return data.Bytes();
}

} // namespace test_support
