#pragma once
// The world mode: a mode on the mode stack that owns its sectors and, through them, its nodes.
// It loads itself from its world resource in budgeted steps, driven by its load state (the
// reader's status word), then runs its per-frame passes over the sectors in a fixed order.

#include "display/resources/dynamic_vertex_array.h"
#include "engine/core/current_world.h"
#include "engine/core/mode.h"
#include "engine/core/node_reference.h"
#include "engine/registry/data_reader.h"
#include "engine/resources/package_handler.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/render_items.h"
#include "engine/world/world_instance.h"
#include "engine/world/world_reference_data.h"
#include "maths/array.h"

#include <cstdint>

class CQActorInstance;
class AttachmentPool;
class CQBehaviour;
class CameraBehaviourBase;
class CQBehaviourRoom;
class CQCamera;
class CQRenderTargetResource;
class CQSector;
class DataResource;
class WorldReferenceStore;
class CQWorldNode;
struct Frustum;
struct LightSet;
struct WorldVisibility;
struct NodeAttachment;
struct NodeCreationRecord;
struct AllocParams;
struct PackageRecord;
struct SpriteBatchRecord;
struct SpriteRecord;
struct TaskRecord;

// World flags.
constexpr uint32_t kWorldPerSectorPackages = 0x1;
constexpr uint32_t kWorldNoCollisionNodes = 0x2;
constexpr uint32_t kWorldUpdateOnly = 0x2;  // no render and no input callbacks
constexpr uint32_t kWorldLanguageVariants = 0x10;
constexpr uint32_t kWorldNoRender = 0x20;  // as update-only for the callbacks
constexpr uint32_t kWorldPackagesMarked = 0x800;
constexpr uint32_t kWorldClosing = 0x1000;
constexpr uint32_t kWorldOwnPool = 0x2000;
constexpr uint32_t kWorldLightsValid = 0x4000;  // the lighting context holds the last node's lights
constexpr uint32_t kWorldUpdateHalted = 0x20000;
constexpr uint32_t kWorldListenerStays = 0x40000;  // the sound listener does not follow the camera
constexpr uint32_t kWorldReflectionPlanes = 0x200000;
// The world has reflection planes: it allocates reflection targets and renders them each frame.
constexpr uint32_t kWorldHasReflectionPlanes = 0x400000;
constexpr uint32_t kWorldHasNodeReferences = 0x1000000;
// Some world object is of the advert class (class hash kAdvertObjectClass).
constexpr uint32_t kWorldHasAdverts = 0x10000000;
constexpr uint32_t kAdvertObjectClass = 0xf4161eee;
constexpr uint32_t kWorldRoomsRunInstances = 0x20000000;
// The world renders through recorded command buffers: its overlays' designer data carries
// material lists.
constexpr uint32_t kWorldRendersThroughCommands = 0x40000000;

// Load states: the world reader's status word.
constexpr int32_t kWorldLoadWaiting = 0;
constexpr int32_t kWorldLoadLoading = 1;
constexpr int32_t kWorldLoadStopped = 2;
constexpr int32_t kWorldLoadReady = 3;
constexpr int32_t kWorldLoadRunning = 4;
constexpr int32_t kWorldLoadFinishing = 5;
constexpr int kWorldLoadSubSteps = 8;

// Load failures and findings: bits of the world reader's flags word.
constexpr uint16_t kWorldReadCurrentFormat = 0x1;
constexpr uint16_t kWorldReadBinary = 0x2;
constexpr uint16_t kWorldReadOldFormat = 0x10;
constexpr uint16_t kWorldReadResourceMissing = 0x20;
constexpr uint16_t kWorldReadNodeFailed = 0x40;
constexpr uint16_t kWorldReadUnloaded = 0x80;
constexpr uint16_t kWorldReadTooNew = 0x100;
constexpr uint16_t kWorldReadTooOld = 0x200;
constexpr uint16_t kWorldReadReferencesCancelled = 0x400;

// Load stages of the sectors: 0 to 9, with every sector linked before the link stage.
constexpr int32_t kWorldFirstStage = 0;
constexpr int32_t kWorldLinkStage = 8;
constexpr int32_t kWorldLastStage = 9;
// Unloading starts two stages below the first.
constexpr int32_t kWorldUnloadFirstStage = -2;

constexpr int32_t kWorldPackagePriority = 4;
constexpr int kWorldExtraPackages = 6;
constexpr int kWorldExtraListLength = 128;
constexpr int kWorldFixupTimeDefault = 85;

// World phases: idle between frames, the frame steps 0 to 8 while a frame runs.
constexpr int32_t kWorldPhaseIdle = 11;
constexpr int32_t kWorldPhaseSectorUpdateBegin = 0;
constexpr int32_t kWorldPhaseLateSectorUpdate = 1;
constexpr int32_t kWorldPhasePostSectorUpdate = 2;
constexpr int32_t kWorldPhaseDraw = 4;
constexpr int32_t kWorldPhaseNodeUpdate = 7;
constexpr int32_t kWorldPhaseGather = 8;
constexpr int32_t kWorldPhaseLastFrameStep = 8;

