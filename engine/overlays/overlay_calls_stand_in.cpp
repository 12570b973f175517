#include "engine/overlays/overlay_calls_stand_in.h"

#include "engine/core/port_slot.h"

namespace {

constinit StandInSlot<OverlayCallsPort> g_port;

} // namespace

void OverlayCallsPort::SetText(CQBehaviour* /*overlay*/, const uint16_t* /*text*/)
{
    setText_.Tell("OverlayCallsPort::SetText", "the overlay system", "nothing done");
}

void OverlayCallsPort::AlterToAlpha(CQBehaviour* /*overlay*/, int32_t /*alpha*/, float /*duration*/)
{
    alterToAlpha_.Tell("OverlayCallsPort::AlterToAlpha", "the overlay system", "nothing done");
}

void OverlayCallsPort::AlterToPositionY(CQBehaviour* /*overlay*/, float /*y*/, float /*duration*/)
{
    alterToPositionY_.Tell("OverlayCallsPort::AlterToPositionY", "the overlay system", "nothing done");
}

void OverlayCallsPort::AlterToScale(CQBehaviour* /*overlay*/, float /*x*/, float /*y*/, float /*duration*/)
{
    alterToScale_.Tell("OverlayCallsPort::AlterToScale", "the overlay system", "nothing done");
}

bool OverlayCallsPort::GetMetrics(CQBehaviour* /*overlay*/, OverlayMetrics* /*out*/)
{
    getMetrics_.Tell("OverlayCallsPort::GetMetrics", "the overlay system", "nothing answered");
    return false;
}

bool OverlayCallsPort::GetPlacement(CQBehaviour* /*overlay*/, OverlayPlacement* /*out*/)
{
    getPlacement_.Tell("OverlayCallsPort::GetPlacement", "the overlay system", "nothing answered");
    return false;
}

void OverlayCallsPort::UpdateNodeTransform(CQBehaviour* /*overlay*/)
{
    updateNodeTransform_.Tell("OverlayCallsPort::UpdateNodeTransform", "the overlay system", "nothing done");
}

void OverlayCallsPort::BeginFade(CQBehaviour* /*fade*/, int32_t /*direction*/, float /*duration*/, float /*level*/,
                                 bool /*keepLevel*/)
{
    beginFade_.Tell("OverlayCallsPort::BeginFade", "the overlay system", "nothing done");
}

void OverlayCallsPort::StartFade(CQBehaviour* /*fade*/, int32_t /*direction*/, int32_t /*flag*/)
{
    startFade_.Tell("OverlayCallsPort::StartFade", "the overlay system", "nothing done");
}

bool OverlayCallsPort::IsFadeRunning(CQBehaviour* /*fade*/)
{
    isFadeRunning_.Tell("OverlayCallsPort::IsFadeRunning", "the overlay system", "nothing answered");
    return false;
}

void OverlayCallsPort::AlterToPosition(CQBehaviour* /*overlay*/, float /*x*/, float /*y*/, float /*duration*/)
{
    alterToPosition_.Tell("OverlayCallsPort::AlterToPosition", "the overlay system", "nothing done");
}

void OverlayCallsPort::AlterToOrientation(CQBehaviour* /*overlay*/, float /*angle*/, float /*duration*/)
{
    alterToOrientation_.Tell("OverlayCallsPort::AlterToOrientation", "the overlay system", "nothing done");
}

bool OverlayCallsPort::AcceptsKind(CQBehaviour* /*overlay*/, int32_t /*kind*/)
{
    acceptsKind_.Tell("OverlayCallsPort::AcceptsKind", "the overlay system", "nothing answered");
    return false;
}

void OverlayCallsPort::SetTexture(CQBehaviour* /*overlay*/, CQResource* /*texture*/)
{
    setTexture_.Tell("OverlayCallsPort::SetTexture", "the overlay system", "nothing done");
}

void OverlayCallsPort::SetDisplayTexture(CQBehaviour* /*overlay*/, bdTexture* /*texture*/)
{
    setDisplayTexture_.Tell("OverlayCallsPort::SetDisplayTexture", "the overlay system", "nothing done");
}

bool OverlayCallsPort::GetLook(CQBehaviour* /*overlay*/, OverlayLook* /*out*/)
{
    getLook_.Tell("OverlayCallsPort::GetLook", "the overlay system", "nothing answered");
    return false;
}

OverlayCallsPort& GetOverlayCallsPort()
{
    return g_port.Get();
}

OverlayCallsPort* SetOverlayCallsPort(OverlayCallsPort* port)
{
    return g_port.Set(port);
}
