#pragma once
// The model instance: the resource (type 1) through which every placed model is used. When
// its model is loaded it resolves up to five level-of-detail meshes, creates an actor of the
// actor library when the mesh needs one (skinned, several nodes or animation slots asked
// for), and from then on owns that actor: it copies its transform into it, decides each
// frame whether it is updated (level of detail and frame skipping), prepares it and draws
// it. A model may instead stand for many placed parts (merged parts). Animated kinds derive
// from it (animated_instances.h).

#include <cstdint>

#include "engine/animation/actor_library_seam.h"
#include "engine/animation/actor_parts.h"
#include "engine/resources/resource.h"

class CQWorldNode;
class Transform;
class TextureOverrideSet;
struct Frustum;
struct bActor;
struct bActorNode;

constexpr int16_t kResourceTypeVertexBuffer = 29;
constexpr int kMaxLodLevels = 5;

// Kinds.
constexpr uint32_t kInstanceKindAnimTree = 0;
constexpr uint32_t kInstanceKindAnimGraph = 1;
constexpr uint32_t kInstanceKindPlayback = 2;
constexpr uint32_t kInstanceKindPlain = 3;

// State flags.
constexpr uint32_t kInstAnimating = 0x1;
constexpr uint32_t kInstEveryFrame = 0x2;
constexpr uint32_t kInstPoseDirtyOnce = 0x4;
constexpr uint32_t kInstPoseDirty = 0x8;
constexpr uint32_t kInstTransformDirtyOnce = 0x10;
constexpr uint32_t kInstTransformDirty = 0x20;
constexpr uint32_t kInstFirstSet = 0x40;
constexpr uint32_t kInstSecondSet = 0x80;
constexpr uint32_t kInstThirdSet = 0x100;
constexpr uint32_t kInstAnimatedMaterials = 0x200;
constexpr uint32_t kInstMaterialsByTime = 0x400;
constexpr uint32_t kInstHidden = 0x800;
constexpr uint32_t kInstFirstFrame = 0x1000;
constexpr uint32_t kInstPrepared = 0x2000;
constexpr uint32_t kInstTransformCopied = 0x4000;
constexpr uint32_t kInstQueueRequests = 0x8000;
constexpr uint32_t kInstActorNoScale = 0x10000;
constexpr uint32_t kInstShadowVolumes = 0x20000;
constexpr uint32_t kInstPrepareOnScreen = 0x40000;
constexpr uint32_t kInstDefaultByIndex = 0x80000;
constexpr uint32_t kInstAnimDataBound = 0x100000;
constexpr uint32_t kInstNoExtraStages = 0x200000;
constexpr uint32_t kInstInActorPrep = 0x800000;  // listed for the world's "Actor Prep" job
constexpr uint32_t kInstFadingPass1 = 0x1000000;
constexpr uint32_t kInstFadingPass0 = 0x2000000;

// Options.
constexpr uint32_t kOptOwnTransform = 0x1;
constexpr uint32_t kOptLinkAnimData = 0x2;
constexpr uint32_t kOptAnimated = 0x4;
constexpr uint32_t kOptAnimGraph = 0x8;
constexpr uint32_t kOptNoActor = 0x10;
constexpr uint32_t kOptActorNoPalette = 0x20;
constexpr uint32_t kOptMaterialInstancing = 0x40;
constexpr uint32_t kOptActorNoScale = 0x80;
constexpr uint32_t kOptNeverActor = 0x100;
constexpr uint32_t kOptActorNoNodes = 0x200;
constexpr uint32_t kOptMeshesSupplied = 0x400;

// Global values of the fade all instances share: the boot settings set them at start-up.
struct ModelFadeSettings {
    float globalCullSize;  // screen size below 1% of which the fade goes by distance; 0 off
    float nearFade;        // squared distances
    float farFade;
    float fadeFactor;      // 1 / (near - far) when far is above near, else 0
};
extern ModelFadeSettings g_modelFade;
void SetGlobalFadeRange(float inner, float outer);
void SetGlobalCullSize(float size);

// An actor node an attachment resolves by name key at bind.
struct ActorAttachment {
    bActorNode* node;
    uint32_t key;
    uintptr_t user;
    ActorAttachment* next;
};

