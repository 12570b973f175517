#pragma once
// Reflections: planes that lie in one plane of a sector share one record, a
// ReflectionPlaneRenderer. Each frame the record renders the world once more, mirrored (or
// through a reference node's frame), into a render target from a process-wide pool of slots,
// optionally blurs it into a smaller target, and works out where its surface lies on screen;
// the plane behaviours then draw their surfaces with that image.

#include "engine/core/node_reference.h"
#include "engine/world/render_items.h"
#include "maths/maths_types.h"

#include <cstddef>
#include <cstdint>

class CQBehaviour;
class CQMode_World;
class CQSector;
class CQWorldNode;
struct bdMaterial;
struct bdRenderTarget;
struct bdTexture;
struct bdVertexBuffer;

// ---------------------------------------------------------------------------------------------
// Render-target slots.

constexpr uint16_t kSlotUnsetSize = 0xFFFF;
constexpr uint8_t kSlotUnsetFormat = 0xFF;

struct ReflectionTargetSlot {
    uint16_t width = 64;
    uint16_t height = 64;
    uint8_t colourBits = 16;
    uint8_t depthBits = 16;
    uint32_t flags = 0;
    uint16_t actualWidth = kSlotUnsetSize;
    uint16_t actualHeight = kSlotUnsetSize;
    uint8_t actualFormat = kSlotUnsetFormat;
    uint8_t actualDepthFormat = kSlotUnsetFormat;
    bdRenderTarget* target = nullptr;

    // 0 (reported) when the display makes no target; the slot then stays without one.
    int Create();
    void Destroy();
};

// The two process-wide slot arrays.
struct ReflectionTargetPool {
    ReflectionTargetSlot* source = nullptr;
    int32_t sourceCount = 0;
    ReflectionTargetSlot* blurred = nullptr;
    int32_t blurredCount = 0;
};
const ReflectionTargetPool& ReflectionTargets();
// Destroys every slot of both arrays (last first) and frees them.
void FreeReflectionTargets();

// Defaults of the slot settings.
constexpr int kDefaultReflectionTargets = 1;
constexpr int kDefaultSourceTargetBits = 64;
constexpr int kDefaultSourceTargetSize = 512;
constexpr int kDefaultSourceTargetFlags = 32;
constexpr int kDefaultBlurredTargetBits = 64;
constexpr int kDefaultBlurredTargetSize = 128;
constexpr int kDefaultBlurredTargetFlags = 0;

// Sizes and creates the slot arrays for the world's records; arrays left by an earlier world
// are released first.
void AllocReflectionTargets(CQMode_World* world);

// ---------------------------------------------------------------------------------------------
// The planes as the records read them (the reflection-plane behaviours fill them).

// Plane behaviour flags.
constexpr uint32_t kPlaneMarker = 0x2;
constexpr uint32_t kPlaneQueuedSide = 0x4;
constexpr uint32_t kPlaneRequestsExtra = 0x8;
constexpr uint32_t kPlaneFaded = 0x20;
constexpr uint32_t kPlanePrimary = 0x40;
constexpr uint32_t kPlaneMaterial = 0x80;
constexpr uint32_t kPlaneLitMaterial = 0x100;
constexpr uint32_t kPlaneOwnPass2Reference = 0x200;
constexpr uint32_t kPlaneRefreshColour = 0x400;

constexpr int kReflectionPassCount = 6;
constexpr int kReflectionBlurredPass = 3;

// The settings a plane reads from its designer data.
struct ReflectionPlaneSettings {
    uint32_t classHash = 0;
    uint32_t orderValue = 0;
    uint32_t passIndex = 0;
    uint8_t strength = 0;   // percent
    uint8_t angleFade = 0;  // percent
    uint8_t colour[4] = {0, 0, 0, 0};  // r, g, b, a
    uint8_t colourMode = 0;
    // 0 unit quad, 1 double-sided, 2 blurred, 3 wide blur, 4 extra.
    uint8_t dataBytes[5] = {0, 0, 0, 0, 0};
    int32_t alphaFunction = 1;
    int32_t alphaReference = 0;
    int32_t alphaFunction5 = 1;
    int32_t alphaReference5 = 0;
    bdTexture* textures[2] = {nullptr, nullptr};
    bdMaterial* material = nullptr;
    CQNodeReference reference = {0, 0, kNoNodeHandle};
};
constexpr uint8_t kColourModeNoAngleFade = 2;
constexpr uint8_t kColourModeBlend = 1;

