#pragma once
// One indexed draw as the caller gives it, sent to the device as it is (through the device seam,
// so tests see what reaches it): for callers that bind their own buffers, shaders and states.

#include <cstdint>

// The device's primitive type numbers, as mesh batches store them.
constexpr int kDevicePointList = 1;
constexpr int kDeviceLineList = 2;
constexpr int kDeviceLineStrip = 3;
constexpr int kDeviceTriangleList = 4;
constexpr int kDeviceTriangleStrip = 5;
constexpr int kDeviceTriangleFan = 6;

// 1 when the draw was sent; 0 without a device (or while it is lost), for a type outside 1..6
// or no primitives.
int bdDrawIndexedDevicePrimitive(int deviceType, int baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                 uint32_t startIndex, uint32_t primitiveCount);
