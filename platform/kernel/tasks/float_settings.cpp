#include "platform/kernel/tasks/float_settings.h"

#include <xmmintrin.h>

namespace {

// MXCSR bits 0-5 are sticky exception flags, state rather than settings.
constexpr uint32_t kSseStatusBits = 0x3F;

} // namespace

FloatSettings bkGetFloatSettings()
{
    FloatSettings settings{};
    uint16_t control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    settings.x87Control = control;
    settings.sseControl = _mm_getcsr() & ~kSseStatusBits;
    return settings;
}

void bkSetFloatSettings(const FloatSettings& settings)
{
    const uint16_t control = settings.x87Control;
    __asm__ volatile("fldcw %0" : : "m"(control));
    // Keep this thread's own status flags; take only the other thread's controls.
    _mm_setcsr((_mm_getcsr() & kSseStatusBits) | (settings.sseControl & ~kSseStatusBits));
}

bool bkSameFloatSettings(const FloatSettings& a, const FloatSettings& b)
{
    return a.x87Control == b.x87Control && a.sseControl == b.sseControl;
}
