// Vibration queues: requests are kept per pad and cleared; this platform plays none of them.

#include "platform/input/input_devices.h"

#include "platform/kernel/base/timers.h"

namespace {

constexpr int kAllPads = -1;
constexpr int32_t kShareWhole = 100;
constexpr int32_t kTenthsPerPercent = 10;
constexpr int32_t kHalfTenthsPerPercent = 5;
constexpr int32_t kShareNotGiven = -1;
constexpr uint64_t kMsPerSecond = 1000;

uint64_t MsToTicks(uint32_t ms)
{
    return bGetTickFrequency() * ms / kMsPerSecond;
}

struct StoredVibration {
    uint64_t firstTicks;
    uint64_t secondTicks;
    uint32_t strength;  // non-zero in a used place
    int32_t firstShare;
    int32_t secondShare;
    uint32_t userValue;
    uint32_t reserved[2];
};

struct VibrationQueue {
    StoredVibration requests[kVibrationQueueSize];
    int32_t count;
};

VibrationQueue g_queues[kInputPadSlots];
int g_pauseCount = 0;

// Nothing on this platform vibrates; kept as the one place a player would be told to stop.
void StopVibration(int) {}

int AddToQueue(int slot, int selector, uint32_t strength, uint32_t firstTimeMs, int firstShare, int secondShare,
               uint32_t secondTimeMs, uint32_t userValue)
{
    // The selector offsets the queue from the slot; it must stay inside the four queues.
    if (selector >= 0 || strength == 0)
        return 0;
    const int target = slot + selector;
    if (target < 0 || target >= kInputPadSlots)
        return 0;
    VibrationQueue& queue = g_queues[target];
    if (queue.count >= kVibrationQueueSize)
        return 0;
    for (StoredVibration& place : queue.requests) {
        if (place.strength != 0)
            continue;
        place.firstTicks = MsToTicks(firstTimeMs);
        place.secondTicks = MsToTicks(secondTimeMs);
        place.strength = strength;
        if (firstShare == kShareNotGiven) {
            place.firstShare = kHalfTenthsPerPercent * (kShareWhole - secondShare);
            place.secondShare = place.firstShare;
        } else {
            place.firstShare = kTenthsPerPercent * firstShare;
            place.secondShare = kTenthsPerPercent * (kShareWhole - firstShare - secondShare);
        }
        place.userValue = userValue;
        place.reserved[0] = place.reserved[1] = 0;
        ++queue.count;
        return 1;
    }
    return 0;
}

void ClearQueue(int slot) { g_queues[slot] = VibrationQueue{}; }

} // namespace

int biAddVibration(int slot, int selector, uint32_t strength, uint32_t firstTimeMs, int firstShare, int secondShare,
                   uint32_t secondTimeMs, uint32_t userValue)
{
    if (slot == kAllPads) {
        for (int pad = 0; pad < kInputPadSlots; ++pad)
            if (!AddToQueue(pad, selector, strength, firstTimeMs, firstShare, secondShare, secondTimeMs, userValue))
                return 0;
        return 1;
    }
    if (slot < 0 || slot >= kInputPadSlots)
        return 0;
    return AddToQueue(slot, selector, strength, firstTimeMs, firstShare, secondShare, secondTimeMs, userValue);
}

int biAddVibrations(int slot, int count, const VibrationRequest* requests)
{
    if (requests == nullptr)
        return 0;
    int all = 1;
    for (int i = 0; i < count; ++i) {
        const VibrationRequest& r = requests[i];
        if (!biAddVibration(slot, r.selector, r.strength, r.firstTimeMs, r.firstShare, r.secondShare, r.secondTimeMs,
                            r.userValue))
            all = 0;
    }
    return all;
}

int biPauseVibration()
{
    if (++g_pauseCount == 1)
        for (int pad = 0; pad < kInputPadSlots; ++pad)
            StopVibration(pad);
    return g_pauseCount;
}

int biResumeVibration() { return --g_pauseCount; }

void biResetPad(int slot)
{
    if (slot == kAllPads) {
        StopVibration(slot);
        for (int pad = 0; pad < kInputPadSlots; ++pad)
            ClearQueue(pad);
    } else if (slot >= 0 && slot < kInputPadSlots) {
        StopVibration(slot);
        ClearQueue(slot);
    }
}

int biGetVibrationCount(int slot)
{
    return slot >= 0 && slot < kInputPadSlots ? g_queues[slot].count : 0;
}
