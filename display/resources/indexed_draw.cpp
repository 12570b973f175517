#include "display/resources/indexed_draw.h"

#include "display/device/device_seam.h"
#include "display/device/display_record.h"

#include <d3d9.h>

int bdDrawIndexedDevicePrimitive(int deviceType, int baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                 uint32_t startIndex, uint32_t primitiveCount)
{
    const bdDisplayRecord& d = bdDisplay();
    if (d.device == nullptr || d.suspended != 0)
        return 0;
    if (deviceType < kDevicePointList || deviceType > kDeviceTriangleFan || primitiveCount == 0)
        return 0;
    return bdGetDeviceSeam().drawIndexedPrimitive(d.device, D3DPRIMITIVETYPE(deviceType), baseVertex, minIndex,
                                                  vertexCount, startIndex, primitiveCount) == D3D_OK
               ? 1
               : 0;
}
