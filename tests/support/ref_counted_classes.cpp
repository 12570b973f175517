#include "support/ref_counted_classes.h"

#include "engine/core/controller.h"
#include "engine/registry/class_registry.h"

namespace test_support {

namespace {
constexpr uint32_t kTableRoom = 8;
}

ScopedRefCountedClasses::ScopedRefCountedClasses()
{
    if (g_refCountedFactories.records == nullptr) {
        AllocRefCountedFactoryTable(kTableRoom);
        ownsTable_ = true;
    }
    CQController::RegisterClass();
}

ScopedRefCountedClasses::~ScopedRefCountedClasses()
{
    if (ownsTable_)
        FreeRefCountedFactoryTable();
}

} // namespace test_support
