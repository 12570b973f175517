#include "framework/menu/screen_dialog_stand_in.h"

namespace {

constexpr char kScreenDialog[] = "the screen dialog";
constexpr int32_t kPageStackSettled = 1;

constinit StandInSlot<ScreenDialogPort> g_port;

} // namespace

bool ScreenDialogPort::HasMenuSystem()
{
    hasMenuSystem_.Tell("ScreenDialogPort::HasMenuSystem", kScreenDialog, "no dialog is up");
    return false;
}

int32_t ScreenDialogPort::PageStackState()
{
    pageStackState_.Tell("ScreenDialogPort::PageStackState", kScreenDialog, "its pages count as settled");
    return kPageStackSettled;
}

bool ScreenDialogPort::CanNavigate()
{
    canNavigate_.Tell("ScreenDialogPort::CanNavigate", kScreenDialog, "its menus count as navigable");
    return true;
}

ScreenDialogPort& GetScreenDialogPort()
{
    return g_port.Get();
}

ScreenDialogPort* SetScreenDialogPort(ScreenDialogPort* port)
{
    return g_port.Set(port);
}

bool IsScreenDialogBusy()
{
    ScreenDialogPort& dialog = GetScreenDialogPort();
    if (!dialog.HasMenuSystem())
        return false;
    return !(dialog.PageStackState() == kPageStackSettled && dialog.CanNavigate());
}
