#include "engine/resources/texture_seam.h"

#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "engine/core/port_slot.h"

namespace {

constinit SeamSlot<TexturePort> g_port;

bdTexture* AsTexture(void* texture)
{
    return static_cast<bdTexture*>(texture);
}

} // namespace

void* TexturePort::WhiteTexture()
{
    return bdGetWhiteTexture();
}

void* TexturePort::FindTexture(uint32_t nameHash)
{
    return bdFindTextureResource(nameHash);
}

const void* TexturePort::TextureRecord(void* texture)
{
    // A display texture found by name is the kernel's record of it.
    return texture != nullptr ? &AsTexture(texture)->header : nullptr;
}

void TexturePort::GetTextureInfo(void* texture, int* width, int* height, uint32_t* mips, uint32_t* format)
{
    *width = *height = 0;
    *mips = *format = 0;
    if (texture == nullptr)
        return;
    int levels = 0;
    int code = 0;
    bdGetTextureInfo(AsTexture(texture), width, height, &code, nullptr, nullptr, &levels);
    *mips = uint32_t(levels);
    *format = uint32_t(code);
}

int TexturePort::SetTextureFrame(void* texture, int frame)
{
    return texture != nullptr ? bdSetTextureFrame(AsTexture(texture), frame, 0) : -1;
}

int TexturePort::SetTextureFrameByTime(void* texture, float milliseconds)
{
    return texture != nullptr ? bdSetTextureFrameByTime(AsTexture(texture), int(milliseconds)) : -1;
}

void TexturePort::UnbindAllDisplayState()
{
    bdUnbindAll();
    bdResetTextureStageBindings();
    bdForgetCurrentBuffers();
}

TexturePort& GetTexturePort()
{
    return g_port.Get();
}

TexturePort* SetTexturePort(TexturePort* port)
{
    return g_port.Set(port);
}