constexpr int kWorldFolderLength = 128;
constexpr int kWorldNameWorkLength = 256;
// The world's package-slot name keeps this many characters of the world name before "world";
// the second slot name is cut to kWorldSlotNameCut.
constexpr int kWorldSlotNameStem = 26;
constexpr int kWorldSlotNameCut = 31;
constexpr uint32_t kNodeTransferGrowth = 20;
constexpr int kWorldNameLength = 64;
constexpr int kWorldSlotNameLength = 64;
// The second slot's name as the world file gives it is cut to this many characters.
constexpr int kWorldSecondSlotNameRead = 58;
constexpr int kWorldAudioNameLength = 32;
// Package-slot kinds: 2 and 4 reserve the slot (4 as one block), 3 only names it.
constexpr int32_t kSlotReserve = 2;
constexpr int32_t kSlotNamed = 3;
constexpr int32_t kSlotReserveOneBlock = 4;
inline bool SlotKindReserves(int32_t kind)
{
    return kind == kSlotReserve || kind == kSlotReserveOneBlock;
}
// Sector names as the world file stores them.
constexpr int kSectorNameReadLength = 36;
// The class of a node's simulation object.
constexpr const char* kSimulationObjectClass = "korvex::engine::SimulationObjectBase";
// Life flag of a node whose designer class was named but not known.
constexpr uint8_t kNodeClassUnknown = 0x8;

// Most world objects one world file may list.
constexpr int32_t kWorldObjectsMax = 65536;

struct EntityDataObject;

// A world object: its name hash and the entity-data object that holds its values (none when
// its class was not known). The table is sorted by name hash.
struct WorldObjectEntry {
    uint32_t nameHash = 0;
    EntityDataObject* object = nullptr;
    // The name hash of the object's entity class and its instance's type hash (0 without an
    // object).
    uint32_t classHash = 0;
    uint32_t typeHash = 0;
    // The class record the object's values were laid out by, one reference held while the
    // object lives: only it says which of those values own memory when the object goes.
    CQEntityClass* objectClass = nullptr;
};

// The model instances fading in one pass, linked through their link of that pass; each holds
// one reference while queued.
struct ActorPassQueue {
    CQActorInstance* head = nullptr;
    CQActorInstance* tail = nullptr;
    int32_t count = 0;
};
// A draw pass of a derived world: its flags and a value of the world's own.
struct WorldPassEntry {
    uint32_t flags;
    uint32_t value;
};
constexpr uint32_t kRenderPassLit = 0x2;    // items set the ambient light of their room or sector
constexpr uint32_t kRenderPassDrawn = 0x4;
// Light management mode in which lights are chosen per node, not per room or sector.
constexpr int32_t kLightsPerNode = 2;

// A model that takes another's pose before it is prepared.
struct PosePair {
    CQActorInstance* target;
    CQActorInstance* source;
};
// A model in the frame's animation list. Without an owner the job runs the model's
// AnimateActor with the frame step and the main thread its FinishAnimation; with one, the
// owner's own animate step runs in the job and its finish step on the main thread afterwards,
// in list order.
struct DeferredAnimation {
    CQActorInstance* instance;
    CQBehaviour* owner;
    void (*animate)(CQBehaviour* owner);
    void (*finish)(CQBehaviour* owner);
};
// A shadow-map buffer the world lends its projectors: a render target of the name the world
// file gives, in use while a projector holds it.
struct ShadowMapBuffer {
    uint32_t flags = 0;
    CQRenderTargetResource* resource = nullptr;
};
constexpr uint32_t kShadowBufferInUse = 0x1;
// Scratch of the lending: a projector of the world still holds the buffer.
constexpr uint32_t kShadowBufferHeld = 0x2;
// At most this many animation task records join the frame's animation job.
constexpr int kWorldAnimationTasks = 16;

// At most this many queued instances are sorted by depth per walk of a queue.
constexpr int kSortedQueuedActors = 256;
using QueuedActorFunction = void (*)(CQActorInstance* actor, void* user);
// 1 while the world's props draw its queued instances.
extern int g_drawingQueuedActors;

// A render callback the world file gives: its priority, its callback flag (1 or 2) and the
// action list it runs.
struct RenderCallbackRecord {
    uint8_t priority = 0;
    int32_t flag = 1;
    CQActionListEntry* list = nullptr;
};

// One of the world's viewports: its display context (a reference held), the camera behaviour
// shown in it, the room its camera was last found in and its flags.
struct WorldViewport {
    CQDisplayContext* displayContext = nullptr;
    CameraBehaviourBase* camera = nullptr;
    CQBehaviourRoom* room = nullptr;
    uint32_t flags = 0;  // 0x8: a designer placed its area
};
constexpr int kWorldViewportCount = 4;

class CQMode_World : public CQMode, public PackageOwner {
public:
    explicit CQMode_World(const char* name) : CQMode_World(0, name) {}
    // Flags are the world flags its creator gives.
    CQMode_World(uint32_t flags, const char* name);
    ~CQMode_World() override;

    // Registered by name with the modes, made with flags 0 and the name "CQMode_World".
    static void RegisterClass();

