#pragma once
// The header a 2D-plus-depth display reads from the picture to learn how to decode the depth
// half: six bytes (factor and offset of the depth mapping among them) and their CRC-32, sent
// as a row of texels of a small texture that the depth composition draws. Two textures take
// turns so that a header change never lands in the texture the same composition samples.

#include <cstdint>

struct bdTexture;

// Header texture: one row of 2 texels per header bit, in a 512 x 4 texture.
constexpr int kDepthHeaderTextureWidth = 512;
constexpr int kDepthHeaderTextureHeight = 4;
constexpr int kDepthHeaderBytes = 10;
constexpr int kDepthHeaderBits = kDepthHeaderBytes * 8;
constexpr const char* kDepthHeaderTextureName = "_stereoscopy";
constexpr uint8_t kDepthHeaderFirstByte = 0xF1;
constexpr uint8_t kDepthHeaderFifthByte = 0xC0;
constexpr int kDepthHeaderContentType = 3;
// Texel of a '1' and of a '0' bit (A8R8G8B8: blue and green full, red 0).
constexpr uint32_t kDepthHeaderOneTexel = 0xFF00FFFFu;
constexpr uint32_t kDepthHeaderZeroTexel = 0x0000FFFFu;

// Header flags.
constexpr uint32_t kDepthHeaderStale = 0x1;
constexpr uint32_t kDepthHeaderConstantsChanged = 0x2;

// The mapping of the convergence's place between the near and far depths (0..1) to the
// header's offset byte: 255 at 0, 127.5 at 0.467481, 0 at 1.
float DepthCurve(float t);

class DepthHeader {
public:
    DepthHeader();
    ~DepthHeader();
    DepthHeader(const DepthHeader&) = delete;
    DepthHeader& operator=(const DepthHeader&) = delete;

    // Creates the two header textures (none when the display refuses them; the header is
    // still kept) and resets.
    void Init();
    // The header and both textures are written again.
    void Reset();
    // Once per depth composition: the base convergence C, the near convergence limit and the
    // output's depth; reads the display's near and far clip distances.
    void Update(float baseConvergence, float nearConvergence, float depth);
    void Bind() const;
    static void Unbind();

    // Builds the ten header bytes and their bit text from the current factor and offset.
    void BuildBits();
    // Writes the header row into the back texture.
    void WriteTexture();

    uint8_t bytes[kDepthHeaderBytes] = {};
    char bitText[kDepthHeaderBits + 1] = {};
    int32_t offsetByte = 0;
    int32_t factorByte = 0;
    int32_t pendingWrites = 0;  // 0..2
    uint32_t flags = 0;
    float currentConvergence = -1.0f;
    int32_t contentType = kDepthHeaderContentType;
    float lastNear;
    float lastFar;
    float lastConvergence = -1.0f;
    float lastCurve = -1.0f;
    int32_t lastFactor = -1;
    bdTexture* textures[2] = {};
    bdTexture* back = nullptr;
    bdTexture* front = nullptr;
    float deviceDepth[4] = {};  // near and far device depth, 0, 0
    float offsetPair[4] = {};   // 0, 1, 0, 0 once initialised
    int32_t textureWrites = 0;  // header rows written into a texture so far
};
