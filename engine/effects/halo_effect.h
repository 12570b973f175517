#pragma once
// A glow on a world node: a camera-facing diamond (the halo), optionally stretched into a
// capsule along a line through the node (the segment halo), and optionally a flat quad running
// from the node along its Z axis (the beam). It fades in with the node's size on screen, with
// the angle between the view and the node's axis and with the camera's distance from that
// axis, and can be laid against the plane through the node. Every halo writes its few vertices
// into one vertex block shared by all halos and draws them at once in its own draw stage.

#include "engine/registry/value_layout.h"
#include "engine/world/behaviour.h"
#include "maths/maths_types.h"

#include <cstdint>

struct bdVertexFormat;
struct bdVertexFormatDesc;

// Halo flag bits.
constexpr uint32_t kHaloLongSegment = 0x08;
constexpr uint32_t kHaloPlaneAligned = 0x10;

// Option bits of m_HaloOptions.
constexpr uint32_t kHaloProximityFade = 0x01;
constexpr uint32_t kHaloDrawHalo = 0x02;
constexpr uint32_t kHaloAngleFade = 0x04;
constexpr uint32_t kHaloSegment = 0x08;
constexpr uint32_t kHaloBeam = 0x10;

// A segment longer than this measures each cap's extension from the camera to its own end.
constexpr float kHaloLongSegmentLength = 200.0f;
// Full fade, in 1/2048.
constexpr uint32_t kHaloFullFade = 2048;

constexpr int kHaloVertexBytes = 60;
constexpr int kHaloVertexCapacity = 200;
constexpr int kHaloQuadSlots = 6;
constexpr int kHaloSegmentSlots = 10;
constexpr int kHaloBeamSlots = 6;
// The format index the halo vertex format is created with: the current format.
constexpr uint32_t kHaloVertexKind = 127;

struct HaloSegment {
    Vector3 EndA;
    Vector3 EndB;
    Vector3 Axis;  // unit, from EndB to EndA
};

// The one record every halo and smoke halo shares.
struct HaloRenderRecord {
    uint32_t Initialised = 0;
    int32_t UseCount = 0;
    bdVertexFormat* VertexFormat = nullptr;
    int32_t VertexCapacity = 0;
    uint8_t* Vertices = nullptr;
};

// The halo vertex's description: stride 60, position, colour, texture coordinates and three
// extra values in slots 5 to 7.
const bdVertexFormatDesc& HaloVertexDesc();

// Where the writers put each element: the stride and the offsets of the vertex slots 0
// (position), 2 (colour), 4 (texture coordinates) and 5, 6, 7 (extra values); -1 for a slot
// the format does not have.
struct HaloVertexLayout {
    int32_t stride;
    int32_t position;
    int32_t colour;
    int32_t texCoord;
    int32_t extra[3];
};
// From the record's format, or from the description while no device made the format.
HaloVertexLayout HaloLayoutOf(const HaloRenderRecord& record);

