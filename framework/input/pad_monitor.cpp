#include "framework/input/pad_monitor.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/input/controller_set.h"
#include "platform/input/input_devices.h"

namespace {

constexpr uint16_t kWarningsOff = kDebugSwitchDisableControllerDisconnectWarnings | kDebugSwitchControlAllUsersFromOnePad;

PadKindReader g_padKindReader = &biGetPadType;

} // namespace

bool DisconnectWarningsSwitchedOff()
{
    return (GetFrameworkDebugSettings()->switches & kWarningsOff) != 0;
}

PadKindReader SetPadKindReader(PadKindReader reader)
{
    const PadKindReader previous = g_padKindReader;
    g_padKindReader = reader != nullptr ? reader : &biGetPadType;
    return previous;
}

// ---- PadMonitor -----------------------------------------------------------------------------

PadMonitor::PadMonitor(PadWatcherMaker watcherMaker)
{
    for (int32_t pad = 0; pad < kPads; ++pad) {
        states_[kPads + pad] = 0;
        SetPadState(pad, kPadStateNone);
    }
    if (watcherMaker != nullptr && !DisconnectWarningsSwitchedOff())
        watcher_ = watcherMaker();
    BroadcastPadStates();
}

PadMonitor::~PadMonitor()
{
    DeleteFromFrameworkHeap(watcher_);
}

void PadMonitor::Update()
{
    Poll();
    if (watcher_ != nullptr)
        watcher_->Update();
}

int32_t PadMonitor::ClassifyKind(int32_t kind, int32_t* value)
{
    int32_t kindClass = 0;
    int32_t classValue = kind;
    if (kind == kKindExtension) {
        kindClass = 2;
        classValue = 0;
    } else if (kind == kKindAbsentPad) {
        kindClass = 1;
        classValue = 0;
    }
    if (value != nullptr)
        *value = classValue;
    return kindClass;
}

bool PadMonitor::Debounce(int32_t value, int32_t pad)
{
    DebounceRecord& record = debounce_[pad];
    if (value != kPadStateStandard) {
        record.waiting = 0;
        return true;
    }
    if (record.waiting == 0) {
        record.waiting = 1;
        record.stopwatch.Start(true);
        return false;
    }
    if (record.stopwatch.GetElapsedSeconds() < kDebounceSeconds)
        return false;
    record.waiting = 0;
    return true;
}

void PadMonitor::Poll()
{
    int32_t old[2 * kPads];
    for (int32_t i = 0; i < 2 * kPads; ++i)
        old[i] = states_[i];

    for (int32_t pad = 0; pad < kPads; ++pad) {
        const int32_t kind = g_padKindReader(pad);
        int32_t value = 0;
        ClassifyKind(kind, &value);
        if (Debounce(value, pad)) {
            states_[pad] = value;
            states_[kPads + pad] = kind;
        }
    }

    uint32_t changes = 0;
    for (int32_t pad = 0; pad < kPads; ++pad) {
        if (states_[pad] != old[pad]) {
            changes |= kPadChanged;
            SetPadState(pad, states_[pad]);
        }
        const int32_t oldKind = old[kPads + pad];
        const int32_t newKind = states_[kPads + pad];
        if (newKind != oldKind &&
            (ClassifyKind(oldKind, nullptr) == 2 || ClassifyKind(newKind, nullptr) == 2)) {
            const int32_t announced = oldKind != 0 ? oldKind : newKind;
            SendFrameworkEvent(EventSourcePads, ExtensionDeviceMessage(announced, oldKind == 0 ? 1 : 0));
            changes |= kKindChanged;
        }
    }

    AfterPoll(&changes);

    if (watcher_ == nullptr)
        return;
    if (changes == 0 && watcher_->WantsEveryPoll() != 1)
        return;
    watcher_->OnPadStates(states_, old, changes);
    if ((changes & kPadChanged) != 0)
        BroadcastPadStates();
}

void PadMonitor::SetPadState(int32_t pad, int32_t state)
{
    if (pad < 0 || pad >= kPads)
        return;
    states_[pad] = state;
    if (state == kPadStateNone)
        biResetPad(pad);
    SendFrameworkEvent(EventSourcePads, PadStatusMessage(pad, state));
}

void PadMonitor::BroadcastPadStates()
{
    SendFrameworkEvent(EventSourcePads, PadStatesMessage(states_));
}
