#include "engine/registry/class_factories.h"

#include "platform/kernel/log/messages.h"

void* ClassFactoryAlloc(uint32_t size, uint32_t alignment, const AllocParams*)
{
    // The global operator new serves every alignment the registrants ask for (4, 8, 16), and
    // the objects are freed by delete, so a larger alignment cannot be honoured here.
    if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
        bkMessage("ClassFactoryAlloc: alignment %u is not supported\n", alignment);
        return nullptr;
    }
    return ::operator new(size, std::nothrow);
}
