#pragma once
// The dynamic light's designer-data stream as our writer lays it down: the five option words,
// the area-of-effect hash, the colour, the kind and its parameters, the update period word and
// a sentinel the reader must stop before.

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
};

inline std::vector<uint8_t> LightStream(const StreamLight& l)
{
    DesignerDataWriter data(true);
    for (uint32_t bit : {0x1u, 0x2u, 0x4u, 0x8u, 0x10u})
        data.Int((l.flags & bit) != 0 ? 3 : 0);
    data.Hash(0).Int(l.rgb[0]).Int(l.rgb[1]).Int(l.rgb[2]).Int(l.kind);
    for (float p : l.parameters)
        data.Float(p);
    data.Int(0).Int(kLightStreamSentinel);
    return data.Bytes();
}

} // namespace test_support
