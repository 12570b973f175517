#pragma once
// The texture overlay: one textured, tinted rectangle, and the video-texture overlay that shows
// the current frame of a named video through it. So far they hold what a world file gives
// them (the texture and material names, tint, blend mode and texture rectangle) and the
// display texture set from outside; drawing comes with the overlay sets.

#include "engine/overlays/behaviour_overlay.h"

#include <cstdint>

struct bdTexture;

namespace korvex::overlay {

// Layer names of a texture set kept from the stream; more are read and dropped.
constexpr int kTextureOverlayLayers = 8;
// The blend mode of a new texture overlay, which also means blending off.
constexpr int32_t kTextureOverlayDefaultBlend = 4;

class BehaviourTextureOverlay : public BehaviourOverlay {
public:
    static constexpr char kClassName[] = "korvex::overlay::BehaviourTextureOverlay";

    explicit BehaviourTextureOverlay(CQWorldNode* node) : BehaviourOverlay(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The base's values, then the texture's.
    void ReadData(CQMode_World* world) override;

    // A display texture drawn instead of the resource's (not owned; null clears it).
    void SetDisplayTexture(bdTexture* texture) { displayTexture = texture; }

    bdTexture* displayTexture = nullptr;
    uint32_t textureHash = 0;
    int32_t texturePackage = 0;
    uint32_t materialHash = 0;
    int32_t materialPackage = 0;
    int32_t layerCount = 0;  // the names kept in `layers`
    uint32_t layers[kTextureOverlayLayers] = {};
    int32_t blendMode = kTextureOverlayDefaultBlend;
    float u0 = 0.0f;
    float u1 = 0.0f;
    float v0 = 0.0f;
    float v1 = 0.0f;
    int32_t frameIndex = -1;  // -1: the frame follows the animation time
};

class BehaviourVideoTextureOverlay : public BehaviourTextureOverlay {
public:
    static constexpr char kClassName[] = "korvex::overlay::BehaviourVideoTextureOverlay";

    explicit BehaviourVideoTextureOverlay(CQWorldNode* node) : BehaviourTextureOverlay(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
};

} // namespace korvex::overlay