// The frame an animated actor is placed in, kept as an actor node keeps its own: a local
// matrix and scale, and the offset it takes when the actor is moved to where an animation
// put it (a translation of four floats and a rotation), so that it stays where it was.
struct ActorReferenceFrame {
    Matrix44 matrix = {{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                        {0.0f, 0.0f, 0.0f, 1.0f}}};
    Vector3 scale = {1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 offsetTranslation = {0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion offsetOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
};

class CQActorInstance;
using LodChangeFn = void (*)(CQActorInstance* instance, int newLevel, int oldLevel, uintptr_t user);
using LodSelectFn = int (*)(CQActorInstance* instance, uintptr_t user);
using PrepareFn = int (*)(CQActorInstance* instance, uintptr_t user);

class CQActorInstance : public CQResource {
public:
    CQActorInstance(int32_t packageId, const char* name, int16_t slotCount, uint32_t stateFlags, uint32_t options);
    CQActorInstance(int32_t packageId, uint32_t nameHash, int16_t slotCount, uint32_t stateFlags,
                    uint32_t options);
    ~CQActorInstance() override;

    // The mesh of level 0.
    void* GetData() const override { return const_cast<void*>(meshes[0]); }
    int Fixup(Package* package) override;
    void Unload() override;
    CQResource* Clone(CQResource* target) override;
    void OnDependencyChanged(CQResource* /*handle*/, int /*event*/) override {}

    virtual AnimationLookupFn GetAnimationLookup() const { return nullptr; }
    // Merged parts: the per-view selection; 1 at once when there are none.
    virtual int CollectVisibleParts(int skipFade, const Vector3& camera, const Frustum* frustum,
                                    const uint64_t* viewMasks, float fadeScale);
    // Creates the actor and finishes the bind.
    virtual int BindModel();
    virtual int HasActiveAnimation() const;
    // Whether anything plays on the actor: any slot playing or blending, the default
    // animation included (HasActiveAnimation of an anim-tree instance leaves that out).
    virtual int IsAnimating() const;
    virtual int AnimateActor(float step);
    virtual int AdvanceAnimation(float /*step*/) { return 0; }
    virtual int ApplyAnimation() { return 0; }
    virtual int FinishAnimation(float /*step*/) { return 0; }
    // Main thread, after the frame's animation step: the events the step queued on the actor
    // go to the game.
    virtual void FlushAnimationEvents();
    // Level of detail and frame skipping; 1 when the actor is to be prepared now.
    virtual int ScheduleUpdate(float step);
    virtual int PrepareActor(int force, int onlyIfVisible);
    virtual void SyncTransform(int force, int prepare);
    virtual void UpdateDrawFlags();
    // 1 when the instance is drawn in this view. viewMasks: null, or the view's two masks.
    virtual int TestVisibility(int skipFade, float minRadius, const Vector3& camera, const Frustum* frustum,
                               const uint64_t* viewMasks, float fadeScale);
    virtual void DrawBatches(uint32_t setMask, float minRadius, uintptr_t user);
    virtual void DrawFirstSet(float minRadius, uintptr_t user);
    virtual void DrawSecondSet(float minRadius, uintptr_t user);
    virtual void DrawThirdSet(float minRadius, uintptr_t user);
    virtual void DrawShadowVolumes(int lightKind);
    virtual void CopyPoseFrom(CQActorInstance* source, int force, int copy);
    // The number of materials (room for 64), and the first one when asked.
    virtual int GetMaterialCount(void** first);
    // Appends the materials of the actor's model, every level mesh and every batch group.
    virtual int CollectMaterials(void** out, int max, int count);

    // Levels of detail. 0 (with a message) beyond five levels.
    int AddLodLevel(const char* meshName, float switchDistance, const char* vertexBufferSet);
    // A new level for the mesh hash, named by hash rather than by a mesh name.
    int AddAssetLevel(float distance, uint32_t meshHash) override;
    void SetLodMeshByHash(uint32_t hash, int level);
    void SetLodMesh(const void* mesh, int level, int force);
    int SetLod(int level);
    int ChooseLodForDistance(float distanceSquared);
    int UpdateLod();

    void SetTransform(Transform* transform);
    void SetTextureSet(TextureOverrideSet* set);
    void MarkDirty();
    void SetCurrentPassFlag(int on);
    bool IsInCurrentPass() const;
    void RenderPrimary(float minRadius, uintptr_t user);
    void RenderSecondary(float minRadius, uintptr_t user);
    bActorNode* FindActorNode(uint32_t key);
    ActorAttachment* AddAttachment(uint32_t key, uintptr_t user);
    void ApplyMotionAverage();
    static void ResetActorMotion(bActor* actor);
    // The point scaled by the node's scale and carried through its matrix.
    static void ScalePointThroughNode(Vector3* out, const Matrix44& nodeMatrix, const Vector3& nodeScale,
                                      const Vector3& point);
    // Vertex buffers are looked up only for a set copied from another instance.
    void CopyVertexBufferSet(const VertexBufferSet& source);

    // Merged parts: the array holds count records plus the instance's own, which takes the
    // instance's vertex-buffer set, the world node's key, the actor's (or transform's)
    // scale and the instance's remap record. Null when out of memory or beyond 65534 parts.
    ActorPart* AllocateParts(int count);
    void UpdatePartMatrices();
    // Threads a visible part into its lead group's list for the pass, largest first.
    void ListPart(PartInstance* part, int pass);

    // The parent actor's frame when the actor hangs from one, else its own.
    ActorReferenceFrame& ReferenceFrame() { return parentActor != nullptr ? parentActor->ownFrame : ownFrame; }

    const void* CurrentMesh() const { return currentLevel >= 0 && currentLevel < kMaxLodLevels ? meshes[currentLevel] : nullptr; }
    // The actor's model, else the current level's mesh.
    const void* DrawnMesh() const;
    bool HasParts() const { return partCount != 0; }

    RemapRecord* remap = nullptr;
    uint32_t changeSerial = 0;
    LodChangeFn lodChange = nullptr;
    uintptr_t lodChangeUser = 0;
    LodSelectFn lodSelect = nullptr;
    uintptr_t lodSelectUser = 0;
    PrepareFn prePrepare = nullptr;
    uintptr_t prePrepareUser = 0;
    PrepareFn postPrepare = nullptr;
    uintptr_t postPrepareUser = 0;
    TextureOverrideSet* textureSet = nullptr;
    uint32_t textureSetSerial = 0;
    ActorAttachment* attachments = nullptr;
    void* materialInstances = nullptr;
    void** levelBuffers[kMaxLodLevels] = {};
    void** vertexBufferTable = nullptr;  // one table for every mesh's buffers
    uint32_t meshHashes[kMaxLodLevels] = {};
    const void* meshes[kMaxLodLevels] = {};
    float switchDistances[kMaxLodLevels] = {};
    VertexBufferSet vertexBuffers = {};
    uint8_t updateIntervals[kMaxLodLevels] = {};
    int8_t levelCount = 0;
    int8_t currentLevel = 0;
    uint8_t skipCounter = 0;
    float skippedTime = 0.0f;
    float lastLodDistance = 0.0f;
    float screenSize = 1.0f;
    uint32_t stateFlags = 0;
    uint32_t options = 0;
    float fade = 1.0f;
    float passFade[2] = {1.0f, 1.0f};
    Transform* transform = nullptr;
    bActor* actor = nullptr;
    int16_t slotCount = 0;
    int16_t materialFrame = -1;
    float materialTime = 0.0f;
    float materialSpeed = 1.0f;
    CQWorldNode* worldNode = nullptr;
    // The next instance in the world's queue of the pass (0 or 1) the instance fades in.
    CQActorInstance* passLinks[2] = {};
    uint16_t partCount = 0;
    uint16_t batchGroupCount = 0;
    uint16_t partInstanceCount = 0;
    int16_t firstGroup = -1;
    ActorPart* parts = nullptr;
    PartInstance* partInstances = nullptr;
    Matrix44* partMatrices = nullptr;
    PartTreeNode* tree = nullptr;
    Matrix44* partRenderMatrices = nullptr;  // per pass a pair, behind the tree's leaves
    BatchGroup* batchGroups = nullptr;
    uint32_t kind = kInstanceKindPlain;
    ActorReferenceFrame ownFrame;
    // The actor this one hangs from, or none; whoever links the two unlinks them before the
    // parent goes.
    CQActorInstance* parentActor = nullptr;

protected:
    // Around the preparation of the actor: before the pre-prepare callback, and after the
    // nodes (answers whether the actor's attachments are updated).
    virtual void PrepareBegin() {}
    virtual bool PrepareEnd() { return true; }
    // The last step of AnimateActor: the actor's slots are evaluated and advanced.
    virtual int RunActor(float step);
    void Init(int16_t slots, uint32_t state, uint32_t opts);
    // Renews the change serial (construction, bind, unbind).
    void RenewSerial();
    // Whether the mesh asks for an actor (skinned, several nodes, or slots asked for).
    bool MeshNeedsActor(const void* mesh) const;
    void ApplyTextureSet();
    void FreeBoundBuffers();
    void ResolveVertexBuffers();
    float ComputeFade(const ModelInfo& mesh, const Vector3& camera, const Vector3& point, float minRadius,
                      float scale, float fadeScale, int skipFade);
    void SetStageA(const ModelInfo& mesh);
    void RestoreStageA();
    void DrawStagedSet(uint32_t setMask, uint32_t setFlag, bool stageBAllowed, float minRadius, uintptr_t user);
    void ApplyMaterialAnimation(const void* mesh);
    // Merged parts.
    int CompileParts();
    // Lets go of the compiled parts, their matrices, tree and batch groups.
    void FreeCompiledParts();
    void OrderPartsLikeLeaves(PartLeaf* leaves);
    void FreeParts();
    bool PartsInInstanceSpace() const;
    void DrawPartBatches(uint32_t setMask);
    void DrawPartShadows(uint32_t setMask);
};

// Maps a draw-set mask (or a light kind) to the actor library's set bits.
uint32_t DrawSetBits(uint32_t mask);
