#pragma once
// The overlay base behaviour (kind 23): a rectangle of a given size and pivot placed on the
// screen or in the world, with the values that move or fade held as channels. So far it holds
// what a world file gives it (its designer stream) and what other subsystems read; drawing,
// tweens and overlay sets come later.

#include "engine/world/behaviour.h"

#include <cstdint>

class CQEntityClass;

// The overlay sets' kind: the sets come later, but the alterations and the boot's fade already
// find a set by it.
constexpr uint8_t kBehaviourKindOverlaySet = 24;

namespace korvex::overlay {

// The channels: position x, y, z; orientation about x, y, z (degrees); scale x, y; colour r,
// g, b, a (1.0 is byte 127); animation time; animation speed; three reserved channels.
enum OverlayChannel : int {
    kChannelPositionX = 0,
    kChannelOrientationX = 3,
    kChannelScaleX = 6,
    kChannelColourR = 8,
    kChannelAnimationTime = 12,
    kChannelAnimationSpeed = 13,
    kChannelReserved = 14,
    kOverlayChannelCount = 17,
};

// Channel kinds: the value combines with the parent overlay's, by adding instead of
// multiplying; the orientation channels' own kind.
constexpr uint8_t kChannelKindOrientation = 0x1;
constexpr uint8_t kChannelKindInherits = 0x2;
constexpr uint8_t kChannelKindAdds = 0x4;

// Display flags: which channels inherit from the parent overlay, and clipping.
constexpr uint32_t kOverlayInheritsColourR = 0x1;  // then 0x2, 0x4, 0x8 for g, b, a
constexpr uint32_t kOverlayInheritsAnimationTime = 0x10;
constexpr uint32_t kOverlayInheritsVisibility = 0x20;
constexpr uint32_t kOverlayInheritsAnimationSpeed = 0x40;
constexpr uint32_t kOverlayClippedByAncestor = 0x400;
constexpr uint32_t kOverlayReservedInherit = 0x800;

// Space modes: a screen overlay, one placed in the world, one placed in the world facing the
// camera.
constexpr int32_t kOverlaySpaceScreen = 0;
constexpr int32_t kOverlaySpaceWorld = 1;
constexpr int32_t kOverlaySpaceFacingCamera = 2;

// Material slots per list (the 3-D modes' and the screen's).
constexpr int kOverlayMaterialSlots = 3;

struct OverlayChannelValue {
    float value = 0.0f;
    uint8_t kind = 0;
};

struct OverlayMaterialSlot {
    uint32_t nameHash = 0;  // 0: empty
    int32_t packageSelector = 0;
};

class BehaviourOverlay : public CQBehaviour {
public:
    static constexpr char kClassName[] = "korvex::overlay::BehaviourOverlay";

    explicit BehaviourOverlay(CQWorldNode* node);
    ~BehaviourOverlay() override;

    // HashName of the class name, computed once.
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The overlay's values from the world's designer stream; the placement channels from the
    // node's transform.
    void ReadData(CQMode_World* world) override;

    float width = 0.0f;
    float height = 0.0f;
    float pivotX = 0.0f;
    float pivotY = 0.0f;
    OverlayChannelValue channels[kOverlayChannelCount];
    uint32_t displayFlags = 0xffffffffu;
    int32_t anchored = 0;
    int32_t anchorKind = 4;
    CQEntityClass* renderStateBlock = nullptr;  // one reference held
    int32_t spaceMode = kOverlaySpaceScreen;
    int8_t renderPriority = 80;
    uint8_t clipMode = 0;
    // Colour bytes r, g, b, a: 0..127, 127 full.
    uint8_t colour[4] = {127, 127, 127, 127};
    uint8_t materialCount3D = 0;
    uint8_t materialCount2D = 0;
    OverlayMaterialSlot materials3D[kOverlayMaterialSlots];
    OverlayMaterialSlot materials2D[kOverlayMaterialSlots];

    void GetScreenPosition(float out[2]) const
    {
        out[0] = channels[kChannelPositionX].value;
        out[1] = channels[kChannelPositionX + 1].value;
    }

protected:
    // The colour channels' values (byte / 127) and kinds from the colour bytes and the
    // display flags.
    void ResetColourChannels();
    // The kinds of the animation and reserved channels from the display flags.
    void SetChannelKindsFromDisplayFlags();
};

} // namespace korvex::overlay
