#pragma once
// The prop (kind 28): the behaviour that puts a model into a world. It gives its node a model
// instance (static, or one of the animated kinds), optional light-map and shadow models,
// animation data, an anim tree, two collision meshes, the model's part records and two lists
// of locators. It reads them from designer data or a creation record, binds the resources
// when its node activates and copies itself when the node is cloned.

#include "engine/world/behaviour_kinds.h"
#include "engine/world/node_creation_record.h"
#include "maths/maths_types.h"

#include <cstdint>

struct Actor;
class CQActorInstance;
class CQAnimDataResource;
class CQAnimTreeResource;
class CQGenericResource;
class CQResource;
struct CQDataReader;
struct LightSet;
struct RemapRecord;

// Prop flags.
constexpr uint32_t kPropRefreshBounds = 0x1;
constexpr uint32_t kPropRefreshCallbacks = 0x2;
constexpr uint32_t kPropLit = 0x4;
constexpr uint32_t kPropCastsShadows = 0x8;
constexpr uint32_t kPropMergedCollision = 0x10;
constexpr uint32_t kPropSharedResources = 0x20;
constexpr uint32_t kPropOwnLights = 0x40;
constexpr uint32_t kPropLightMatrix = 0x80;
constexpr uint32_t kPropLoopDefault = 0x100;
constexpr uint32_t kPropReflectionOnly = 0x200;
constexpr uint32_t kPropSharedModel = 0x400;
constexpr uint32_t kPropMayDefer = 0x800;
constexpr uint32_t kPropMaterialInstancing = 0x1000;
constexpr uint32_t kPropKeepNodeBounds = 0x2000;

// Creation flags of the models a prop makes.
constexpr uint32_t kPropStaticModelFlags = 0x40414;
constexpr uint32_t kPropAnimatedModelFlags = 0x40408;
constexpr uint32_t kPropShadowModelFlags = 0x40028;
constexpr int16_t kResourceTypeCollisionMesh = 6;
// Fade step of a prop's own light set.
constexpr uint8_t kPropLightFadeStep = 10;

// A named point on the model. 48 bytes, no pointers.
struct PropLocator {
    uint32_t nameHash;
    uint32_t zero;
    uint32_t secondNameHash;
    uint32_t spare;
    float position[4];
    float orientation[4];
};
static_assert(sizeof(PropLocator) == 48);

// The prop's portion of a creation record, in its stored order.
struct PropCreationRecord : NodeCreationRecord {
    const char* modelName = nullptr;
    const char* collisionName = nullptr;
    const char* secondCollisionName = nullptr;
    uint32_t animDataName = 0;
    uint32_t shadowModelName = 0;
    uint32_t defaultAnimation = 0;
    uint32_t animTreeName = 0;
    uint32_t propFlags = 0;
    int32_t modelPackageMode = 0;
    int32_t collisionPackageMode = 0;
    int32_t animDataPackageMode = 0;
    int32_t shadowPackageMode = 0;
    int32_t animTreePackageMode = 0;
    int32_t transformFlag = 0;
    int32_t modelFlag = 0;
    uint8_t slotCount = 1;
    uint8_t lightCapacity = 3;
    uint32_t modelKind = 3;
};

class CQBehaviourProp : public PropBehaviourBase {
public:
    static constexpr char kClassName[] = "CQBehaviourProp";
    explicit CQBehaviourProp(CQWorldNode* node);
    ~CQBehaviourProp() override;

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void CopySettings(CQBehaviour* source) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    // The model and the light-map model leave the world's queue of the current pass.
    void OnNodeRelease() override;

    // The frame's half: animation, bounds, culling and the draw stages.
    bool GetLocalBounds(float* box, float* radius) override;
    void OnShow(bool show) override;
    void Animate(void* view) override;
    void OnSectorUpdate() override;
    void DrawStage1(void* view) override;
    void DrawStage2(void* view) override;
    void DrawStage3(void* view) override;
    // With its own lights: the world gathers the lights that reach the node into them.
    void SubmitRender() override;
    void OnTransformChanged() override;
    // view: the frustum being drawn. 1 when a part record is visible, else 3.
    int CullTest(void* view, int a, int b) override;