// One reflecting plane. The pass it renders is begun on the plane as the pass's filter.
class ReflectionPlane : public WorldRenderCallback {
public:
    ReflectionPlane() = default;
    ~ReflectionPlane() override = default;
    // Recomputes the pass-2 colour from the view cosine (the cross-generation planes do).
    virtual void RefreshColour() {}

    CQWorldNode* node = nullptr;
    // The behaviour whose callback requests the record sets and clears; may be none.
    CQBehaviour* behaviour = nullptr;
    ReflectionPlaneSettings* settings = nullptr;
    Vector3 corners[4] = {};
    Vector3 normal = {0.0f, 1.0f, 0.0f, 0.0f};
    float distance = 0.0f;
    // In-plane axes (from the node's matrix by the plane's orientation setting).
    Vector3 axisA = {1.0f, 0.0f, 0.0f, 0.0f};
    Vector3 axisB = {0.0f, 0.0f, 1.0f, 0.0f};
    float uStart = 0.0f, uEnd = 1.0f, vStart = 0.0f, vEnd = 1.0f;
    float size[2] = {1.0f, 1.0f};
    uint32_t flags = 0;
    uint32_t passFlags = 0;
    int32_t passBlend[kReflectionPassCount] = {};
    uint32_t passColour[kReflectionPassCount] = {};
    uint32_t passGroup[kReflectionPassCount] = {};
    uint32_t litColour[3] = {};
    int32_t litValues[2] = {};
    uint8_t alphaReference0 = 0;
    uint8_t alphaReference2 = 0;
    float viewCosine = 0.0f;
    uint32_t surfaceColour = 0;
    CQBehaviour** linked = nullptr;
    int32_t linkedCount = 0;
};

// Markers first, then by order value; a strict weak order (equal planes compare false both ways).
bool ReflectionPlaneSortsBefore(const ReflectionPlane* a, const ReflectionPlane* b);

// ---------------------------------------------------------------------------------------------
// The record.

// Record flags.
constexpr uint32_t kRecordMirror = 0x1;
constexpr uint32_t kRecordMirrorMaterial = 0x2;
constexpr uint32_t kRecordMirrorSimple = 0x4;
constexpr uint32_t kRecordMarker = 0x8;
constexpr uint32_t kRecordMarkerMaterial = 0x10;
constexpr uint32_t kRecordMarkerSimple = 0x20;
constexpr uint32_t kRecordMaterial = 0x40;
constexpr uint32_t kRecordDoubleSided = 0x80;
constexpr uint32_t kRecordExtra = 0x100;
constexpr uint32_t kRecordBlurred = 0x200;
constexpr uint32_t kRecordSharp = 0x400;
constexpr uint32_t kRecordWideBlur = 0x800;
constexpr uint32_t kRecordSubRect = 0x1000;
constexpr uint32_t kRecordVisible = 0x2000;
constexpr uint32_t kRecordCameraBehind = 0x4000;
constexpr uint32_t kRecordNoReference = 0x8000;

constexpr int kBlurSamples = 4;
constexpr int kWideBlurSamples = 9;

// Callback request bits of the representative's behaviour.
constexpr uint32_t kPlaneRequestDrawStage = 0x8;
constexpr uint32_t kPlaneRequestExtraStage = 0x10;
constexpr uint32_t kPlaneRequestUpdate = 0x40;

class ReflectionPlaneRenderer {
public:
    ReflectionPlaneRenderer();
    ~ReflectionPlaneRenderer();
    ReflectionPlaneRenderer(const ReflectionPlaneRenderer&) = delete;
    ReflectionPlaneRenderer& operator=(const ReflectionPlaneRenderer&) = delete;

    // 0 when the plane array cannot grow.
    int AddPlane(ReflectionPlane* plane);
    void Rebuild();
    void ComputeExtent();
    void FillBlurVertices();

    // Per frame.
    void UpdateViewCosines();
    void ComputeScreenRect();
    // 1 when rendered: nothing without a source slot (or a blurred one when blurred) or a camera.
    int RenderReflection(CQMode_World* world);
    void SetMirroredCamera(CQMode_World* world);
    void SetReferenceCamera(CQWorldNode* reference);

    // Drawing.
    void DrawPlanes(int pass);
    void Render();
    void DrawScreenQuad(int pass);
    struct QueuedCursor {
        int32_t plane;  // index of the current plane; the walk runs down to 0
        uint32_t flags;
    };
    void DrawQueued(QueuedCursor* cursor);

