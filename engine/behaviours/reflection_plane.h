#pragma once
// Reflection-plane behaviours: a rectangle on a plane trigger that shows the world mirrored in
// it. Planes lying in one plane of a room and sector with matching settings form a group whose
// master owns one of its sector's reflection records (engine/world/reflection_planes.h); the
// world renders the mirrored scene into the record's target each frame and the record's
// representative draws the members' surfaces in its draw stage. The layered variant draws the
// surface in up to six layers (base colour, texture, tint, reflection, highlight, overlay),
// optionally faded by the viewing angle.

#include "engine/behaviours/trigger.h"
#include "engine/registry/value_layout.h"
#include "engine/world/reflection_planes.h"

#include <cstddef>
#include <cstdint>

class CQBehaviourReflectionPlane;
class CQEntityClass;

// The group master (the other plane flags are the records' names in reflection_planes.h).
constexpr uint32_t kPlaneMaster = 0x1;

// How far apart two coplanar planes may lie to share a group, and how alike their normals.
constexpr float kGroupDistance = 40.0f;
constexpr float kGroupNormalTolerance = 0.001f;
// A side of 0 is taken as this.
constexpr float kDefaultPlaneSide = 500.0f;
// Below this share of the view a group is not drawn.
constexpr float kSmallestScreenFactor = 0.125f;
// How far a node may lie on the mirrored side and still be drawn into the reflection.
constexpr float kClipSlack = 10.0f;

constexpr uint32_t kStockOverlayAsset = 0xaf6b0226;
constexpr int kLayerCount = kReflectionPassCount;

// The designer values of ReflectionPlane and its layered child, as read at stage 0.
struct ReflectionPlaneValues {
    int32_t ViewLayer = 1;
    bool FrameByProps = false;
    AssetValue BaseTexture = {0, nullptr, 0};
    bool PropOverlay = false;
    AssetValue OverlayAsset = {kStockOverlayAsset, nullptr, 0};
    bool RandomVariation = false;
    bool TwoSided = false;
    bool Blurred = false;
    bool WideBlur = true;
    bool ClipBehind = true;
    bool ExtraFlag = false;
    int32_t Transparency = 0;
    NodeValue ReferenceNode = {0, 0, nullptr};
    float TexLeft = 0.0f;
    float TexTop = 0.0f;
    float TexRight = 100.0f;
    float TexBottom = 100.0f;
    uint8_t GroupId = 0;
    // The layered class.
    bool DeferKey = true;
    int32_t TintMode = 0;
    uint8_t TintColour[4] = {255, 255, 255, 255};
    int32_t BaseAlphaFunction = 1;
    int32_t BaseAlphaRef = 64;
    AssetValue OverlayTexture = {0, nullptr, 0};
    uint8_t OverlayColour[4] = {255, 255, 255, 255};
    int32_t OverlayBlend = 0;
    int32_t OverlayAlphaFunction = 5;
    int32_t OverlayAlphaRef = 0;
    uint8_t ReflectionColour[4] = {255, 255, 255, 255};
    int32_t FadePercent = 0;
    bool Highlight = false;
    bool TintKeyMask = false;
};
// Fields the instance lacks keep the defaults above.
ReflectionPlaneValues ReadReflectionPlaneValues(CQEntityClass* instance);
// Writes one value back into the instance by its key (nothing when the class lacks it).
void WriteReflectionPlaneValue(CQEntityClass* instance, uint32_t key, const void* value, size_t size);

// Keys of the values the planes write back.
constexpr uint32_t kKeyFrameByProps = 0x12772a6e;
constexpr uint32_t kKeyBaseTexture = 0xae276118;
constexpr uint32_t kKeyOverlayAsset = 0x5fbf1999;
constexpr uint32_t kKeyTintColour = 0x24cef41f;
constexpr uint32_t kKeyBaseAlphaFunction = 0x63982fc8;
constexpr uint32_t kKeyBaseAlphaRef = 0xbc1427d2;
constexpr uint32_t kKeyOverlayAlphaFunction = 0xcb7fbfe6;
constexpr uint32_t kKeyOverlayAlphaRef = 0x8ca3b264;

