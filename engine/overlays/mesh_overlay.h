#pragma once
// The mesh overlay: a 3-D model drawn inside the overlay's screen rectangle. It narrows the
// display's viewport to that rectangle, draws the model through a camera of its own that looks
// at it from a chosen elevation and distance, lit by the world's lights around it or by the
// world's default lighting, and puts the viewport back. Menus use it for turning 3-D objects.

#include "engine/overlays/behaviour_overlay.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQActorInstance;
class CQAnimDataResource;
class CQCamera;
struct LightSet;
class Transform;

namespace korvex::overlay {

constexpr int kOverlayKindMesh = 3;

// Mesh flags: the model or its animation changed since the camera last framed it; the animated
// model is an anim-graph actor; passed on when the animation data is registered.
constexpr uint32_t kMeshOverlayChanged = 0x1;
constexpr uint32_t kMeshOverlayAnimGraph = 0x2;
constexpr uint32_t kMeshOverlayRegisterOption = 0x4;

// Camera modes: fit and centre the model, place it at the given position, leave its transform.
constexpr int32_t kMeshCameraFit = 0;
constexpr int32_t kMeshCameraPlaced = 1;
constexpr int32_t kMeshCameraModelTransform = 2;

constexpr uint16_t kMeshOverlayAnyLights = 0xFFFF;
constexpr float kMeshOverlayFieldOfView = 70.0f;
// A field of view of 0 or less would put the camera at infinite distance.
constexpr float kMeshOverlayFallbackFieldOfView = 45.0f;
// The distance of a model without bounds.
constexpr float kMeshOverlayUnboundedDistance = 100.0f;
// Fade step of the light list the world makes for the overlay.
constexpr uint8_t kMeshOverlayLightFadeStep = 10;
// Instance flags of the models the overlay makes from a name.
constexpr uint32_t kMeshOverlayPlainModelFlags = 0x40434;
constexpr uint32_t kMeshOverlayAnimatedModelFlags = 0x4043C;

// What a node made at run time hands its mesh overlay after the overlay's record.
struct MeshOverlayCreationRecord : OverlayCreationRecord {
    CQActorInstance* model = nullptr;  // held when shared, else cloned
    int32_t packageSelector = 0;
    uint8_t animationKind = 0;
    float cameraDistance = 0.0f;
    float fieldOfView = kMeshOverlayFieldOfView;  // 0 becomes 45 degrees
    int32_t lightingEnabled = 0;
    uint16_t lightSelector = 0;  // 0 becomes every light
    uint8_t lightCapacity = 0;
};

class BehaviourMeshOverlay : public BehaviourOverlay {
public:
    static constexpr char kClassName[] = "korvex::overlay::BehaviourMeshOverlay";

    explicit BehaviourMeshOverlay(CQWorldNode* node);
    ~BehaviourMeshOverlay() override;
    BehaviourMeshOverlay(const BehaviourMeshOverlay&) = delete;
    BehaviourMeshOverlay& operator=(const BehaviourMeshOverlay&) = delete;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The base's values, then the model, camera, lighting and placement.
    void ReadData(CQMode_World* world) override;
    // Registers the model and its animation data, links them and plays the default animation.
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    // `record` is a MeshOverlayCreationRecord.
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    void Render2D() override;
    // The base's refresh, then the model advanced by the frame's real time step.
    void Refresh() override;
    int GetOverlayKind() const override { return kOverlayKindMesh; }
    bool AcceptsKind(int kind) const override { return kind == kOverlayKindBase || kind == kOverlayKindMesh; }

    // A shared model is held with a reference, any other cloned (and the clone registered when
    // the model was); null lets the model go.
    virtual void SetModel(CQActorInstance* handle);
    // Relinks the model's animation data (a plain model's mesh) by name hash; 0 without a model.
    virtual int SetAnimation(uint32_t animation);
    // A new non-zero capacity gets a new light list from the node's world.
    virtual void SetLightSet(uint8_t capacity, uint16_t selector);

    // Where the camera stands for the model's bounding radius (d: the camera distance, or the
    // distance that fits the radius in the horizontal field of view when it is 0).
    static float FramingDistance(float cameraDistance, float fieldOfViewDegrees, bool hasBounds, float radius);
    // The overlay's rectangle on screen in pixels; false when it lies wholly outside the viewport.
    bool ScreenRectangle(float* left, float* top, float* screenWidth, float* screenHeight) const;
    // Lights the model for its draw: in a world that lights per node, the lights its world
    // gathers around the model into the light list (the node stands at the model meanwhile) and
    // the ambient colour there; otherwise `world`'s default lights and ambient colour.
    void LightModel(CQMode_World* world);

    LightSet* lightList = nullptr;  // from the node's world; null when unlit
    int32_t lightingEnabled = 0;
    float elevation = 0.0f;  // radians, the camera circling the model in the y-z plane
    int32_t cameraDirty = 1;
    uint16_t lightSelector = kMeshOverlayAnyLights;
    uint8_t lightCapacity = 0;
    uint32_t meshFlags = kMeshOverlayRegisterOption;
    CQCamera* camera = nullptr;  // owned
    CQActorInstance* model = nullptr;  // one reference
    CQAnimDataResource* animData = nullptr;  // one reference, animated models only
    int32_t packageSelector = 0;
    uint8_t animationKind = 0;  // 0: a plain model
    float cameraDistance = 0.0f;
    float fieldOfView = kMeshOverlayFieldOfView;  // horizontal, degrees
    uint32_t defaultAnimation = 0;
    int32_t cameraMode = kMeshCameraPlaced;
    float modelPosition[3] = {0.0f, 0.0f, 0.0f};

private:
    // A model (and for an animated one its animation data) made from a name.
    void CreateModel(const char* name);
    // The camera looks at the origin from the elevation and the framing distance.
    void PlaceCamera();
    // The model's box from its actor, else from its current level; false without either.
    bool ModelBounds(Vector3* low, Vector3* high) const;
    void ReleaseModel();
    // The model's turn from the orientation channels, and the fitting mode's cosines of the
    // camera's half fields of view, each kept with what it was worked out from: they seldom
    // change from frame to frame.
    void TurnModel(Transform* placed);
    void FitCosines(float* horizontal, float* vertical);

    float turnAngles_[3] = {};
    Quaternion turn_ = {0.0f, 0.0f, 0.0f, 1.0f};
    bool turnKnown_ = false;
    float fitFov_[2] = {};
    float fitCosines_[2] = {};
    bool fitKnown_ = false;
};

} // namespace korvex::overlay
