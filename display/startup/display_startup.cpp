#include "display/startup/display_startup.h"

#include "display/debug/console.h"
#include "display/debug/frame_graphs.h"
#include "display/device/device_internal.h"
#include "display/device/device_lights.h"
#include "display/device/device_listeners.h"
#include "display/device/display.h"
#include "display/device/display_object_hooks.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/device/gpu_timers.h"
#include "display/device/queries.h"
#include "display/draw/draw_2d.h"
#include "display/draw/gpu_particles.h"
#include "display/postprocess/filter_constants.h"
#include "display/postprocess/pipeline.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/shaders/builtin_programs.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/vertex/vertex_format.h"
#include "display/views/views.h"
#include "platform/kernel/log/messages.h"

namespace {

// The listeners' own steps where a part takes more than one call, or a call with arguments.

void SetOpenView()
{
    bdSetNearFarPlanes(kOpenNear, kStartFar);
    bdSetFieldOfView(kStartFieldOfViewH, 0.0f);
}

void ApplyDefaultRenderStates()
{
    bdApplyDefaultRenderStates();
}

void CreateBuiltInShaders()
{
    bdCreateBuiltInShaders();
}

// What was made on a device before this one (or before the reset) is made again on the
// current one, and every sampler state starts at the device's default.
void RemakeDeviceObjects()
{
    bdForgetCurrentBuffers();
    bdResumeVertexBuffers();
    bdResumeIndexBuffers();
    bdResumeRenderTargets();
    bdResumeTextures();
    bdRecreateQueries();
    bdResetTextureStageStates();
    bdApplyDefaultTextureStageStates();
}

void CreateWhiteTexture()
{
    bdCreateWhiteTexture();
}

// Timing markers are a measuring aid: a device without timestamp queries opens anyway.
void CreateGpuTimers()
{
    bdCreateGpuTimers();
}

void RecreateGpuTimerQueries()
{
    bdRecreateGpuTimerQueries();
}

void UnsetVertexFormat()
{
    bdSetVertexFormat(nullptr, 0);
}

int ClearAfterPresent()
{
    return bdGetRenderState(kRsClearAfterPresent);
}

// Each moment's listeners, in the order the device calls them.

constexpr bdDeviceListener kStartedListeners[] = {
    bdInitViewState,
    bdResetSSAOSettings,
    bdInitImplicitRegisterBlock,
    bdInitFrameGraphs,
};

constexpr bdDeviceListener kShuttingDownListeners[] = {
    bdFreeImplicitRegisterBlock,
    bdShutdownFrameGraphs,
    bdFreeBuiltInPrograms,
};

constexpr bdDeviceListener kOpeningListeners[] = {
    SetOpenView,
};

// Made once per open so that printing and 2D drawing never allocate.
constexpr bdDeviceListener kOpenedListeners[] = {
    bdCreateFontBuffers,
    bdCreate2DBuffers,
};

constexpr bdDeviceListener kClosingListeners[] = {
    bdReleaseCurrentPostProcessPipeline,
    bdDestroyFontBuffers,
    bdRelease2DBuffers,
};

// Before the device states carried over from the device before this one, which win over them.
constexpr bdDeviceListener kCreatedListeners[] = {
    ApplyDefaultRenderStates,
};

constexpr bdDeviceListener kReadyListeners[] = {
    bdResetViewport,
    // The built-in vertex formats and shaders live as long as the device.
    bdForgetVertexDeclaration,
    bdForgetDeviceShaders,
    CreateBuiltInShaders,
    RemakeDeviceObjects,
    // Lights made before the device reach it now, then what the layers above make on it.
    bRestoreLights,
    bdRunCreateObjectsHook,
    CreateWhiteTexture,
    bdSelectStageBindHandler,
    CreateGpuTimers,
    bdInitGpuParticles,
};

constexpr bdDeviceListener kReleasingListeners[] = {
    bdDestroyGpuTimers,
    bdShutdownGpuParticles,
    bdReleaseQueries,
    bdCaptureDeviceStates,
    bdRunReleaseObjectsHook,
    bdReleaseBuiltInShaders,
    bdReleaseWhiteTexture,
    bdSuspendTextures,
    bdSuspendRenderTargets,
    bdSuspendVertexBuffers,
    bdSuspendIndexBuffers,
    bdResetTextureStageBindings,
    UnsetVertexFormat,
    bdForgetVertexDeclaration,
};

constexpr bdDeviceListener kLostListeners[] = {
    bdSuspendTextures,
    bdSuspendRenderTargets,
    bdSuspendVertexBuffers,
    bdSuspendIndexBuffers,
    bdReleaseGpuTimerQueries,
    bdReleaseQueries,
    bdReleaseBackBufferSurfaces,
    bdSuspendRenderStates,
};

constexpr bdDeviceListener kResetListeners[] = {
    // A reset leaves the device without declaration and shaders: the next draw sets both.
    bdForgetVertexDeclaration,
    bdForgetDeviceShaders,
    // Before the back buffer's target is bound again, as ever: what the states send depends on
    // whether the current target has its surface.
    bdResumeRenderStates,
    bdRebindBackBuffer,
    RemakeDeviceObjects,
    // A reset switched every device light off and the ambient colour back to black.
    bRestoreLights,
    RecreateGpuTimerQueries,
    bdSelectStageBindHandler,
};

constexpr bdDeviceListener kFrameBegunListeners[] = {
    bdRunFrameStartClears,
};

constexpr bdDeviceListener kFrameEndingListeners[] = {
    bdUpdateConsoleWindow,
    bdUpdateFrameGraphs,
};

constexpr bdDeviceListener kFramePresentingListeners[] = {
    bdBindDefaultTargetForPresent,
};

template <int N>
void Listen(bdDeviceMoment moment, const bdDeviceListener (&listeners)[N])
{
    bdSetDeviceListeners(moment, listeners, N);
}

void InstallListenersAndHooks()
{
    Listen(kDisplayStarted, kStartedListeners);
    Listen(kDisplayShuttingDown, kShuttingDownListeners);
    Listen(kDisplayOpening, kOpeningListeners);
    Listen(kDisplayOpened, kOpenedListeners);
    Listen(kDisplayClosing, kClosingListeners);
    Listen(kDeviceCreated, kCreatedListeners);
    Listen(kDeviceReady, kReadyListeners);
    Listen(kDeviceReleasing, kReleasingListeners);
    Listen(kDeviceLost, kLostListeners);
    Listen(kDeviceReset, kResetListeners);
    Listen(kFrameBegun, kFrameBegunListeners);
    Listen(kFrameEnding, kFrameEndingListeners);
    Listen(kFramePresenting, kFramePresentingListeners);
    bdSetChannelClearHook(bdClearChannelsByQuad);
    bdSetClearAfterPresentSource(ClearAfterPresent);
    bdSetMainTargetSource(bdCurrentPostProcessMainTarget);
    bdSetStageBindModeHook(bdSelectStageBindHandler);
}

void RemoveListenersAndHooks()
{
    bdClearDeviceListeners();
    bdSetChannelClearHook(nullptr);
    bdSetClearAfterPresentSource(nullptr);
    bdSetMainTargetSource(nullptr);
    bdSetStageBindModeHook(nullptr);
}

} // namespace

int bdInitDisplayDefaults()
{
    const bdDisplayRecord& d = bdDisplay();
    if (d.device != nullptr || d.d3d != nullptr) {
        bkMessage("bdInitDisplayDefaults: the display is open\n");
        return 0;
    }
    InstallListenersAndHooks();
    bdInitRenderStates();
    if (bdStartDisplay() == 0) {
        bkMessage("bdInitDisplayDefaults: the video layer did not start\n");
        RemoveListenersAndHooks();
        return 0;
    }
    return 1;
}

void bdShutdownDisplay()
{
    if (bdStopDisplay() == 0)
        return;
    // As at process start: a display started later, or drawing without one, finds none of
    // this display's states.
    bdInitRenderStates();
    RemoveListenersAndHooks();
}