    // Start: the contexts, then the requests for the world resource and the reference data.
    int OnPush(int argument) override;
    void OnPopped(int argument) override;
    void Update() override;
    void Render() override;

    int32_t LoadState() const { return reader.status; }
    void SetLoadState(int32_t state) { reader.status = state; }
    // Stops the load in state 2 with the reader flag, printing one message that begins with
    // the failing step's name and names the world and the flag.
    void StopLoad(const char* step, uint16_t readerFlag);
    // True when the reader can go no further: its data ran out, the load stopped, or (in
    // binary data) a value of another type stood where one was asked for, which leaves the
    // reader where it was; that last stops the load for the step named.
    bool ReadingBroken(const char* step);

    // The load steps, one per frame by load state.
    virtual void WaitForResource();
    virtual void LoadStep();
    virtual int FinishLoading();
    virtual void OnLoadStopped() {}
    // Sub-step 0 and 1: the file's header and its body (1 when the body is done).
    virtual int ReadWorldHeader();
    virtual int ReadWorldBody();
    void ReadWorldSection();
    void ReadSectorSection();
    void ReadWorldObjects();
    void ReadNodeReferences();
    void ReadEntityInstanceList();
    // Frees what the world objects' values own, deletes the objects and empties their table.
    void ReleaseWorldObjects();
    void ReleaseOwnBehaviours();
    // The world object of that name hash (binary search), or null.
    const WorldObjectEntry* FindNamedObject(uint32_t nameHash) const;
    // A node tree of the file under the parent (none: the sector's top level).
    void ReadNodes(CQWorldNode* parent, CQSector* sector, CQBehaviour* room);
    virtual CQSector* CreateSector(const char* name, CQEntityClass* instance);
    // Hook for derived worlds: a node for a kind the file names; none by default.
    virtual CQWorldNode* CreateNodeForKind(int32_t kind, uint32_t nameHash, CQEntityClass* instance,
                                           uint32_t kindNameHash, uint32_t classHash);
    virtual void OnHeaderRead() {}
    // Sub-step 4: the sectors through the stages; 1 when every stage is done.
    virtual int StageSectors();
    virtual void OnSectorResource(CQSector* sector);
    virtual int SetSectorStage(int stage, CQSector* sector);
    virtual void OnLoadStage(int /*stage*/) {}
    // Sub-step 5: the extra packages of the world file; 1 when they are all there.
    int RequestListedPackages();
    // Each world object's step for a load stage, with its class's shared instance.
    void RunWorldObjectStage(int stage);
    // The world objects acquire (or release) what their values name, each through its own
    // class's shared instance; an object's second package id is its node's sector's.
    void ActivateWorldObjects(int32_t firstPackage);
    void DeactivateWorldObjects();
    // Calls fn(entry, instance) for each world object with its class's shared instance.
    template <typename Fn>
    void EachWorldObjectWithClass(Fn&& fn);
    // Undoes what linking the sectors did: the nodes, the world instance and the world objects
    // let go of what they acquired, while the reference data still holds their classes.
    void DeactivateLinked();
    // Keeps the run-time packages named (at most six), releases the others and asks for the
    // names not held yet.
    void SetExtraPackages(const char* const* names, int count);
    // The packages a designer names for the world's sounds; the world keeps them as its
    // run-time packages.
    virtual void RequestSectorPackages(const char* const* names, int count) { SetExtraPackages(names, count); }
    // Sub-step 6: the vertex arrays, the reserved package slots, the requests for the sector
    // packages the load waits for, the current sector and what the world's flags ask for.
    virtual void AllocateFrameData();
    // The reserved groups of the world's slots: its first sector's, the other sectors' and
    // the audio packages'.
    void ReservePackageSlots();
    // Asks for the packages the end of the load waits for: with per-sector packages each
    // wanted sector's, else the first sector's, which holds every sector's data.
    void RequestWantedSectorPackages();
    // 1 when every package the world waits for is there; outside the running state, without
    // wait, 0 at once.
    virtual int UpdateLoading(int wait);