    ReflectionPlane* Representative() const { return planeCount > 0 ? planes[0] : nullptr; }

    Matrix44 referenceA;
    Matrix44 referenceB;
    ReflectionTargetSlot* sourceSlot = nullptr;
    ReflectionTargetSlot* blurredSlot = nullptr;
    ReflectionPlane** planes = nullptr;
    int32_t planeCount = 0;
    int32_t planeCapacity = 0;
    uint32_t recordFlags = 0;
    uint32_t passFlags = 0;
    Vector4 centre = {};
    float radius = 0.0f;
    Vector4 corners[4] = {};
    Vector4 screenCorners[4] = {};
    float screenUV[4][2] = {};
    uint8_t clearAlpha = 127;
    bdVertexBuffer* blurBuffer = nullptr;
    int32_t blurSamples = kBlurSamples;
    uint32_t passMask = 0;
    ReflectionPlane* representative = nullptr;
    uint8_t strength = 0;
    uint8_t angleFade = 0;
    float cornerCosines[4] = {};
    uint32_t surfaceColour = 0;
    float screenCentre[2] = {};
    float screenSize[2] = {};
    float targetRect[4] = {};  // left, bottom, width, height in screen pixels
    Vector4 referencePoint = {};
    Vector4 referenceAxis = {};
    float referenceRadius = 0.0f;
    ReflectionPlane* partner = nullptr;
    int32_t viewRectMode = 0;
};

// Live records anywhere in the process.
int32_t LiveReflectionRecords();

// The sector stage at which its records are allocated.
constexpr int kReflectionAllocStage = 3;
// The sector stage at which its records are measured.
constexpr int kReflectionMeasureStage = 6;
// ComputeExtent of each of the sector's records, last first.
void UpdateSectorReflectionPlanes(CQSector* sector);

// ---------------------------------------------------------------------------------------------
// Per frame.

constexpr float kScreenCornerLimit = 2047.0f;
constexpr int kDefaultReflectionClearMode = 16;
// Set while a reflection with strength draws the sectors.
extern int g_reflectionStrengthOverride;

// The slots handed to the visible records this frame and the records rendered.
struct ReflectionFrameResult {
    int32_t counted = 0;
    int32_t rendered = 0;
};
// Renders every visible record of the world's sectors into its slots.
ReflectionFrameResult RenderReflectionPlanes(CQMode_World* world);

// Row i = (plane . point) unit row i - plane[i] point.
void PlanarProjectionMatrix(Matrix44* out, const Vector4& plane, const Vector4& point);
void MakePlane(Vector4* out, const Vector3& point, const Vector3& normal);

// ---------------------------------------------------------------------------------------------
// Drawing.

constexpr int kSimpleVertexBytes = 36;
constexpr int kUnlitMaterialVertexBytes = 52;
constexpr int kLitMaterialVertexBytes = 76;
constexpr int kSimpleBatchVertices = 455;
constexpr int kUnlitBatchVertices = 315;
constexpr int kLitBatchVertices = 215;
constexpr int kMaxSimplePlanesPerPass = kSimpleBatchVertices / 4;

struct ReflectionSimpleVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(ReflectionSimpleVertex) == kSimpleVertexBytes);
static_assert(offsetof(ReflectionSimpleVertex, colour) == 24);

struct ReflectionUnlitVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t unused0;
    float u, v;
    uint32_t unused1[4];
};
static_assert(sizeof(ReflectionUnlitVertex) == kUnlitMaterialVertexBytes);

struct ReflectionLitVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colours[3];
    float u, v;
    float lit0;
    float firstTexture;
    float secondTexture;
    uint32_t unused0;
    float lit1;
    float alphaReference;
    float one;
    uint32_t unused1;
};
static_assert(sizeof(ReflectionLitVertex) == kLitMaterialVertexBytes);
static_assert(offsetof(ReflectionLitVertex, u) == 36);

// The colour of a plane faded by its viewing angle: (r, g, b) scaled by alpha and a weight from
// the angle fade, the cosine and the strength, packed with full alpha through the display's
// colour tables. Channels are clamped to the tables' range first.
void ReflectionFadeColour(uint32_t* out, const uint8_t colour[4], uint32_t angleFade, float cosine, int32_t strength);
// The 7-bit channel values before packing (the same arithmetic).
void ReflectionFadeChannels(int32_t out[3], const uint8_t colour[4], uint32_t angleFade, float cosine,
                            int32_t strength);
