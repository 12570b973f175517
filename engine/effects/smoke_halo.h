#pragma once
// A halo whose vertices carry three values for its material: where the halo lies on screen
// (as texture coordinates, with a per-part percentage), a scroll offset that advances once per
// presented frame in which the halo is drawn, and the screen direction the scroll runs along.
// The material's shaders decide what they mean; the class only computes and delivers them.

#include "engine/effects/halo_effect.h"

#include <cstdint>

// The designer values of DefaultSmokeHaloEffect after the halo's.
struct SmokeHaloSettings {
    uint32_t textureScale = 0;
    int32_t scrollSpeed = 0;
    Vector3 scrollDirection = {0.0f, 0.0f, 0.0f, 0.0f};
    bool scaleWithDistance = false;
    bool scrollWithDistance = false;
    uint8_t haloPercent = 0;
    uint8_t beamStartPercent = 0;
    uint8_t beamEndPercent = 0;
};
SmokeHaloSettings ReadSmokeHaloSettings(CQEntityClass* data);

// The on-screen scale a halo d units from the camera has: 1 / (d sin(vertical fov / 2)), at
// most 0.008.
float SmokeHaloScale(float distance, float verticalFieldOfView);
// How far the screen coordinates follow the halo: 0 up to 300 units, 1 from 1500.
float SmokeHaloFollow(float distance);

class CQBehaviourSmokeHaloEffect : public CQBehaviourHaloEffect {
public:
    static constexpr char kClassName[] = "CQBehaviourSmokeHaloEffect";

    explicit CQBehaviourSmokeHaloEffect(CQWorldNode* node);

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    // The extra values of this frame's vertices.
    void SubmitRender() override;
    void ApplySettings() override;

    // One step of the scroll with the on-screen scale f.
    void ScrollStep(float f);

    float ScrollU = 0.0f;
    float ScrollV = 0.0f;
    uint8_t FrameStamp = 0;
    uint8_t ScrolledStamp = 0;
};