    // The per-frame passes of the running state, in this order through Step.
    // Every active instance not placed yet is asked whether it has loaded; once it has, it is
    // placed.
    virtual void UpdateWorldInstances();
    virtual void BeginSectorUpdate();
    // The deferred animation: the job "Animation Update Eval Blend Prep" on the main task
    // pool runs the animation step of every instance in the animation list (the main thread
    // helping), then the main thread finishes each in list order; the list is emptied and the
    // listed actors are prepared.
    virtual void AnimationPrep();
    virtual void UpdateSectorConditions();
    virtual void UpdateNodes();
    virtual void LateSectorUpdate();
    virtual void PostSectorUpdate();
    void Step();
    // Render hooks of the waiting, stopped and loading states.
    virtual void RenderWaiting() {}
    virtual void RenderStopped() {}
    virtual void RenderLoading() {}
    // The running state's draw: for each used viewport (viewport 0 when none is marked) and
    // each eye of the display output, gather; every eye but the second also draws.
    virtual void DrawFrame();
    // After a viewport's passes: the overlays of every shown, enabled overlay set of the
    // drawable sectors are drawn over the scene, by the sets' draw layers and the overlays'
    // priorities (the overlay sets' draw port).
    void DrawOverlaySets();
    // Calls `visit` on each set DrawOverlaySets draws, in set order: sector by sector, each
    // sector's overlay sets in its kind order.
    using OverlaySetVisitor = void (*)(CQBehaviour* set, void* user);
    void VisitDrawnOverlaySets(OverlaySetVisitor visit, void* user);
    // The gather of the current viewport and eye: visibility when no pass left results, then
    // the sector passes that register the visible nodes' render items.
    virtual void GatherVisible();
    // The portal walk and static-node passes for the viewport, from the display's camera.
    virtual void ComputeVisibility(int viewport);
    // The draw of the current viewport and eye: the items once without passes, else once per
    // drawn pass that the world enables, each pass ended.
    virtual void DrawPasses();
    virtual int IsPassEnabled() { return 1; }
    virtual void EndPass() {}
    // Follows the current camera into the rooms it entered through passable portals.
    virtual void TrackCameraRoom();
    // The view records and plane pool of a world that draws; made once.
    void AllocateVisibility();
    // After the gather: each visible prop's model follows its node, and the models not
    // prepared yet are listed and prepared (`ActorPrep`).
    virtual void CollectVisibleActors();
    // The job "Actor Prep" on the main task pool prepares every listed model (the main thread
    // helping); then each pose pair's target copies its source's pose and is prepared on the
    // main thread. Both lists are emptied.
    virtual void ActorPrep();
    // Before the viewports: each enabled shadow-map projector used this frame or the last
    // holds a buffer (the first free one) and renders into it once its target is bound; one
    // unused longer gives its buffer back. Pass 0's queued instances are let go after, and
    // the current pass becomes 1.
    virtual void PrepareShadowProjectors();
    // Each dynamic environment map renders, seen from the current camera, else viewport 0's;
    // the camera current before is current again after and returned.
    virtual CQCamera* SelectCurrentCamera();
    // The shadow-map buffers: `count` handles of the target named by the hash, all free
    // (none for a count below 1 or hash 0); bound to the package given and filed with the
    // resource manager, each after the first with a target of its own; taken out of the
    // manager; released.
    void CreateShadowBuffers(int32_t count, uint32_t targetHash);
    void BindShadowBuffers(int32_t packageId);
    void ReleaseShadowBuffers();
    // When the world's resources go: the shadow-map buffers leave the resource manager and
    // the world's designer data lets go of what it acquired.
    virtual void ReleaseResources();
    // A task record of its own pool queued at position 0 while the frame's animation job
    // runs, then taken back; the world gives it back to its pool when it goes. 0 when all 16
    // are taken or the record is null.
    int AddAnimationTask(TaskRecord* task);

    // A behaviour defers its model's animation step to the frame's job; 0 when the list is
    // full (the caller then animates at once) or the world does not draw.
    int DeferAnimation(CQActorInstance* instance);
    int DeferAnimation(const DeferredAnimation& entry);
    // The target takes the source's pose before it is prepared; 0 when the list is full.
    int AddPosePair(CQActorInstance* target, CQActorInstance* source);

    // Static visibility: the visibility pass of viewport 0 from the camera as it stands now,
    // run as a task of the visibility pool while the main thread goes on. It can start when
    // the world draws, has its task record, the pool is not in a pass and no results wait.
    virtual bool CanStartVisibility();
    // The world when the task was queued, else null. Between this and Render the world's
    // nodes, sectors and render items belong to the task: the main thread leaves them alone.
    virtual CQMode_World* StartStaticVisibility();
    // Render's wait: helps the visibility pool until its pass is done, takes the task record
    // back, then tells on the main thread the behaviours of the render items the task added.
    void FinishStaticVisibility();
    // The instances the task put in a pass are queued (with their references); the gather
    // does it after its flush.
    void QueueTaskActors();
    // Waits for the task's pass, then gives the record back to its pool with the mode.
    void ReleaseStaticVisibilityTask(int mode);

    // The queue of model instances fading in the current pass (pass 0 while shadow maps are
    // prepared, 1 otherwise). Off the main thread the queueing waits for the main thread.
    void QueueActorForPass(CQActorInstance* actor);
    bool IsActorQueued(const CQActorInstance* actor) const;
    // Takes every instance out of the current pass's queue, clearing its pass flag and
    // dropping the queue's reference.
    void FlushQueuedActors();
    // Takes the instance out of the current pass's queue, the others keeping their order, and
    // drops the queue's reference; nothing when it is not queued.
    void RemoveQueuedActor(CQActorInstance* actor);
    // The props of the queued instances draw them: those among the first 256 of the queue
    // whose nodes are renderable go last, sorted by depth, farthest first; the rest of the
    // queue before them in queue order. The function, when given, is called with each instance before its prop draws.
    void ForEachQueuedActor(QueuedActorFunction function, void* user);

