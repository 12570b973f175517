// Keeping the device alive across device loss: the wait for the device to be ready, the
// suspend of the device resources, the reset, the resume and the "_Resume" event.

#include "display/device/device_internal.h"
#include "display/device/device_listeners.h"
#include "display/device/device_seam.h"
#include "display/device/display.h"
#include "display/device/target_record.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/tasks/threads.h"

namespace {

constexpr uint32_t kLostWaitMs = 10;
constexpr char kResumeEvent[] = "_Resume";

template <class T>
void Release(T*& object)
{
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

} // namespace

void bdReleaseBackBufferSurfaces()
{
    bdDisplayRecord& d = bdDisplay();
    Release(d.backBufferSurface);
    Release(d.backBufferDepth.surface);
    d.backBufferTarget.surface = nullptr;
}

void bdRebindBackBuffer()
{
    bdDisplayRecord& d = bdDisplay();
    bdBindBackBufferTarget();
    d.currentTarget = &d.backBufferTarget;
    d.defaultTarget = &d.backBufferTarget;
    d.suspended = 0;
}

void bdSuspendResources()
{
    bdDisplayRecord& d = bdDisplay();
    // A reset that failed leaves the resources suspended; the next recovery must not save
    // the states a second time over the ones it kept.
    if (d.suspended != 0)
        return;
    bdCallDeviceListeners(kDeviceLost);
    d.suspended = 1;
}

void bdResumeResources()
{
    bdDisplayRecord& d = bdDisplay();
    if (d.device == nullptr)
        return;
    if (d.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &d.backBufferSurface) != D3D_OK) {
        d.backBufferSurface = nullptr;
        bkMessage("Failed to get backbuffer\n");
    }
    if (d.device->GetDepthStencilSurface(&d.backBufferDepth.surface) != D3D_OK) {
        d.backBufferDepth.surface = nullptr;
        bkMessage("Failed to get depth/stencil buffer\n");
    }
    d.backBufferDepth.width = d.width;
    d.backBufferDepth.height = d.height;
    bdCallDeviceListeners(kDeviceReset);
}

int bdRecoverLostDevice(HRESULT result)
{
    bdDisplayRecord& d = bdDisplay();
    const bdDeviceSeam& seam = bdGetDeviceSeam();
    bkMessage("D3D device lost, waiting for ready state\n");
    while (result == D3DERR_DEVICELOST && bGetQuitFlag() == 0) {
        bSleep(kLostWaitMs);
        bPumpMessages();
        result = seam.testCooperativeLevel(d.device);
    }
    bkMessage("D3D error code is: %s\n", bdErrorText(result));
    // Anything but "not reset" (or a device that came back by itself) cannot be mended by a
    // reset: stop this frame and look again at the next present.
    if (result != D3DERR_DEVICENOTRESET && result != D3D_OK && result != D3DERR_DEVICELOST)
        return 0;
    bkMessage("D3D device needs to be reset, suspending resources\n");
    bdSuspendResources();
    if (bGetQuitFlag() != 0)
        return 0;
    if (seam.reset(d.device, &d.presentParameters) != D3D_OK) {
        // Resuming on a device that was not reset would draw into released surfaces; the
        // resources stay suspended and the next present tries the reset again.
        bkMessage("Failed to reset D3D device, all is now lost\n");
        return 0;
    }
    bkMessage("D3D device reset, resuming resources\n");
    bdResumeResources();
    bkMessage("D3D device resumed\n");
    bkGenerateEvent(kResumeEvent, "", nullptr, 1);
    return 1;
}
