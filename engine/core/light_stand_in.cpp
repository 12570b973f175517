#include "engine/core/light_stand_in.h"

#include "engine/core/port_slot.h"

namespace {

constinit StandInSlot<LightPort> g_port;

} // namespace

void LightPort::InitLight(void* /*lightRecord*/, uint32_t /*flags*/)
{
    initLight_.Tell("LightPort::InitLight", "the light system", "nothing done");
}

void LightPort::DeleteLight(void* /*lightRecord*/)
{
    deleteLight_.Tell("LightPort::DeleteLight", "the light system", "nothing done");
}

void LightPort::SetLightActive(void* /*lightRecord*/, int /*on*/)
{
    setLightActive_.Tell("LightPort::SetLightActive", "the light system", "nothing done");
}

void LightPort::SetAmbientLight(int /*r*/, int /*g*/, int /*b*/)
{
    setAmbientLight_.Tell("LightPort::SetAmbientLight", "the light system", "nothing done");
}

void LightPort::SetShadowLight(void* /*lightRecord*/)
{
    setShadowLight_.Tell("LightPort::SetShadowLight", "the light system", "nothing done");
}

LightPort& GetLightPort()
{
    return g_port.Get();
}

LightPort* SetLightPort(LightPort* port)
{
    return g_port.Set(port);
}
