#pragma once
// The display's textures as the texture and string-table resources reach them, as opaque
// pointers, and the display state a package's resources may still be bound to. The
// composition root installs the display's own port; without one no texture is found.

#include <cstdint>

class TexturePort {
public:
    virtual ~TexturePort() = default;

    // Shown in place of a missing texture.
    virtual void* WhiteTexture() { return nullptr; }
    // The texture of the name hash in the current language, else its language variant.
    virtual void* FindTexture(uint32_t /*nameHash*/) { return nullptr; }
    virtual void GetTextureInfo(void* texture, int* width, int* height, uint32_t* mips, uint32_t* format);
    // The selected frame, or -1.
    virtual int SetTextureFrame(void* /*texture*/, int /*frame*/) { return -1; }
    virtual int SetTextureFrameByTime(void* /*texture*/, float /*milliseconds*/) { return -1; }
    // Unbinds every texture stage, vertex and index buffer and shader before a package goes.
    virtual void UnbindAllDisplayState() {}
};

// The textures in use: the installed port, else the engine's own fallback.
TexturePort& GetTexturePort();
// Installs a port (null restores the fallback); returns the previous one.
TexturePort* SetTexturePort(TexturePort* port);