    // The model class follows the slot count and the model kind; the package id is 0 here.
    virtual CQActorInstance* CreateModel(int32_t packageId, const char* name);
    virtual CQGenericResource* CreateCollisionMesh(int32_t packageId, const char* name);
    virtual CQActorInstance* CreateShadowModel(int32_t packageId, uint32_t nameHash);
    virtual CQAnimTreeResource* CreateAnimTree(int32_t packageId, uint32_t nameHash);

    // The three animation steps (each touches only this prop's models), and what follows them.
    virtual void AnimPrepare();
    virtual void AnimEvaluate();
    virtual void AnimBlend();
    virtual void PostAnimate();
    // Around a lit draw in a world that manages lights: the prop's own lights or the world's
    // made active for the node, the shadow projector the node receives, the ambient colour,
    // and the actor library's meshes drawn through its lit programs; after it, the projector's
    // texture and light cleared and the library's switches as they were.
    virtual void BeginLighting();
    virtual void EndLighting();
    // Moves the node to where the model's animation put it (either part may be null): the
    // node's base transform takes them, its tree and the model follow, and the actor's
    // reference frame takes the offset that keeps it where it was. A dynamic body of the
    // node's simulation object is placed with it, its physics held off meanwhile. Only for a
    // model with an actor.
    virtual void SetTransformFromAnimation(const Vector3* position, const Quaternion* orientation);
    // The inverse of the record's matrix, computed only when the record's flag 2 says the
    // cached one is out of date.
    static const Matrix44& CacheActorInverse(Actor* record);

    // The frame's animation step; derived props call it once per update.
    void UpdateModel();
    // With prop flag 0x800 the model's animation step joins the world's animation job: the
    // three steps in the job, the actor library's update on the main thread after it. False
    // when the world takes no more (the caller then animates at once).
    bool DeferAnimationStep();
    static void AnimateSteps(CQBehaviour* owner);
    static void UpdateActorAnimation(CQBehaviour* owner);
    // Once the model has loaded: the draw stages its part sets need (request 0x8 for a first or
    // second set, 0x10 for alpha parts), and the node's bounds. With onlyIfPending only while
    // the matching prop flag is set.
    void RefreshDrawCallbacks(bool onlyIfPending);
    void RefreshNodeBounds(bool onlyIfPending);

    // The package a mode names when the prop must name one itself.
    static int32_t PackageOfMode(int mode, int32_t first, int32_t second);

    uint32_t propFlags = kPropSharedResources | kPropMayDefer;
    uint32_t defaultAnimation = 0;
    uint32_t animDataName = 0;
    uint32_t shadowModelName = 0;
    uint32_t animTreeName = 0;
    uint8_t slotCount = 1;
    uint8_t lightCapacity = 3;
    uint8_t modelPackageMode = 0;
    uint8_t animDataPackageMode = 0;
    uint8_t collisionPackageMode = 0;
    uint8_t shadowPackageMode = 0;
    uint8_t animTreePackageMode = 0;
    CQAnimDataResource* animData = nullptr;
    CQGenericResource* collision[2] = {};
    CQActorInstance* shadowModel = nullptr;  // may be the model itself
    CQAnimTreeResource* animTree = nullptr;
    CQActorInstance* lightMapModel = nullptr;
    // The prop's own lights (prop flag 0x40), made by the world; freed with the prop.
    LightSet* lightSet = nullptr;
    uint16_t locatorCounts[2] = {};
    PropLocator* locators[2] = {};
    uint32_t modelKind = 3;
    // The part records' vertex arrays and vector pairs, freed with the prop.
    void* partBlocks = nullptr;

private:
    // Makes the model (or the light-map model) for a mesh entry and gives it the node.
    CQActorInstance* MakeModelFor(const char* name);
    void ReadPartRecords(CQDataReader& reader, int count);
    void ReadLocators(CQDataReader& reader, int list, int count);
    void* AllocPartBlock(size_t bytes);
    void FreePartBlocks();
    void BindToNode(CQActorInstance* instance);
    // A reflection-only prop draws only while the reflection pass draws.
    bool DrawsInThisPass() const;
    float DrawRadius() const;
    // The actor record's on-screen flag from the render item's visibility result.
    void MarkOnScreen(CQActorInstance* instance) const;
    void ReleaseResources();
    // A set of the light capacity from the world, replacing one of another size.
    void MakeLightSet(CQMode_World* world);
};
