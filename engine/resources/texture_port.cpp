#include "engine/resources/texture_port.h"

namespace {

TexturePort g_fallback;
TexturePort* g_port = &g_fallback;

} // namespace

void TexturePort::GetTextureInfo(void*, int* width, int* height, uint32_t* mips, uint32_t* format)
{
    *width = *height = 0;
    *mips = *format = 0;
}

TexturePort& GetTexturePort()
{
    return *g_port;
}

TexturePort* SetTexturePort(TexturePort* port)
{
    TexturePort* previous = g_port;
    g_port = port != nullptr ? port : &g_fallback;
    return previous;
}
