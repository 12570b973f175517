#include "media/video/linked_module.h"

#include "media/video/bink_library.h"
#include "media/video/wm_library.h"

#include <cstring>
#include <initializer_list>

bdLinkedFunction bdFindLinkedExport(const bdLinkedModule* module, const char* name)
{
    if (module == nullptr || name == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < module->count; ++i) {
        if (module->exports[i].name != nullptr && std::strcmp(module->exports[i].name, name) == 0) {
            return module->exports[i].function;
        }
    }
    return nullptr;
}

const bdLinkedModule* bdFindLinkedModule(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    for (const bdLinkedModule* module : {bdFrameVideoModule(), bdStreamPlayModule()}) {
        if (std::strcmp(module->name, name) == 0) {
            return module;
        }
    }
    return nullptr;
}
