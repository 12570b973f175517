#pragma once
// The display's textures as the texture and string-table resources reach them, as opaque
// pointers, and the display state a package's resources may still be bound to. Without an
// installed port the engine asks the display layer itself.

#include <cstdint>

class TexturePort {
public:
    virtual ~TexturePort() = default;

    // Shown in place of a missing texture.
    virtual void* WhiteTexture();
    // The texture of the name hash in the current language, else its language variant.
    virtual void* FindTexture(uint32_t nameHash);
    virtual void GetTextureInfo(void* texture, int* width, int* height, uint32_t* mips, uint32_t* format);
    // The kernel record a texture is (its use count says whether a loaded package still holds
    // it), or null.
    virtual const void* TextureRecord(void* texture);
    // The selected frame, or -1.
    virtual int SetTextureFrame(void* texture, int frame);
    virtual int SetTextureFrameByTime(void* texture, float milliseconds);
    // Unbinds every texture stage, vertex and index buffer and shader before a package goes.
    virtual void UnbindAllDisplayState();
};

// The textures in use: the installed port, else the engine's own fallback.
TexturePort& GetTexturePort();
// Installs a port (null restores the fallback); returns the previous one.
TexturePort* SetTexturePort(TexturePort* port);