    // Viewports. Enabling viewport 0 shares the mode's display context; the others get their
    // own. Enabling a viewport twice changes nothing.
    void EnableViewport(int n);
    // Puts a camera behaviour (or none) into viewport n. The camera it replaces is
    // deactivated; without enabled viewports the mode's camera context follows. The camera in
    // viewport 0 decides the current room, else the current sector.
    void SetCamera(CameraBehaviourBase* camera, int n);
    // The camera of viewport n's camera behaviour; null without one.
    CQCamera* ViewportCamera(int n) const;
    // The camera of viewport n's camera behaviour, else the engine's current camera.
    virtual CQCamera* GetViewportCamera(int n);
    CQCamera* GetCamera(int n) { return GetViewportCamera(n); }
    // Sets up viewport n's display context (the mode's when it has none) for the frame, with
    // skipClear when mode is 1, and builds the camera's matrices (given, else the viewport's,
    // else the current one).
    virtual void UpdateViewport(int n, CQCamera* camera, int mode);
    // Releases the viewports' display contexts and clears the mask.
    void ReleaseViewports();

    // Where the view is: the current sector (its environment applied to the display context,
    // blended over its blend time unless it is the first) and the current room (its exit and
    // enter lists, its sectors wanted, its environment). 1 when it changed.
    virtual int SetCurrentSector(CQSector* sector);
    virtual int SetCurrentRoom(CQBehaviourRoom* room);
    virtual void ApplyRoomEnvironment();
    // Sectors the room lists, and those always wanted, are switched on; the other sectors of
    // the room's own world off. Nothing for a room that lists none.
    virtual void ApplyRoomSectors(CQBehaviourRoom* room);
    // The room's world instances run, the others stop: an active instance stays while the
    // room names it or holds one of its sectors, else it is stopped and parked; each name
    // the room gives is then restarted from the parked ring, or made and started. Nothing
    // for a room that names none.
    virtual void ProcessWorldInstances(CQBehaviourRoom* room);
    // Places the instance and switches its sectors on.
    virtual void PlaceWorldInstance(WorldInstance* instance);
    virtual void StopWorldInstance(WorldInstance* instance);
    // Cancels every instance of both rings (placed sectors go back to their sub-worlds,
    // sub-worlds leave the stack) and frees their elements.
    void ReleaseWorldInstances();

    // The per-frame vertex arrays: the first (format 1) and the second (format 0) are the
    // world's own when it has them, else the application's. Space for n vertices (at least
    // one) and the free count, or null; appending draws the vertices written there.
    void* GetVertexSpaceFormat1(uint32_t* freeCount, uint32_t n);
    void* GetVertexSpace(uint32_t* freeCount, uint32_t n);
    void AppendVerticesFormat1(uint32_t count, int primitiveType);
    void AppendVertices(uint32_t count, int primitiveType);
    // The same on the current array (none: no space, nothing drawn).
    void* GetCurrentVertexSpace(uint32_t* freeCount, uint32_t n);
    void AppendCurrentVertices(uint32_t count, int primitiveType);
    DynamicVertexArray* FirstVertexArray();
    DynamicVertexArray* SecondVertexArray();
    // Both of the world's own arrays back to their start.
    void ResetVertexArrays();

    // When the sectors' lists changed: every sector refreshed, their summaries OR-ed.
    void RefreshSectors();
    // 1 when some sector has a behaviour of the kind.
    int HasListItems(int kind) const;
    int IsFogEnabled() const;
    // The allocation parameters for objects of the class; derived worlds may choose others.
    virtual void GetAllocParams(uint32_t classHash, AllocParams* out);
    void GetInstanceAllocParams(const CQEntityClass* instance, AllocParams* out);

    // Appends the sector to the sector list; the first sector appended becomes the first.
    void AddSector(CQSector* sector);
    // Takes every entry of the sector out of the list; forgets it as first or current sector.
    void RemoveSector(CQSector* sector);
    uint32_t SectorCount() const { return sectors.Count(); }
    CQSector* SectorAt(uint32_t index) const { return sectors[index]; }

    // True while a frame step runs: nodes given up then wait in the pending-delete list.
    bool InFrameStep() const { return phase >= kWorldPhaseSectorUpdateBegin && phase <= kWorldPhaseLastFrameStep; }
    // Releases the queued nodes, newest first; nodes queued meanwhile are released too.
    void ProcessDeleteQueue();

    // Naming: "folder\\name" (or the name alone) lower-cased and split at its last slash or
    // backslash into the world name (63 characters), the folder (its trailing separators
    // dropped) and the two package-slot names (the world's: 26 characters and "world"; the
    // second: 31). The third value is not used.
    void SetWorldName(const char* name, const char* folderName, int unused);
    // A world without a file: `count` empty sectors ("World", then "CodeCreatedSector001"
    // and on), running at the next Update.
    void CreateCodeWorld(int count);
    // A node moved between sectors of different home worlds: the first such move of a node
    // records where it came from; the move that brings it home again drops the record.
    void TrackNodeTransfer(CQWorldNode* node, CQSector* oldSector, CQSector* newSector);
    // Every recorded node that came from the sub-world, or now sits in one of its sectors,
    // goes back into its home sector.
    void SendNodesHome(CQMode_World* subWorld);
    void ClearNodeTransfers();
    // Takes every node back down through the load stages, lets the packages and package
    // slots go, destroys the sectors the world made and frees what loading and running
    // built, so that the world can load again or go.
    void Unload();
    virtual void OnUnloadStage(int /*stage*/) {}