// The designer values of DefaultHaloEffect.
struct HaloSettings {
    uint8_t colour[4] = {0, 0, 0, 0};
    uint8_t colour2[4] = {0, 0, 0, 0};
    int32_t alignment = 0;
    uint32_t options = 0;
    float proximityFadeDistance = 0.0f;
    float fadeInSize = 0.0f;
    uint8_t fadeInRate = 0;
    AssetValue haloTexture = {0, nullptr, 0};
    AssetValue haloMaterial = {0, nullptr, 0};
    float haloWidth = 0.0f;
    uint8_t edgeOnSize = 100;
    int32_t textureOrientation = 0;
    float segmentSize[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float cameraOffset = 0.0f;
    AssetValue beamTexture = {0, nullptr, 0};
    AssetValue beamMaterial = {0, nullptr, 0};
    float beamShape[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t beamStrength = 0;
    float beamStartOffset = 0.0f;
    float beamFadeDistance = 0.0f;
};
HaloSettings ReadHaloSettings(CQEntityClass* data);

// (byte x a) / 510 per channel, alpha full, through the display's channel tables.
uint32_t PackHaloColour(const uint8_t colour[4]);
// 2x, 255 from 127 up (and 0 below 0).
uint32_t HaloAlphaByte(int32_t index);

// The fade a halo of screen size `size` has in a fade-in band from t of width w (0..2048).
uint32_t HaloFadeIn(float size, float t, float w);
// The proximity fade: r the camera's distance from the node's axis, c |cos| of the view to it.
uint32_t HaloProximityFade(uint32_t fade, float r, float c, float distance);
// The angle factor (1/4096) of a halo facing the view by `facing` (cosine), with the angle fade.
int32_t HaloAngleFactor(float facing);
// (fade x 127 x angle) >> 23, then times the intensity.
int32_t HaloAlphaIndex(uint32_t fade, int32_t angleFactor, float intensity);

// Texture coordinates that keep the texture aligned with two reference axes across the view.
void OrientQuadTexture(float (*pairs)[2], const Vector3& right, const Vector3& up, const Vector3& view,
                       const Vector3& referenceX, const Vector3& referenceY, bool mirror);

// The camera position plus its forward axis times the near-plane distance, refreshed by every
// halo draw that gets past its first tests; the beam measures its fade from it.
const Vector3& HaloNearPoint();

// The texture-coordinate tables of the writers.
extern const float kHaloQuadTable[4][2];
extern const float kHaloQuadMirroredTable[4][2];
extern const float kHaloSegmentTable[8][2];
extern const float kHaloBeamTable[4][2];

class CQBehaviourHaloEffect : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourHaloEffect";
    static constexpr uint8_t kKind = 15;

    explicit CQBehaviourHaloEffect(CQWorldNode* node);
    ~CQBehaviourHaloEffect() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void OnStageReset(int stage) override;
    bool GetLocalBounds(float* box, float* radius) override;
    // Empty here; the draw calls it just before it writes a frame's vertices.
    void SubmitRender() override;
    // The per-frame visibility, fade and drawing.
    void DrawStage2(void* view) override;
    void OnTransformChanged() override;

    virtual void ApplySettings();
    virtual void UpdateSegment();
    // Each writes its slots at `at` (a copy of the first real vertex, the real vertices, a copy
    // of the last) and returns the slots written.
    virtual int WriteHaloQuad(uint8_t* at, const uint32_t* colour, float facing, HaloRenderRecord& record);
    virtual int WriteSegmentHalo(uint8_t* at, const uint32_t* colour, HaloRenderRecord& record);
    // 0 when the view runs along the beam's axis: there is no side to give the quad its width.
    virtual int WriteBeamQuad(uint8_t* at, HaloRenderRecord& record);
    virtual uint32_t GetHaloColour();
    virtual void BeforeDraw();
    virtual void CreateSharedRenderRecord();
    virtual HaloRenderRecord& GetSharedRenderRecord();

    // The designer instance the halo reads (its own, else its node's).
    CQEntityClass* Data() const { return GetEntityInstance(true); }
    Vector3 NodePosition() const;
    // Plane through the node across its local Z axis.
    void RefreshPlane();

    float ProjectionOffset = 0.0f;
    uint32_t HaloFlags = 0;
    HaloSegment* Segment = nullptr;
    Vector3* ExtraData1 = nullptr;  // three values
    Vector3* ExtraData2 = nullptr;  // one value
    Vector3* ExtraData3 = nullptr;  // one value
    CQMode_World* World = nullptr;
    Vector4 Plane = {0.0f, 0.0f, 1.0f, 0.0f};
    uint32_t HaloColour = 0;
    uint32_t HaloColour2 = 0;
    float Intensity = 1.0f;
    Vector3 ViewDir = {0.0f, 0.0f, 1.0f, 0.0f};
    uint32_t Fade = 0;

protected:
    // Designer values as read for the current frame.
    HaloSettings settings_;
};

// The program-wide record, for tests and the smoke halo.
HaloRenderRecord& SharedHaloRenderRecord();
