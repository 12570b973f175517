#pragma once
// Overlays told apart by address only, for tests whose recorders never read through them.

class CQBehaviour;

namespace test_support {

constexpr int kOverlayIdCount = 8;

// The n-th overlay address (n below kOverlayIdCount), the same on every call.
inline CQBehaviour* OverlayId(int n)
{
    static char ids[kOverlayIdCount];
    return reinterpret_cast<CQBehaviour*>(&ids[n]);
}

} // namespace test_support
