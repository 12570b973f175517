#include "engine/core/startup_settings.h"

#include "engine/core/boot_settings.h"
#include "engine/core/settings.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/string_lib.h"

namespace {

constexpr float kMinDisplayScale = 0.1f;
constexpr float kMaxDisplayScale = 10.0f;
constexpr float kDefaultDisplayScale = 1.0f;
constexpr int kTitleCapacity = 256;

char g_title[kTitleCapacity];

} // namespace

float ReadDisplayScale()
{
    const float scale = BootSettingFloat("dispscale");
    if (!(scale >= kMinDisplayScale && scale <= kMaxDisplayScale)) {
        bkMessage("ReadDisplayScale: dispscale %g is outside %g to %g, using %g\n", double(scale),
                  double(kMinDisplayScale), double(kMaxDisplayScale), double(kDefaultDisplayScale));
        return kDefaultDisplayScale;
    }
    return scale;
}

int ApplyFloatExceptionSetting()
{
    if (BootSettingInt("floatexceptions") != 0)
        bkMessage("ApplyFloatExceptionSetting: floating-point exceptions stay masked while the display driver "
                  "runs in this process\n");
    return 0;
}

int AddSearchPaths()
{
    if (g_settings == nullptr)
        return 0;
    int cursor = 0;
    int added = 0;
    while (const char* path = g_settings->Get("addsearchpath", &cursor)) {
        if (added == kMaxSearchPaths) {
            bkMessage("AddSearchPaths: more than %d search paths, \"%s\" ignored\n", kMaxSearchPaths, path);
            continue;
        }
        bkAddSearchPath(path);
        ++added;
    }
    return added;
}

const char* ChooseWindowTitle(const char* productName)
{
    const char* title = BootSettingString("windowtitle");
    return title != nullptr && title[0] != 0 ? title : productName;
}

void SetEngineWindowTitle(const char* productName)
{
    const char* title = ChooseWindowTitle(productName);
    bkStrCopyN(g_title, title != nullptr ? title : "", kTitleCapacity);
    bSetWindowTitle(g_title, 1);
}
