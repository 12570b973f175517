#include "framework/input/cursors.h"

#include "engine/behaviours/stock_player_support.h"
#include "engine/core/blend_curves.h"
#include "engine/core/controller.h"
#include "engine/overlays/screen_units.h"
#include "framework/base/framework_events.h"
#include "platform/app/display_flags.h"
#include "platform/app/window_settings.h"
#include "platform/input/input_map.h"

namespace korvex::framework::cursor {

namespace {

constexpr char kNullName[] = "CCursorNull";
constexpr char kUserName[] = "CCursorUser";
constexpr char kPlainName[] = "CCursor";

const InputChannel* ChannelOf(const CQController* controller, int channel)
{
    return controller != nullptr && channel >= 0 ? controller->Channel(channel) : nullptr;
}

void SetBit(uint8_t* byte, uint8_t bit, bool on)
{
    *byte = on ? uint8_t(*byte | bit) : uint8_t(*byte & ~bit);
}

} // namespace

CCursor::CCursor() : CCursor(kPlainName) {}

CCursor::CCursor(const char* name) : CQNamedRefCounted(name) {}

float CCursor::GetPosition(int /*component*/) const
{
    return 0.0f;
}

void CCursor::GetPositionXY(float out[2]) const
{
    out[0] = 0.0f;
    out[1] = 0.0f;
}

void CCursor::GetPosition4(float out[4]) const
{
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
}

float CCursor::GetRawPosition(int /*component*/) const
{
    return 0.0f;
}

void CCursor::GetRawPositionXY(float out[2]) const
{
    out[0] = 0.0f;
    out[1] = 0.0f;
}

void CCursor::GetRawPosition4(float out[4]) const
{
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
}

float CCursor::GetChannelValue(int /*channel*/, int /*normalised*/) const
{
    return 0.0f;
}

int32_t CCursor::GetChannelState(int /*channel*/) const
{
    return 0;
}

void CCursor::SetVisible(int on)
{
    SetBit(&flags, kFlagVisible, on != 0);
}

void CCursor::SetState(int32_t value)
{
    state = value;
    claim |= kClaimUnclaimed;
}

int32_t CCursor::RaiseState(int32_t value)
{
    if (!IsVisible())
        return kCursorRaiseIgnored;
    if (value > state)
        state = value;
    claim &= uint8_t(~kClaimUnclaimed);
    return state;
}

CCursorNull::CCursorNull() : CCursor(kNullName) {}

CCursorUser::CCursorUser() : CCursor(kUserName)
{
    SendFrameworkEvent(EventSourceFlow, AddTaskMessage(this));
    stopwatch.Start(true);
}

CCursorUser::~CCursorUser()
{
    SendFrameworkEvent(EventSourceFlow, RemoveTaskMessage(this));
}

float CCursorUser::GetPosition(int component) const
{
    return component >= 0 && component < 4 ? position[component] : 0.0f;
}

void CCursorUser::GetPositionXY(float out[2]) const
{
    out[0] = position[0];
    out[1] = position[1];
}

void CCursorUser::GetPosition4(float out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = position[i];
}

float CCursorUser::GetRawPosition(int component) const
{
    return component >= 0 && component < 4 ? rawPosition[component] : 0.0f;
}

void CCursorUser::GetRawPositionXY(float out[2]) const
{
    out[0] = rawPosition[0];
    out[1] = rawPosition[1];
}

void CCursorUser::GetRawPosition4(float out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = rawPosition[i];
}

float CCursorUser::GetChannelValue(int channel, int normalised) const
{
    const InputChannel* c = ChannelOf(engineController, channel);
    if (c == nullptr)
        return 0.0f;
    return normalised == 1 ? StockChannelShare(c) : float(c->value);
}

int32_t CCursorUser::GetChannelState(int channel) const
{
    const InputChannel* c = ChannelOf(engineController, channel);
    return c != nullptr ? c->edgeCode : 0;
}

bool CCursorUser::RunAssist(int32_t* moved, int32_t* applyFilters)
{
    CursorDriverResult result{IsVisible() ? 1 : 0, 1, 1};
    assistDriver.function(&result, owner, index, position, rawPosition, assistDriver.context, filters);
    if ((input & kInputHasMoved) == 0)
        SetVisible(result.visible);
    if (result.moved == 1 && result.visible == 1)
        input &= uint8_t(~kInputOverridesAssist);
    *applyFilters = result.applyFilters;
    if ((input & kInputOverridesAssist) != 0)
        return false;
    *moved = result.moved;
    return true;
}

void CCursorUser::Update()
{
    if (overrideDriver.function != nullptr) {
        CursorDriverResult result{IsVisible() ? 1 : 0, 1, 1};
        overrideDriver.function(&result, owner, index, position, rawPosition, overrideDriver.context, filters);
        SetVisible(result.visible);
        SetBit(&flags, kFlagMoved, result.moved == 1);
        return;
    }

    int32_t moved = 1;
    int32_t applyFilters = 1;
    if (assistDriver.function != nullptr && stopwatch.GetElapsedSeconds() >= kAssistDelaySeconds)
        RunAssist(&moved, &applyFilters);

    int width = 0, height = 0;
    bdGetDisplayMode(&width, &height, nullptr, nullptr);
    const int32_t k = index * kCursorChannelBlock;
    bool movedByInput = false;
    if ((bdGetDisplayFlags() & kDisplayFlagWindowed) != 0) {
        const InputChannel* mouseX = ChannelOf(engineController, k + kCursorChannelMouseX);
        const InputChannel* mouseY = ChannelOf(engineController, k + kCursorChannelMouseY);
        float point[2] = {float((mouseX != nullptr ? mouseX->value : 0) - width / 2),
                          float(height / 2 - (mouseY != nullptr ? mouseY->value : 0))};
        ScreenToFrameworkUnits(point, width, height);
        position[0] = rawPosition[0] = point[0];
        position[1] = rawPosition[1] = point[1];
        movedByInput = true;
    } else {
        const float v = GetChannelValue(k + kCursorChannelVertical, 1);
        const float h = GetChannelValue(k + kCursorChannelHorizontal, 1);
        if (v != 0.0f || h != 0.0f) {
            const float aspect = width != 0 ? float(height) / float(width) : 1.0f;
            position[0] += h * aspect * kStepPerSpeed * speed;
            position[1] += v * kStepPerSpeed * speed;
            for (int i = 0; i < 4; ++i)
                rawPosition[i] = position[i];
            movedByInput = true;
        }
    }
    if (movedByInput) {
        stopwatch.Start(true);
        input |= kInputHasMoved | kInputOverridesAssist;
        SetVisible(1);
        moved = 1;
    }

    if (applyFilters != 0) {
        for (int i = 0; i < 2; ++i) {
            if (filters[i] != nullptr)
                position[i] = filters[i]->Filter(position[i], 1);
        }
    }
    bounds.TestPoint(position, 1, 1);
    SetBit(&flags, kFlagMoved, moved == 1);
}

bool CursorList::Add(CCursor* cursor)
{
    if (count >= kCursorListCapacity)
        return false;
    cursors[count++] = cursor;
    return true;
}

bool IsSelectHeld(const CCursor* cursor)
{
    return cursor != nullptr && (cursor->GetChannelState(0) != 0 || cursor->GetChannelState(1) != 0);
}

} // namespace korvex::framework::cursor