    // The world's node of that name hash (scope 0), or null.
    virtual CQWorldNode* FindNodeByHash(uint32_t nameHash);
    // Lookups by name hash: through the name tree (scopes 0-5 anywhere, 6-13 by the scoped
    // search), or, while the tree is empty, by walking every sector's eight lists (any
    // scope). Hash 0 finds nothing; the found node's sector goes to outSector when given.
    CQWorldNode* FindNodeByHash(uint32_t nameHash, CQSector** outSector, CQWorldNode* start, int scope);
    // Scopes: 0-5 anywhere, 6 the start node, 7 its parent, 8 its first child's next sibling,
    // 9-11 the nearest ancestor with a prop, trigger or reference point, 12 a random child,
    // 13 the node resolver; none above 13 or, for 6-12, without a start node.
    CQWorldNode* FindNodeInScope(int scope, uint32_t nameHash, CQWorldNode* start);
    CQWorldNode* FindNodeByName(const char* name, CQSector** outSector);
    CQSector* FindSectorByHash(uint32_t nameHash) const;
    CQSector* FindSectorByName(const char* name) const;
    // The next node of the class in sector order after `after` (from the first sector
    // without); sectors before the one holding `after` are never searched. Class hash 0 with
    // exact matches nodes without an entity class; without exact every node.
    CQWorldNode* FindNodeOfClass(uint32_t classHash, int exact, CQWorldNode* after);
    // The folder the world's packages are named from: empty, or ending in a backslash. Every
    // sector renames its package from it.
    void SetWorldFolder(const char* folder);
    CQBehaviour* FindBehaviourOnNode(uint32_t nameHash, uint8_t kind, CQWorldNode** outNode);
    CQBehaviour* FindBehaviourOnNamedNode(const char* name, uint8_t kind, CQWorldNode** outNode);
    // Empties the name tree, clearing every node's tree links (the world goes; its nodes may
    // outlive it).
    void DetachNameTree();
    // Releases the block of names `BuildNameTree` made.
    void ReleaseNameIndex();
    // Puts the node in the name tree: the root when the tree is empty and the world holds no
    // other node (with others and no tree the lookups go on walking the sector lists).
    void AddToNameTree(CQWorldNode* node);
    // Files every node of every sector into the name tree, then rebuilds it balanced. 1 when
    // the shared scratch array served, 2 when the rebuild had its own, 0 when there was
    // nothing to balance (or no memory, leaving the tree as inserted).
    int BuildNameTree();
    // A node made at run time from the record, named, under the parent (else at the top level
    // of the sector, else of the first sector), in the name tree, brought up to the world's
    // stage. Flags: 0x1 a fresh entity-class instance instead of the shared one; 0x2 the
    // behaviours do not read the record. Null without a record, a sector or a node.
    CQWorldNode* CreateNode(CQSector* sector, CQWorldNode* parent, const char* name, uint32_t classHash,
                            uint32_t behaviourClass, const NodeCreationRecord* record, uint32_t flags,
                            CQEntityClass* instance);

    // Attachment records: from the current pool (none without one or when it is full), the
    // world stored as their owner; given back to the pool that holds them.
    NodeAttachment* AllocAttachment();
    void FreeAttachment(NodeAttachment* record);
    // A pool of that many records, added to the list and made current; null when none can be
    // had.
    AttachmentPool* CreateAttachmentPool(int32_t capacity);
    // Once a frame after the transforms: every attached node of every pool, parents first.
    void UpdateAttachmentPools();
    void ReleaseAttachmentPools();

    // Render items: adds or refreshes an item for every kind the node draws; removes them all.
    void RegisterNodeRenderItems(CQWorldNode* node, int8_t recordA, int8_t recordB);
    void RemoveNodeRenderItems(CQWorldNode* node);
    // The node's behaviours hear of its new item of that kind (later, on the main thread,
    // when the static-visibility task added it).
    void TellRenderItemAdded(CQWorldNode* node, int kind);
    // The entry's key, 0 when the table is full; key 0 asks for a fresh one.
    int32_t AddRenderCallback(int8_t priority, RenderCallbackFunction function, void* user, uint8_t flags,
                              int32_t key);
    // 1 when an entry was removed.
    int RemoveRenderCallback(int32_t key);
    // Light sets. A new set (zeroed, fresh) for that many lights with the fade step; null
    // without memory. Reset empties a set so that its next gathering takes lights at full
    // weight.
    virtual LightSet* CreateLightSet(uint8_t maxLights, uint8_t fadeStep);
    virtual void ResetLightSet(LightSet* set);
    // Chooses the lights that reach the node (none: the current camera) for the set, of the
    // light groups in the mask; a light outside the view volume (when given) is left out.
    // The set's count.
    virtual int GatherLights(CQWorldNode* node, LightSet* set, uint16_t groupMask, const Frustum* volume);
    // Switches the lighting context's lights off, then on those of the set (none: none) that
    // light the node (none: all of them).
    virtual void UpdateLights(LightSet* set, CQWorldNode* node);
    // The ambient colour at the node (none: at the camera): its room's light matrix or own
    // colour, else its sector's, else the first sector's.
    virtual void GetAmbientColour(CQWorldNode* node, uint8_t* out);
    void ApplyAmbientLight(CQWorldNode* node);
    // The world's set made the lighting context's lights for the node, unless they already
    // are (the same node served last and the lights still valid).
    void UpdateGlobalLightsForNode(CQWorldNode* node);

