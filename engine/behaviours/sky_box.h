#pragma once
// The sky box (kind 37): a textured cube round the camera, turning slowly when asked, and a
// sun: a camera-facing disc at an azimuth and elevation, a full-screen glow that weakens as the
// sun leaves the screen's centre, and seven lens ghosts along the line from the centre through
// the sun. How much of the sun shows, for the glow and the ghosts, comes from two occlusion
// queries read frames later. The box is also a run-time resource (type 41, "Skybox") that
// registers under its name, so that other code can find it.

#include "display/draw/draw_2d.h"
#include "engine/resources/resource.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_creation_record.h"
#include "maths/matrix.h"
#include "maths/vector.h"

#include <cstdint>

struct bdQuery;
struct bdTexture;
struct bdVertexBuffer;
class CQBehaviourSkyBox;

// Flags of the sky box.
constexpr uint32_t kSkySunDisc = 0x1;
constexpr uint32_t kSkyLensGhosts = 0x2;
constexpr uint32_t kSkyGlow = 0x4;
constexpr uint32_t kSkyAzimuthFollowsNode = 0x8;

constexpr int kSkyFaceCount = 6;
constexpr int kSkyVertexCount = 4 * kSkyFaceCount;
constexpr int kSkyGhostCount = 7;
// Faces cull only while both fields of view are narrower than this (radians).
constexpr float kSkyCullFieldOfView = 1.23f;

// One lens ghost: its half size in pixels, its place along the line from the screen's centre as
// a multiple of the sun's offset, its quarter of the ghost texture (bit 0: the right half,
// bit 1: the lower half) and its 7-bit colour.
struct SkyBoxGhost {
    float halfSize;
    float position;
    uint8_t quarter;
    uint8_t red, green, blue;
};
// The ghosts every sky box draws.
extern const SkyBoxGhost kSkyBoxGhosts[kSkyGhostCount];

// The settings a caller hands over in place of designer data.
struct SkyBoxSettings {
    uint32_t registrationHash = 0;
    uint32_t flags = 0;
    uint8_t faceColour[4] = {127, 127, 127, 127};
    uint8_t glowColour[4] = {127, 127, 127, 127};
    float sunSize = 25.0f;
    float azimuth = 0.0f;
    float elevation = 45.0f;
    float turnPeriod = 0.0f;
    float sideTop = 0.0f;
    float sideBottom = 1.0f;
    uint32_t faceTextures[kSkyFaceCount] = {};
    uint32_t sunTexture = 0;
    uint32_t ghostTexture = 0;
};

struct SkyBoxCreationRecord : NodeCreationRecord {
    SkyBoxSettings settings{};
};

// The sky box as a resource: looks its textures up when bound.
class SkyBoxResource : public CQResource {
public:
    explicit SkyBoxResource(CQBehaviourSkyBox* owner);
    int Fixup(Package* package) override;
    void Unload() override;
    CQBehaviourSkyBox* sky;
};

class CQBehaviourSkyBox : public CQBehaviour {
public:
    static constexpr const char* kClassName = "CQBehaviourSkyBox";
    explicit CQBehaviourSkyBox(CQWorldNode* node);
    ~CQBehaviourSkyBox() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    // The sun's size on screen for the frame.
    void SubmitRender() override;
    // The box.
    void DrawStage0(void* view) override;
    // The sampler's addressing for the box, then the box.
    void DrawStage1(void* view) override;
    // The sun: its disc, the glow and the ghosts.
    void DrawStage2(void* view) override;

    // The share of the sun's pixels that passed the depth test by the last answered queries.
    virtual float MeasureSunVisibility();
    // The sun's disc as four strip vertices facing the camera; binds the sun texture in 3D.
    virtual void BuildSunQuad(bdQuadVertex out[4]);
    virtual void GetSunPosition(Vector3* position, Vector3* direction);

    // 0.98 of the camera's far clip over the square root of 3: the cube's corners lie at 0.98
    // of the far clip (0 without a current camera).
    static float SkyDistance();
    // The matrix that places the unit cube round the camera at the world time (seconds).
    Matrix44 BoxMatrix(float seconds) const;
    // Bit i for face i with a texture, less the faces turned from the view when both fields of
    // view are narrow.
    uint32_t FacesToDraw(const Matrix44& box) const;
    // Fills the vertex buffer (made the first time) from the face tables and the face colour.
    void BuildVertexBuffer();
    void ApplySettings(const SkyBoxSettings& s);

    SkyBoxResource resource;
    uint32_t registrationHash = 0;
    uint32_t skyFlags = 0;
    uint8_t faceColour[4] = {127, 127, 127, 127};
    // The alpha is kept as value x 127 / 255.
    uint8_t glowColour[4] = {127, 127, 127, 127};
    float sunScreenSize = 0.0f;
    float sunSize = 25.0f;
    float azimuth = 0.0f;
    float elevation = 45.0f;
    float turnPeriod = 0.0f;
    float sideTop = 0.0f;
    float sideBottom = 1.0f;
    const SkyBoxGhost* ghosts = kSkyBoxGhosts;
    int32_t ghostCount = kSkyGhostCount;
    uint32_t faceTextureHashes[kSkyFaceCount] = {};
    uint32_t sunTextureHash = 0;
    uint32_t ghostTextureHash = 0;
    bdTexture* faceTextures[kSkyFaceCount] = {};
    bdTexture* ghostTexture = nullptr;
    bdTexture* sunTexture = nullptr;
    bdVertexBuffer* vertexBuffer = nullptr;
    // The visible-pixels and all-pixels queries.
    bdQuery* visibleQuery = nullptr;
    bdQuery* allQuery = nullptr;
    float sunVisibility = 1.0f;
    // The queries were issued at least once.
    bool queriesIssued = false;
};
