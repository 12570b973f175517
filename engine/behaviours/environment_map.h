#pragma once
// The dynamic environment map (kind 12): six cameras at the node, one a cube face, render the
// world around it into a cube render target a few faces a frame, so that materials can bind
// the cube and reflect the surroundings. The world's camera pass asks each environment map of
// each sector to render, through the rendering behaviours' port.

#include "engine/core/camera.h"
#include "engine/world/behaviour.h"
#include "engine/world/render_items.h"

#include <cstdint>

struct bdRenderTarget;
class CQEntityClass;
class CQMode_World;

// The designer settings of a "DynamicEnvironmentMap" instance, with its defaults.
struct EnvironmentMapSettings {
    // Bits of `flags`.
    static constexpr uint32_t kNoTarget = 0x1;
    static constexpr uint32_t kFloatColour = 0x2;
    static constexpr uint32_t kKindWithBit = 0x4;
    static constexpr uint32_t kClearColour = 0x8;
    static constexpr uint32_t kClearDepth = 0x10;

    uint32_t flags = kClearColour | kClearDepth;
    int32_t cubeSize = 64;
    uint32_t colourBits = 32;
    uint32_t targetFlags = 32;
    uint32_t facesPerFrame = 1;
    uint32_t worldFaces = 0x3F;
    uint8_t faceColour[6][4] = {{0, 0, 0, 127}, {0, 0, 0, 127}, {0, 0, 0, 127},
                                {0, 0, 0, 127}, {0, 0, 0, 127}, {0, 0, 0, 127}};
    float clearDepth = 1.0f;
    bool wholeSectors = true;
    uint32_t viewLayer = 11;
    float nearClip = 50.0f;
    float farClip = 100000.0f;
};
// The instance's values (the defaults without one, or for a field its class lacks).
EnvironmentMapSettings ReadEnvironmentMapSettings(const CQEntityClass* instance);

// Its render pass takes every node the world offers.
class EnvironmentMapRenderCallback : public WorldRenderCallback {
public:
    bool AcceptsNode(CQWorldNode*) override { return true; }
};

class CQBehaviourDynamicEnvironmentMap : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourDynamicEnvironmentMap";
    static constexpr uint8_t kKind = 12;
    static constexpr int kFaces = 6;
    static constexpr int kPassKind = 2;
    // The target descriptions' codes: the format (float or the default) and the kind word.
    static constexpr int kFormatFloat = 1;
    static constexpr int kFormatDefault = 4;
    static constexpr uint32_t kTargetKindPlain = 10;
    static constexpr uint32_t kTargetKindBit = 11;

    explicit CQBehaviourDynamicEnvironmentMap(CQWorldNode* node);
    ~CQBehaviourDynamicEnvironmentMap() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 0: the world keeps its sectors' render tables; stage 2: the cube target.
    int Notify(CQMode_World* world, int stage) override;
    void OnAddToWorld(CQMode_World* world) override;

    // The cube's colour as the stage's texture; nothing without a target.
    virtual void BindEnvironmentMap(int stage);
    // The next FacesPerFrame faces of the world (the node's when null); the face index wraps
    // past the last face, whatever the count.
    virtual void RenderEnvironmentMap(CQMode_World* world);
    // Writes each face out through the display's dump; nothing without a target.
    virtual void DumpEnvironmentMap();

    const CQCamera& FaceCamera(int face) const { return cameras_[face]; }
    bdRenderTarget* Target() const { return target_; }
    int NextFace() const { return nextFace_; }

    // Each face's look direction and up vector.
    static const float kFaceAxes[kFaces][2][3];

private:
    void DrawWorldFace(CQMode_World* world, const EnvironmentMapSettings& s, const Frustum& view);

    EnvironmentMapRenderCallback renderCallback_;
    bdRenderTarget* target_ = nullptr;
    // Named "CQCamera", flags 7, each on a transform of its own.
    CQCamera cameras_[kFaces];
    int nextFace_ = 0;
};