// The draw key: the CRC-32 of {overlay, base, third word, random, blurred mask, 3 zero bytes}.
uint32_t ReflectionDrawKey(uint32_t overlayHash, uint32_t baseHash, uint32_t third, uint32_t random,
                           uint8_t blurredMask);
// A layer key: the CRC-32 of {a, b, c, d, e, two zero bytes}.
uint32_t ReflectionLayerKey(uint32_t a, uint32_t b, uint32_t c, uint8_t d, uint8_t e);

// Alpha-test pairs that test nothing or everything are put in one form; the reference.
int32_t NormaliseAlphaTest(int32_t* function, int32_t reference);
// The colour that, added, gives what blending the colour over black would.
void ColourToAdditive(uint8_t out[4], const uint8_t in[4]);

// The plane as the record reads it; its filter is the plane's reflection filter.
class ReflectionSurface : public ReflectionPlane {
public:
    explicit ReflectionSurface(CQBehaviourReflectionPlane* owner) : owner_(owner) {}
    bool AcceptsNode(CQWorldNode* node) override;
    void RefreshColour() override;
    CQBehaviourReflectionPlane* Owner() const { return owner_; }

private:
    CQBehaviourReflectionPlane* owner_;
};

class CQBehaviourReflectionPlane : public CQBehaviourTriggerPlane {
public:
    static constexpr char kClassName[] = "CQBehaviourReflectionPlane";

    explicit CQBehaviourReflectionPlane(CQWorldNode* node);
    ~CQBehaviourReflectionPlane() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void OnAddToWorld(CQMode_World* world) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    // Draws the group's surfaces (the solid list, or the blended one).
    void DrawStage1(void* view) override;
    void DrawStage2(void* view) override;
    // The group's visibility: 1 inside, 2 partly, 3 culled.
    int CullTest(void* view, int a, int b) override;

    // The record of the plane's group: its own as master, else its master's; null before stage 4.
    ReflectionPlaneRenderer* Record() const;
    // Whether the draw stage draws nothing this time; front: the camera sees the front side.
    bool SkipsDraw(bool* front) const;
    // The plain surface pass.
    void DrawPlainPass(ReflectionPlaneRenderer* record);

    // Whether a node is drawn into the reflection.
    bool Filter(CQWorldNode* node) const;

    // The ring of every plane in the program; one of them, or null.
    static CQBehaviourReflectionPlane* Ring();
    CQBehaviourReflectionPlane* NextPlane() const { return next_; }

    ReflectionSurface surface{this};
    ReflectionPlaneSettings data;
    ReflectionPlaneValues values;
    // Loading: a master counts its members, a member keeps its master; from stage 4 the
    // master keeps its record.
    int32_t memberCount = 0;
    CQBehaviourReflectionPlane* master = nullptr;
    ReflectionPlaneRenderer* record = nullptr;
    float screenFactor = 1.0f;

protected:
    virtual void Stage0(CQMode_World* world);
    void CollectProps();
    void Stage2();
    void Stage4();
    void Stage5();
    bool Matches(const CQBehaviourReflectionPlane* other) const;

private:
    CQBehaviourReflectionPlane* next_ = nullptr;
    CQBehaviourReflectionPlane* previous_ = nullptr;
};

class CQBehaviourCrossGenReflectionPlane : public CQBehaviourReflectionPlane {
public:
    static constexpr char kClassName[] = "CQBehaviourCrossGenReflectionPlane";

    explicit CQBehaviourCrossGenReflectionPlane(CQWorldNode* node);
    ~CQBehaviourCrossGenReflectionPlane() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void DrawStage1(void* view) override;

    // The layers, their blend codes, colours and keys from the designer values.
    void SetUpLayers();
    // The tint faded by the viewing angle into layer 2's colour.
    void ComputeFadeColour();

    // Layered planes alive in the program.
    static int32_t Alive();

    uint8_t fadeColourA[4] = {};
    uint8_t fadeColourB[4] = {};

protected:
    void Stage0(CQMode_World* world) override;
};
