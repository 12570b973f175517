// The saved views: whole copies of the view record, put back as they were.

#include "display/device/display_record.h"
#include "display/device/target_record.h"
#include "display/views/view_state.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

struct SavedView {
    bdViewState view;
    // The target the view was on, with the viewports it held then.
    bdRenderTarget* target;
    int32_t requestedViewport[4];
    int32_t actualViewport[4];
};

SavedView g_saved[kSavedViewLevels];
int g_savedDepth = 0;
bool g_fullReported = false;

} // namespace

void bdClearSavedViews()
{
    g_savedDepth = 0;
}

int bdPushView()
{
    if (g_savedDepth >= kSavedViewLevels) {
        if (!g_fullReported)
            bkMessage("bdPushView: %d views are saved already; the view is not saved\n", kSavedViewLevels);
        g_fullReported = true;
        return 0;
    }
    SavedView& saved = g_saved[g_savedDepth++];
    saved.view = bdView();
    saved.target = bdDisplay().currentTarget;
    if (saved.target != nullptr) {
        std::memcpy(saved.requestedViewport, saved.target->requestedViewport, sizeof saved.requestedViewport);
        std::memcpy(saved.actualViewport, saved.target->actualViewport, sizeof saved.actualViewport);
    }
    return 1;
}

void bdPopView()
{
    if (g_savedDepth == 0)
        return;
    const SavedView& saved = g_saved[--g_savedDepth];
    bdViewState& v = bdView();
    const uint32_t counter = v.changeCounter;
    v = saved.view;
    // A counter that went back could match what was sent for the inner view.
    v.changeCounter = counter + 1;
    bdRenderTarget* target = bdDisplay().currentTarget;
    if (target != nullptr && target == saved.target) {
        std::memcpy(target->requestedViewport, saved.requestedViewport, sizeof saved.requestedViewport);
        std::memcpy(target->actualViewport, saved.actualViewport, sizeof saved.actualViewport);
    }
    // Sent whatever the record says: the command path and a target change set the device's
    // viewport without it.
    IDirect3DDevice9* device = bdDevice();
    const int32_t* r = v.deviceViewport;
    if (device != nullptr && r[2] > 0 && r[3] > 0) {
        D3DVIEWPORT9 viewport{DWORD(r[0]), DWORD(r[1]), DWORD(r[2]), DWORD(r[3]), 0.0f, 1.0f};
        device->SetViewport(&viewport);
    }
}

int bdGetSavedViewDepth()
{
    return g_savedDepth;
}