    // A sector is active for the passes when it is in the active set and, with the package
    // rule, not waiting for its package.
    static bool IsSectorActive(const CQSector* sector, bool packageRule);
    // The OR of the sectors' list state unions, each sector refreshed first.
    uint32_t SectorSummaryFlags();
    // The item list ("maxvisiblenodes") and callback table ("rendercallbacks") of a world
    // that draws.
    void AllocateRenderLists();

    uint32_t worldFlags = 0;
    int32_t phase = kWorldPhaseIdle;
    char folder[kWorldFolderLength] = {};
    char worldName[kWorldNameLength] = {};
    CQSector* firstSector = nullptr;
    CQSector* currentSector = nullptr;
    CQNodeHandle pendingDelete = kNoNode;
    // Set whenever a sector's node lists change; `RefreshSectors` clears it.
    int32_t listsChanged = 1;
    // The OR of the sectors' summaries as `RefreshSectors` last found it.
    uint32_t sectorSummary = 0;
    // Reserved-group kinds and slot names of the first and the other sectors' packages.
    int32_t reservationKinds[2] = {};
    char slotNames[2][kWorldSlotNameLength] = {};
    // Sectors listed by the current room; null with a count of 0 when no room is current.
    bool hasCurrentRoom = false;
    CQSector* const* currentRoomSectors = nullptr;
    int32_t currentRoomSectorCount = 0;
    // The root of the world's name tree, none while it is empty.
    CQNodeHandle nameTreeRoot = kNoNode;
    // The rebuilt tree's names in one block, laid out level by level (the root, then each
    // level in order), so that a lookup's upper levels share a few cache lines where the
    // tree's walk misses at every level. `BuildNameTree` makes it; it answers only while no
    // name tree has changed since (`changes`).
    struct NameIndex {
        struct Entry {
            CQWorldNode* node;
            CQNodeHandle handle;  // its page must still be there
        };
        uint32_t* hashes = nullptr;  // [1, count]
        Entry* entries = nullptr;  // [1, count], beside their hashes
        uint32_t count = 0;
        uint64_t changes = 0;
    };
    NameIndex nameIndex;
    // Answers scope 13 of the lookups: (name hash, start node, user value).
    CQWorldNode* (*nodeResolver)(uint32_t nameHash, CQWorldNode* start, void* user) = nullptr;
    void* nodeResolverUser = this;
    // The world's reference data: the entity-class instances its designer data names.
    // The world's own reference data, bound to its reference package while the world is
    // pushed; `referenceData` is the store the world reads with (its own unless replaced).
    WorldReferenceData references;
    WorldReferenceStore* referenceData = &references;

    // The reader of the world file: its status word is the load state, its flags word holds
    // the load's findings and failures.
    CQDataReader reader;
    bool stopReported = false;
    int32_t loadSubStep = 0;
    int32_t loadStage = kWorldFirstStage;
    uint32_t sectorCursor = 0;
    int32_t sectorsLinked = 0;
    // Milliseconds a load step may take in one frame; 0 or less means no limit.
    float fixupBudgetMs = 0.0f;
    // The world resource and the packages the world asked for.
    DataResource* worldResource = nullptr;
    PackageRecord* worldPackage = nullptr;
    PackageRecord* referencePackage = nullptr;
    char extraPackageList[kWorldExtraListLength] = {};
    PackageRecord* listedPackages[kWorldExtraPackages] = {};
    // Packages the game asks for while the world runs (`SetExtraPackages`).
    PackageRecord* runtimePackages[kWorldExtraPackages] = {};
    // The world's entity-class instance, read with the header.
    CQEntityClass* worldInstance = nullptr;
    // Set while the world instance and the world objects hold what linking acquired.
    bool worldInstanceActive = false;
    bool worldObjectsActive = false;
    int32_t poolSizeThousands = 0;
    int32_t poolSize = -1;
    float headerFloats[2] = {640.0f, 480.0f};
    // The "World" section's values.
    int32_t declaredSectorCount = 0;
    int32_t secondSlotCount = 0;
    int32_t slotSizes[2] = {};
    uint32_t reservationHeapHashes[2] = {};
    int16_t attachmentCount = 0;
    // The attachment pools and the current one, which hands out new records.
    CQArray<AttachmentPool*, ArrayAllocDefaultHeap> attachmentPools;
    AttachmentPool* attachmentPool = nullptr;
    // Sprite-batch tables: counts of the first table, of sprites and of batches, and the
    // cursors the sectors advance as they fill them.
    int32_t spriteTableCounts[3] = {};
    uint32_t spriteBatchCursor = 0;
    uint32_t spriteCursor = 0;
    // The batch and sprite tables in one block (none while the first count is 0); the
    // sectors' sprite-batch behaviours point into it.
    void* spriteStorage = nullptr;
    SpriteBatchRecord* spriteBatchTable = nullptr;
    SpriteRecord* spriteTable = nullptr;
    // The class of the behaviour the loader makes for a sector's sprites.
    char spriteBatchClassName[64] = "CQBehaviourSpriteBatches";
    float worldFloat = 0.0f;
    int32_t secondDisplay = 0;
    int32_t vertexArraySizes[2] = {};
    int32_t lightSetSize = 0;
    int32_t audioKind = 0;
    char audioPackageName[kWorldAudioNameLength] = {};
    int32_t audioSlotCount = 0;
    int32_t audioSlotSize = 0;
    // The world file's render callbacks (action lists), apart from the run-time table.
    CQArray<RenderCallbackRecord, ArrayAllocDefaultHeap> fileRenderCallbacks;
    // The sectors the world file made; they go with the world.
    CQArray<CQSector*, ArrayAllocDefaultHeap> madeSectors;
    int32_t shadowBufferCount = 0;
    uint32_t shadowTargetHash = 0;
    CQArray<ShadowMapBuffer, ArrayAllocDefaultHeap> shadowBuffers;
    float worldFloats[6] = {};
    CQArray<WorldObjectEntry, ArrayAllocDefaultHeap> worldObjects;
    // Node-reference records read.
    int32_t nodeReferencesRead = 0;
    // Behaviours the world file made for nodes it could not find; they go with the world.
    CQArray<CQBehaviour*, ArrayAllocDefaultHeap> ownBehaviours;

    // Drawing: the viewport being drawn, the frame tag of the last visibility pass, the
    // camera position (unknown until set), the camera's room, the visible items and the
    // render callbacks.
    int32_t currentViewport = 0;
    // Bit n: viewport n is in use (0: only viewport 0 is drawn).
    int32_t viewportMask = 0;
    WorldViewport viewports[kWorldViewportCount];
    // The world's own vertex arrays (capacity 0: none of that kind) and the one in use (its
    // own second array, else the application's).
    DynamicVertexArray vertexArrays[2];
    DynamicVertexArray* currentVertexArray = nullptr;
    int32_t frameTag = 0;
    // The view records, plane pool and visible sectors of the last visibility pass.
    WorldVisibility* visibility = nullptr;
    Vector3 cameraPosition = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 1.0f};
    CQBehaviour* currentRoom = nullptr;
    RenderItemList renderItems;
    RenderCallbackTable renderCallbacks;
    // Draw passes: none unless a derived world fills them; the pass being drawn.
    CQArray<WorldPassEntry, ArrayAllocDefaultHeap> renderPasses;
    const WorldPassEntry* currentPass = nullptr;
    uint8_t currentPassIndex = 0;
    // "managelights".
    int32_t lightManagement = 0;
    // The camera's lights for the world's global lighting; none when the world file asks for none.
    LightSet* lightSet = nullptr;
    // The node the lighting context's lights were last chosen for (none: the camera).
    CQCheckedNodeHandle lastLitNode = kNoNodeHandle;
    // The camera's ambient colour, chosen with its lights; lit props that take no colour of
    // their own are drawn with it.
    uint8_t ambientColour[3] = {};
    // The "Static Visibility" record of the visibility pool (none without task pools).
    TaskRecord* staticVisibilityTask = nullptr;
    TaskRecord* animationTasks[kWorldAnimationTasks] = {};
    int32_t animationTaskCount = 0;
    ActorPassQueue actorQueues[2];
    // Reserved with the render items ("maxvisiblenodes"; the pairs half of it) and never
    // grown during a frame.
    CQArray<CQActorInstance*, ArrayAllocDefaultHeap> actorPrepList;
    CQArray<PosePair, ArrayAllocDefaultHeap> posePairs;
    CQArray<DeferredAnimation, ArrayAllocDefaultHeap> animationList;
    // The world instances the rooms started, and those they stopped, kept for a restart.
    WorldInstanceRing activeInstances;
    WorldInstanceRing parkedInstances;
    // Nodes outside their home world, each with the sector it came from.
    CQArray<NodeTransferEntry, ArrayAllocDefaultHeap> nodeTransfers;

private:
    // Milliseconds since the tick count.
    static float MsSince(uint64_t startTicks);
    bool OverBudget(uint64_t startTicks) const;
    void ReleaseWorldPackage();
    // Fills the tables from the next batches and makes their node (*made, not yet placed).
    int ReadSpriteBatches(CQSector* sector, int32_t batches, CQWorldNode** made);
    void AllocateSpriteStorage();
    void FreeSpriteStorage();
    CQWorldNode* CreateFileNode(const char* kindName, const char* className, int32_t allocationFlag,
                                CQEntityClass* instance);
    // 0 when reading must stop.
    int ReadExtraBehaviours(CQWorldNode* node);

    CQArray<CQSector*, ArrayAllocDefaultHeap> sectors;
};

// The current world as a world mode: only CQMode_World sets mode flag 8.
inline CQMode_World* GetCurrentWorld()
{
    return static_cast<CQMode_World*>(g_currentWorld);
}
